/*
 * Exercises the system wrappers through their public names: named mutexes across processes and
 * threads, INI reads and writes, program starts with and without waiting, and the Windows folder.
 * Each test runs in a fresh TestFolder, and the fixture points KORVAN_LOCKDIR into it. Lock files
 * of one test therefore never meet those of another test or of a running system.
 */
#include "common/system_wrappers.h"

#include <gtest/gtest.h>
#include <csignal>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "tests/support/files.h"
#include "tests/support/test_folder.h"

namespace common {
namespace {

using tests::support::readFile;
using tests::support::TestFolder;

class SystemWrappers : public ::testing::Test {
 protected:
  // The variable is overwritten for each test and removed again in TearDown, so a test that
  // changes it does not carry that change into the next.
  void SetUp() override { ::setenv("KORVAN_LOCKDIR", dir_.file("locks").c_str(), 1); }
  void TearDown() override { ::unsetenv("KORVAN_LOCKDIR"); }
  TestFolder dir_;
};

TEST_F(SystemWrappers, MutexHeldByAnotherProcessAnswersAHandleAnd183) {
  int ready[2];
  // The pipe lets the parent wait until the child really holds the mutex before it tries the same
  // name.
  ASSERT_EQ(::pipe(ready), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int h = CREATEMUTEX(std::nullopt, 0, "logbuch");
    char c = (h > 0 && GETLASTERROR() == 0) ? '1' : '0';
    [[maybe_unused]] ssize_t n = ::write(ready[1], &c, 1);
    // The child never exits on its own, so the mutex stays held until the parent kills it.
    for (;;) ::pause();
  }
  char c = '0';
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, '1');

