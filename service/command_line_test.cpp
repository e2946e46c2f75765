// korvan --check-folder as the install command runs it: the built program, its exit code and its lines.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "platform/trust/trust.h"
#include "service/command_line.h"
#include "service/test_support.h"
#include "tests/support/command.h"
#include "tests/support/test_folder.h"

namespace service {
namespace {

using tests::support::runCommand;

TEST(CheckFolder, AnswersForEveryFolderGivenWithALineForEachRefusal) {
  tests::support::TestFolder folder;
  const std::string shared = folder.path() + "/EXTRA";
  std::filesystem::create_directories(shared);
  // EXTRA is made writable by its group. The test below shows that a folder inside it is refused
  // with EXTRA's own stat as the reason, while EXTRA itself passes.
  ASSERT_EQ(::chmod(shared.c_str(), 02775), 0);
  std::filesystem::create_directories(folder.path() + "/srv");
  const std::string good = folder.path() + "/srv/korvan";  // not there yet
  const std::string bad1 = shared + "/korvan";
  const std::string bad2 = shared + "/new/korvan";

  const auto passed = runCommand({testing::programBinary(), "--check-folder", good, shared});
  EXPECT_EQ(passed.exitCode, kCheckPassed);
  EXPECT_EQ(passed.errors, "");
  EXPECT_EQ(passed.output, good + "\n" + shared + "\n") << "the path each reached, one line each";
  EXPECT_FALSE(std::filesystem::exists(good)) << "only looked at";

  // The good folder sits between two refused ones, to show that checking goes on after a refusal
  // and that passing paths still come out in the order given.
  const auto refused = runCommand({testing::programBinary(), "--check-folder", bad1, good, bad2});
  EXPECT_EQ(refused.exitCode, kCheckRefused);
  struct stat st {};
  ASSERT_EQ(::stat(shared.c_str(), &st), 0);
  // The expected reason is built from EXTRA's stat, so the test does not fix the wording. bad2,
  // whose "new" part does not exist, meets the same refusal from EXTRA.
  const std::string why = platform::trust::refusalOf(st, "the folder " + shared);
  EXPECT_EQ(refused.errors,
            "korvan: " + bad1 + " cannot be used: " + why + ".\nkorvan: " + bad2 + " cannot be used: " + why + ".\n");
  EXPECT_EQ(refused.output, good + "\n");

  // Each of these gives usage: no folder, an empty folder, an unknown or joined option, too few or
  // too many take-folder arguments, the mode word "g-w", a path with "..", and a relative path.
  for (const std::vector<std::string>& usage :
       std::vector<std::vector<std::string>>{{"--check-folder"},
                                             {"--check-folder", ""},
                                             {"--check"},
                                             {"--check-folder=x"},
                                             {"--take-folder", "2755"},
                                             {"--take-folder", "g-w", good},
                                             {"--take-folder", "2755", good + "/../x"},
                                             {"--take-folder", "2755", "srv/korvan"},
                                             {"--take-folder", "2755", good, good}}) {
    std::vector<std::string> argv = {testing::programBinary()};
    argv.insert(argv.end(), usage.begin(), usage.end());
    const auto wrong = runCommand(argv);
    EXPECT_EQ(wrong.exitCode, kUsageError) << usage[0];
    EXPECT_TRUE(wrong.errors.starts_with("usage: korvan")) << wrong.errors;
  }
}

// korvan --take-folder as the install command runs it: one word on output for what it did, else the
// refusal's line and an exit code for each kind of stop.
TEST(TakeFolder, SaysWhatItDidOrWhyItStopped) {
  tests::support::TestFolder folder;
  // The test folder is made unwritable by group and others, so the folders made below it are not
  // refused for where they sit.
  ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
  const std::string data = folder.path() + "/srv/korvan";
  // The first call creates the missing path and says "made"; the second finds the folder already
  // in order and says "kept".
  const auto made = runCommand({testing::programBinary(), "--take-folder", "data", data});
  EXPECT_EQ(made.exitCode, kCheckPassed) << made.errors;
  EXPECT_EQ(made.output, "made\n");
  const auto kept = runCommand({testing::programBinary(), "--take-folder", "data", data});
  EXPECT_EQ(kept.output, "kept\n");

  std::filesystem::create_directory_symlink(data, folder.path() + "/srv/link");
  // Taking the link itself stops with kTakeNotAFolder, and the reason names the link.
  const auto link = runCommand({testing::programBinary(), "--take-folder", "go-w", folder.path() + "/srv/link"});
  EXPECT_EQ(link.exitCode, kTakeNotAFolder);
  EXPECT_EQ(link.errors, "korvan: " + folder.path() + "/srv/link cannot be used: " + folder.path() +
                             "/srv/link is a symbolic link, not a folder.\n");
  EXPECT_EQ(link.output, "");
  // A path that goes through the link gives kTakeRaced, and nothing is created at the link's
  // target.
  const auto through = runCommand({testing::programBinary(), "--take-folder", "go-w", folder.path() + "/srv/link/x"});
  EXPECT_EQ(through.exitCode, kTakeRaced);
  EXPECT_FALSE(std::filesystem::exists(data + "/x"));

  // Making srv writable by everyone turns the folder that was kept before into a refusal, with
  // srv's stat as the reason.
  ASSERT_EQ(::chmod((folder.path() + "/srv").c_str(), 0777), 0);
  const auto refused = runCommand({testing::programBinary(), "--take-folder", "go-w", data});
  EXPECT_EQ(refused.exitCode, kCheckRefused);
  struct stat st {};
  ASSERT_EQ(::stat((folder.path() + "/srv").c_str(), &st), 0);
  EXPECT_EQ(refused.errors, "korvan: " + data + " cannot be used: " +
                                platform::trust::refusalOf(st, "the folder " + folder.path() + "/srv") + ".\n");
}

}  // namespace
}  // namespace service
