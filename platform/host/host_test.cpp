#include "platform/host/host.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

#include "platform/path/path.h"
#include "tests/support/files.h"
#include "tests/support/test_folder.h"

namespace platform::host {
namespace {

TEST(Host, StopSignalsClearTheRunFlag) {
  static std::atomic<bool> runFlag{true};
  installStopSignals(&runFlag);
  EXPECT_FALSE(stopSignalled());
  ASSERT_EQ(::raise(SIGTERM), 0);
  EXPECT_FALSE(runFlag);
  EXPECT_TRUE(stopSignalled());
  runFlag = true;
  ASSERT_EQ(::raise(SIGINT), 0);
  EXPECT_FALSE(runFlag);
  ASSERT_EQ(::raise(SIGPIPE), 0);  // ignored: the process lives on
}

// A cleared run flag wakes those who wait on it, also when a stop signal clears it.
TEST(Host, ClearedRunFlagWakesItsWaiters) {
  static RunFlag runFlag;
  auto readable = [] {
    pollfd p{runFlag.wakeFd(), POLLIN, 0};
    return ::poll(&p, 1, 0) == 1;
  };
  ASSERT_GE(runFlag.wakeFd(), 0);
  EXPECT_TRUE(runFlag);
  EXPECT_FALSE(readable());
  runFlag = false;
  EXPECT_FALSE(runFlag);
  EXPECT_TRUE(readable());
  runFlag = true;
  EXPECT_FALSE(readable());
  installStopSignals(&runFlag);
  ASSERT_EQ(::raise(SIGTERM), 0);
  EXPECT_FALSE(runFlag);
  EXPECT_TRUE(readable());
}

TEST(Host, StopRequestRunsTheConfiguredCommand) {
  tests::support::TestFolder dir;
  std::string marker = dir.file("stopped");
  ::setenv("KORVAN_STOP_COMMAND", ("echo stop > '" + marker + "'; exit 4").c_str(), 1);
  EXPECT_TRUE(startedByHost());
  EXPECT_EQ(requestStop(), 4);
  ::unsetenv("KORVAN_STOP_COMMAND");
  EXPECT_EQ(tests::support::readFile(marker), "stop\n");
}

// Only the host's own run asks the host to stop the service: under systemd the unit's processes have
// INVOCATION_ID. A stand-in systemctl first on PATH shows whether it was asked.
TEST(Host, StopRequestOnlyFromTheHostsOwnRun) {
  tests::support::TestFolder dir;
  const std::string asked = dir.file("asked");
  tests::support::writeFile(dir.file("systemctl"), "#!/bin/sh\necho \"$@\" >> '" + asked + "'\n");
  ASSERT_EQ(::chmod(dir.file("systemctl").c_str(), 0755), 0);
  const std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin:/bin";
  const char* invocation = std::getenv("INVOCATION_ID");
  const std::string kept = invocation != nullptr ? invocation : "";
  ::setenv("PATH", (dir.path() + ":" + path).c_str(), 1);
  ::unsetenv("KORVAN_STOP_COMMAND");

  // By hand; then from a shell that a unit started (a terminal of a user's session), which inherits
  // the unit's variables but is not the process the manager executed.
  ::unsetenv("INVOCATION_ID");
  EXPECT_FALSE(startedByHost());
  ::setenv("INVOCATION_ID", "0123456789abcdef0123456789abcdef", 1);
  ::setenv("SYSTEMD_EXEC_PID", std::to_string(::getppid()).c_str(), 1);
  EXPECT_FALSE(startedByHost());
  EXPECT_EQ(requestStop(), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(asked));

  ::setenv("SYSTEMD_EXEC_PID", std::to_string(::getpid()).c_str(), 1);
  EXPECT_TRUE(startedByHost());
  EXPECT_EQ(requestStop(), 0);
  EXPECT_EQ(tests::support::readFile(asked), "stop --no-block korvan\n");

  ::setenv("PATH", path.c_str(), 1);
  ::unsetenv("SYSTEMD_EXEC_PID");
  if (invocation != nullptr) {
    ::setenv("INVOCATION_ID", kept.c_str(), 1);
  } else {
    ::unsetenv("INVOCATION_ID");
  }
}

TEST(Host, ProgramFileIsThisTest) {
  std::string self = programFile();
  EXPECT_EQ(path::fileNameOf(self), "host_test");
  EXPECT_EQ(self.front(), '/');
}

}  // namespace
}  // namespace platform::host