  int h = CREATEMUTEX(std::nullopt, 0, "logbuch");
  EXPECT_GT(h, 0);
  // A second open of a held name still returns a handle, but the last error marks the name as
  // taken.
  EXPECT_EQ(GETLASTERROR(), kErrorAlreadyExists);
  EXPECT_TRUE(CLOSEHANDLE(h));

  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  // Once the holding process is gone, the name counts as free again and the last error is 0.
  h = CREATEMUTEX(std::nullopt, 0, "logbuch");
  EXPECT_GT(h, 0);
  EXPECT_EQ(GETLASTERROR(), 0);
  EXPECT_TRUE(CLOSEHANDLE(h));
  ::close(ready[0]);
  ::close(ready[1]);
}

TEST_F(SystemWrappers, MutexAsTheLogLockUsesIt) {
  int first = CREATEMUTEX(std::nullopt, 0, "debbuch");
  ASSERT_GT(first, 0);
  ASSERT_EQ(GETLASTERROR(), 0);
  // Another thread of the same process sees the name taken.
  int other = 0, otherError = 0;
  // The thread is joined before the checks, so other and otherError are complete when read.
  std::thread([&] {
    other = CREATEMUTEX(std::nullopt, 0, "debbuch");
    otherError = GETLASTERROR();
    CLOSEHANDLE(other);
  }).join();
  EXPECT_GT(other, 0);
  EXPECT_EQ(otherError, kErrorAlreadyExists);
  EXPECT_EQ(GETLASTERROR(), 0);  // last error is per thread
  EXPECT_TRUE(CLOSEHANDLE(first));
  // A handle closed once is no longer valid, so a second close fails, as does a close of 0.
  EXPECT_FALSE(CLOSEHANDLE(first));
  EXPECT_EQ(GETLASTERROR(), kErrorInvalidHandle);
  EXPECT_FALSE(CLOSEHANDLE(0));
  // Other attribute and initial-owner arguments do not change the result for a free name.
  int again = CREATEMUTEX(std::string_view("sa"), 1, "debbuch");
  EXPECT_EQ(GETLASTERROR(), 0);
  CLOSEHANDLE(again);

  ::setenv("KORVAN_LOCKDIR", dir_.write("plainfile", "").c_str(), 1);
  // With the lock folder replaced by a plain file, no lock can be made: the handle is 0 and a last
  // error is set.
  EXPECT_EQ(CREATEMUTEX(std::nullopt, 0, "logbuch"), 0);
  EXPECT_NE(GETLASTERROR(), 0);
}

TEST_F(SystemWrappers, IniStringsReadWriteAndDelete) {
  std::string ini = dir_.write("Korvan.INI", "[SYSTEM]\r\nPATH=/srv/korvan\r\nLONG=" + std::string(300, 'x') + "\r\n");
  std::string buffer = "old";
  // Section, key and file name are matched in any letter case, and the path with a backslash still
  // finds Korvan.INI.
  GETINISTR("system", "path", "default", dir_.path() + "\\korvan.ini", buffer);
  EXPECT_EQ(buffer, "/srv/korvan");
  GETINISTR("SYSTEM", "LONG", std::nullopt, ini, buffer);
  // A 300-byte value comes back cut to 255 bytes.
  EXPECT_EQ(buffer, std::string(255, 'x'));
  GETINISTR("SYSTEM", "MISSING", "dflt", ini, buffer);
  EXPECT_EQ(buffer, "dflt");
  GETINISTR("SYSTEM", "MISSING", std::nullopt, ini, buffer);
  EXPECT_EQ(buffer, "");
  GETINISTR("SYSTEM", std::nullopt, std::nullopt, ini, buffer);
  // With no key, the answer is every key of the section, each followed by a NUL byte.
  EXPECT_EQ(buffer, std::string("PATH\0LONG\0", 10));

  SETINISTR("Error", "ZAHL", "3", ini);
  EXPECT_EQ(GETLASTERROR(), 0);
  GETINISTR("ERROR", "zahl", std::nullopt, ini, buffer);
  EXPECT_EQ(buffer, "3");
  // A missing value deletes the key, and a missing key and value together delete the whole
  // section.
  SETINISTR("Error", "ZAHL", std::nullopt, ini);
  GETINISTR("ERROR", "zahl", "none", ini, buffer);
  EXPECT_EQ(buffer, "none");
  SETINISTR("SYSTEM", std::nullopt, std::nullopt, ini);
  GETINISTR("SYSTEM", "PATH", "gone", ini, buffer);
  EXPECT_EQ(buffer, "gone");

  // A file in a missing folder cannot be written, and this shows only in the last error.
  SETINISTR("A", "B", "C", dir_.file("no/such/folder/x.ini"));
  EXPECT_NE(GETLASTERROR(), 0);
}

TEST_F(SystemWrappers, ProgramStartsWaitOrNot) {
  dir_.write("Work/Sub/.keep", "");
  // Exit code; the working folder found in any letter case.
  EXPECT_EQ(HB_RUNGSW32({"/bin/sh", "-c", "pwd > out.txt; exit 5"}, 0, dir_.path() + "\\WORK\\sub"), 5);
  EXPECT_EQ(readFile(dir_.file("Work/Sub/out.txt")).substr(0, 1), "/");
  // The program given with a folder is found in any letter case.
  std::string script = dir_.write("Work/Tool.SH", "#!/bin/sh\nexit 9\n");
  ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
  EXPECT_EQ(HB_RUNGSW32({dir_.path() + "/work/tool.sh"}, 0, dir_.path()), 9);
  // A missing program: -1 at once.
  EXPECT_EQ(HB_RUNGSW32({dir_.file("pdf/gswin32c.exe"), "-q"}, 0, dir_.path()), -1);
  EXPECT_EQ(GETLASTERROR(), kErrorFileNotFound);
  EXPECT_FALSE(HB_RUNASYNC32({dir_.file("missing")}, 0, dir_.path()));
  // The administrator's command line through the shell.
  EXPECT_EQ(runAdministratorCommand("echo started > code.txt", 0, dir_.path()), 0);
  EXPECT_EQ(readFile(dir_.file("code.txt")), "started\n");
  // Asynchronous start.
  ASSERT_TRUE(HB_RUNASYNC32({"/bin/sh", "-c", "echo x > async.txt"}, 0, dir_.path()));
  // Polls for up to ten seconds, since the detached child may finish after HB_RUNASYNC32 has
  // returned.
  for (int i = 0; i < 1000 && readFile(dir_.file("async.txt")).empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(readFile(dir_.file("async.txt")), "x\n");
}

TEST_F(SystemWrappers, RunExternalWithoutShell) {
  const std::string marker = dir_.file("made by shell");
  EXPECT_TRUE(RUNEXTERNAL({"true"}));
  EXPECT_FALSE(RUNEXTERNAL({"false"}));
  EXPECT_FALSE(RUNEXTERNAL({}));
  EXPECT_FALSE(RUNEXTERNAL({dir_.file("no such program")}));
  // A shell word in an argument stays an argument.
  EXPECT_TRUE(RUNEXTERNAL({"test", "-n", "$(touch '" + marker + "')"}));
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(SystemWrappers, WindowsFolder) {
  ::unsetenv("KORVAN_WINDIR");
  // Without KORVAN_WINDIR, the fixed default answers.
  EXPECT_EQ(GETWINDIR(), "/usr/local/share/korvan");
  ::setenv("KORVAN_WINDIR", dir_.path().c_str(), 1);
  EXPECT_EQ(GETWINDIR(), dir_.path());
  ::setenv("KORVAN_WINDIR", std::string(300, 'w').c_str(), 1);
  // A 300-character value is cut to 260.
  EXPECT_EQ(GETWINDIR().size(), 260u);
  ::unsetenv("KORVAN_WINDIR");
}

}  // namespace
}  // namespace common
