/*
 * Checks the process layer with /bin/sh scripts and PATH lookups. run() answers the exit code, 128
 * plus the signal number when a signal ends the program, and -1 when nothing starts; runAsync()
 * and Child::start() report a failed start in their own ways. Files written in a TestFolder show
 * the working folder, the arguments and the descriptors a child got.
 */
#include "platform/process/process.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <thread>

#include "platform/path/path.h"
#include "tests/support/files.h"
#include "tests/support/test_folder.h"

namespace platform::process {
namespace {

using tests::support::readFile;
using tests::support::TestFolder;

std::vector<std::string> sh(const std::string& script) { return {"/bin/sh", "-c", script}; }

TEST(Process, ExitCodesOfRunPrograms) {
  struct Case {
    const char* script;
    int code;
  } cases[] = {{"exit 0", 0}, {"exit 7", 7}, {"exit 255", 255}, {"kill -9 $$", 128 + 9}, {"kill -15 $$", 128 + 15}};
  for (const auto& c : cases) EXPECT_EQ(run(sh(c.script)), c.code) << c.script;
  // A bare name is searched on PATH.
  EXPECT_EQ(run({"true"}), 0);
  EXPECT_EQ(run({"false"}), 1);
}

TEST(Process, ProgramsThatCannotStartAnswerMinusOne) {
  TestFolder dir;
  std::string notExecutable = dir.write("data.txt", "#!/bin/sh\nexit 0\n");
  EXPECT_EQ(run({dir.file("missing-program")}), -1);
  EXPECT_EQ(run({"korvan-no-such-program"}), -1);
  EXPECT_EQ(run({notExecutable}), -1);
  EXPECT_EQ(run(sh("exit 0"), StartOptions{dir.file("missing-folder"), true}), -1);
  EXPECT_EQ(run({}), -1);
  EXPECT_FALSE(runAsync({dir.file("missing-program")}));
  Child c = Child::start({dir.file("missing-program")}, {});
  EXPECT_FALSE(c.started());
  // The failed start keeps its errno: ENOENT, as the path names no file.
  EXPECT_EQ(c.error(), ENOENT);
}

TEST(Process, RunsInTheWorkingFolderWithArgumentsUntouched) {
  TestFolder dir;
  // An argument with blanks, quotes and shell characters arrives as one word, unchanged.
  const std::string odd = "a b \"c\" $(touch pwned); `x` *";
  // The word after the script becomes $0 and odd becomes $1; printf '%s' writes it with no
  // trailing newline, so arg.txt must equal odd exactly.
  int code = run({"/bin/sh", "-c", "pwd -P > where.txt; printf '%s' \"$1\" > arg.txt", "sh", odd},
                 StartOptions{dir.path(), true});
  ASSERT_EQ(code, 0);
  char real[4096];
  // pwd -P resolves symbolic links, so the expected folder is resolved by realpath too.
  ASSERT_NE(::realpath(dir.path().c_str(), real), nullptr);
  EXPECT_EQ(readFile(dir.file("where.txt")), std::string(real) + "\n");
  EXPECT_EQ(readFile(dir.file("arg.txt")), odd);
  // pwned exists only if a shell had run the $(...) inside the argument.
  EXPECT_FALSE(path::exists(dir.file("pwned")));
}

TEST(Process, ChildGetsDevNullAndNoInheritedDescriptors) {
  TestFolder dir;
  // A descriptor opened without O_CLOEXEC (as a library might) is closed in the child all the same.
  int leaky = ::open(dir.write("open.txt", "x").c_str(), O_RDONLY);
  ASSERT_GE(leaky, 0);
  // F_DUPFD gives the lowest free descriptor from 57 up, so a high number is checked as well.
  int high = ::fcntl(leaky, F_DUPFD, 57);
  ASSERT_EQ(high, 57);
  // Exit 10, 11 or 12 names the failed check: a standard descriptor not on /dev/null, or one of
  // the two open descriptors seen in the child.
  std::string script =
      "for n in 0 1 2; do [ \"$(readlink /proc/$$/fd/$n)\" = /dev/null ] || exit 10; done; "
      "[ -e /proc/$$/fd/" +
      std::to_string(leaky) + " ] && exit 11; [ -e /proc/$$/fd/57 ] && exit 12; exit 0";
  EXPECT_EQ(run(sh(script)), 0);
  ::close(leaky);
  ::close(high);
}

TEST(Process, AsyncStartReturnsAtOnceAndTheChildRuns) {
  TestFolder dir;
  ASSERT_TRUE(runAsync(sh("echo done > " + dir.file("async.txt")), StartOptions{dir.path(), true}));
  // Up to 1000 polls of 10 ms, about ten seconds, for the child's write.
  for (int i = 0; i < 1000 && readFile(dir.file("async.txt")) != "done\n"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(readFile(dir.file("async.txt")), "done\n");
}

TEST(Process, WaitForAnswersWhileTheChildRuns) {
  Child c = Child::start({"sleep", "30"}, {});
  ASSERT_TRUE(c.started());
  EXPECT_FALSE(c.waitFor(std::chrono::milliseconds(20)));
  ::kill(c.pid(), SIGKILL);
  EXPECT_EQ(c.wait(), 128 + 9);
  EXPECT_TRUE(c.waitFor(std::chrono::milliseconds(0)));
}

TEST(Process, ShellOnlyForTheAdministratorsCommandLine) {
  TestFolder dir;
  EXPECT_EQ(runShell("echo one > a.txt && exit 3", StartOptions{dir.path(), true}), 3);
  EXPECT_EQ(readFile(dir.file("a.txt")), "one\n");
  // 127 is the shell's status for a command it cannot find.
  EXPECT_EQ(runShell("korvan-no-such-program"), 127);
}

}  // namespace
}  // namespace platform::process
