/*
 * Tests the notice writers against a fresh folder set as CDAT1: appends to an existing file,
 * creation of a missing one, the 0 to 999 user range, and creation that leaves any existing file
 * alone. The folder is made as "Index" while noticeFile spells it "index", and the tests expect
 * notices to land in the existing folder.
 */
#include "tool/notices.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/files.h"
#include "tests/support/test_folder.h"
#include "tool/run_settings.h"
#include "tool/tool_test_env.h"

namespace tool {
namespace {

using tool::testing::readFile;
using tool::testing::writeFile;

class Notices : public ::testing::Test {
 protected:
  // Every path noticeFile builds hangs off CDAT1, so each test writes only inside its own folder.
  void SetUp() override { mutableRunSettings().CDAT1 = folder.path(); }
  // Restores the default settings so no later test sees this folder, or the missing one set near
  // the end.
  void TearDown() override { mutableRunSettings() = RunSettings(); }
  tests::support::TestFolder folder;
};

TEST_F(Notices, AppendedInTheOfficeFormatToTheUsersFileWhateverItsCase) {
  std::filesystem::create_directories(folder.path() + "/Index");
  writeFile(folder.path() + "/Index/xx1007.ntx", "earlier");
  ASSERT_TRUE(appendNotice("007", "Online Bestellung A0001234 - Alka nicht versendet!"));
  // The number 7 becomes "007", so both calls reach the same file.
  ASSERT_TRUE(appendNotice(7L, "Gfk Daten 01.11.26 - 30.11.26 gesendet!"));
  // Each notice carries its own CR LF pair, so two appends meet as "\r\n\r\n"; the earlier text is
  // kept and gets no separator of its own.
  EXPECT_EQ(readFile(folder.path() + "/Index/xx1007.ntx"),
            "earlier\r\nOnline Bestellung A0001234 - Alka nicht versendet!\r\n"
            "\r\nGfk Daten 01.11.26 - 30.11.26 gesendet!\r\n");
  // A user without a file gets one; the text is stored as given (code page 850).
  ASSERT_TRUE(appendNotice(0L,
                           "Auftr\x84ge Shop wurde gepr\x81"
                           "ft."));
  EXPECT_EQ(readFile(noticeFile("000")),
            "\r\nAuftr\x84ge Shop wurde gepr\x81"
            "ft.\r\n");
  // The new file lies in the existing "Index" folder, not in a new "index" beside it.
  EXPECT_EQ(std::filesystem::path(noticeFile("000")).parent_path(), folder.path() + "/Index");

  // Numbers that name no user write nothing.
  EXPECT_FALSE(appendNotice(1000L, "x"));
  EXPECT_FALSE(appendNotice(-1L, "x"));
  // Two files, xx1007 and xx1000: the rejected numbers created none.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path() + "/Index"),
                          std::filesystem::directory_iterator()),
            2);
  // Without the folder the notice is lost, and the caller is told.
  mutableRunSettings().CDAT1 = folder.path() + "/missing";
  // The folder does not exist, so the file can be neither opened nor created.
  EXPECT_FALSE(appendNotice("007", "lost"));
}

TEST_F(Notices, CreatedOnlyWhenTheUserHasNoFileYet) {
  std::filesystem::create_directories(folder.path() + "/Index");
  ASSERT_TRUE(createNotice(5L, "Achtung"));
  EXPECT_EQ(readFile(noticeFile("005")), "\r\nAchtung\r\n");
  // The file exists now, so the O_EXCL open fails and the first notice stays as it was.
  EXPECT_FALSE(createNotice(5L, "nochmal"));
  EXPECT_EQ(readFile(noticeFile("005")), "\r\nAchtung\r\n");
  // A file of another case counts as the user's file.
  writeFile(folder.path() + "/Index/xx1006.ntx", "earlier");
  EXPECT_FALSE(createNotice(6L, "x"));
  EXPECT_EQ(readFile(folder.path() + "/Index/xx1006.ntx"), "earlier");
  EXPECT_FALSE(createNotice(1000L, "x"));
  // Two files, xx1005 and xx1006: 1000 is rejected before any file is opened.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path() + "/Index"),
                          std::filesystem::directory_iterator()),
            2);
}

}  // namespace
}  // namespace tool
