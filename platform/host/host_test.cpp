#include "platform/host/host.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <csignal>
#include <cstdlib>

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
  EXPECT_EQ(requestStop(), 4);
  ::unsetenv("KORVAN_STOP_COMMAND");
  EXPECT_EQ(tests::support::readFile(marker), "stop\n");
}

TEST(Host, ProgramFileIsThisTest) {
  std::string self = programFile();
  EXPECT_EQ(path::fileNameOf(self), "host_test");
  EXPECT_EQ(self.front(), '/');
}

}  // namespace
}  // namespace platform::host
