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
  ASSERT_EQ(::chmod(shared.c_str(), 02775), 0);
  std::filesystem::create_directories(folder.path() + "/srv");
  const std::string good = folder.path() + "/srv/korvan";  // not there yet
  const std::string bad1 = shared + "/korvan";
  const std::string bad2 = shared + "/new/korvan";

  const auto passed = runCommand({testing::programBinary(), "--check-folder", good, shared});
  EXPECT_EQ(passed.exitCode, kCheckPassed);
  EXPECT_EQ(passed.errors, "");
  EXPECT_FALSE(std::filesystem::exists(good)) << "only looked at";

  const auto refused = runCommand({testing::programBinary(), "--check-folder", bad1, good, bad2});
  EXPECT_EQ(refused.exitCode, kCheckRefused);
  struct stat st {};
  ASSERT_EQ(::stat(shared.c_str(), &st), 0);
  const std::string why = platform::trust::refusalOf(st, "the folder " + shared);
  EXPECT_EQ(refused.errors,
            "korvan: " + bad1 + " cannot be used: " + why + ".\nkorvan: " + bad2 + " cannot be used: " + why + ".\n");
  EXPECT_EQ(refused.output, "");

  for (const std::vector<std::string>& usage : std::vector<std::vector<std::string>>{
           {"--check-folder"}, {"--check-folder", ""}, {"--check"}, {"--check-folder=x"}}) {
    std::vector<std::string> argv = {testing::programBinary()};
    argv.insert(argv.end(), usage.begin(), usage.end());
    const auto wrong = runCommand(argv);
    EXPECT_EQ(wrong.exitCode, kUsageError) << usage[0];
    EXPECT_TRUE(wrong.errors.starts_with("usage: korvan")) << wrong.errors;
  }
}

}  // namespace
}  // namespace service
