/*
 * Tests how the tool finds and reads its settings file. settingsFileOf derives the ini path from
 * the program's path, GETINI reads values typed by their default, SETINI writes them back, and
 * toolPath and toolFileName normalise file names. The Getini fixture points the run settings'
 * programFile at a test installation's program before each test, so that GETINI reads that
 * installation's ini.
 */
#include "tool/settings_file.h"

#include <gtest/gtest.h>

#include "tool/run_settings.h"
#include "tool/tool_paths.h"
#include "tool/tool_test_env.h"

namespace tool {
namespace {

using tool::testing::Installation;
using tool::testing::readFile;
using tool::testing::writeFile;

// The ini sits in the folder above a "sys" folder (matched in any case) and takes that folder's
// name: "/srv/EXTRA/korvan/sys/telmic" gives "/srv/EXTRA/korvan/korvan.ini". A program under
// "bin", or one named other than telmic, gives "".
TEST(SettingsFileTest, LiesAboveTheProgramsFolderSys) {
  EXPECT_EQ(settingsFileOf("/srv/EXTRA/korvan/sys/telmic"), "/srv/EXTRA/korvan/korvan.ini");
  EXPECT_EQ(settingsFileOf("/srv/korvan/SYS/TELMIC"), "/srv/korvan/korvan.ini");
  EXPECT_EQ(settingsFileOf("/srv/korvan/bin/telmic"), "");
  EXPECT_EQ(settingsFileOf("/srv/korvan/sys/other"), "");
}

class Getini : public ::testing::Test {
 protected:
  void SetUp() override { mutableRunSettings().programFile = inst.program(); }
  Installation inst;
};

// The default's type picks the result. An int default takes the leading integer ("12abc" gives 12,
// "-4.5" gives -4, "x" gives 0), while a missing key or a blank value gives the default. Section
// names match in any case ("fax" finds [FAX]).
TEST_F(Getini, TypedByTheDefault) {
  inst.setIni(
      "[FAX]\r\nEMPTY=   \r\nTHREE= 3 \r\nX=x\r\nLEAD=12abc\r\nNEG=-4.5\r\n"
      "[DATES]\r\nD=20261214\r\nBAD=2026-12-14\r\n[TEXT]\r\nT=  a b  \r\n");
  struct Case {
    const char* key;
    int result;
  };
  for (const Case c :
       {Case{"ZAHL", 1}, Case{"EMPTY", 1}, Case{"THREE", 3}, Case{"X", 0}, Case{"LEAD", 12}, Case{"NEG", -4}}) {
    EXPECT_EQ(GETINI("fax", c.key, 1), c.result) << c.key;
  }
  EXPECT_DOUBLE_EQ(GETINI("FAX", "NEG", 1.0), -4.5);
  EXPECT_EQ(GETINI("DATES", "D", base::Date()), base::Date::fromYmd(2026, 12, 14));
  // A date not written as yyyymmdd reads as the empty date, not as the default.
  EXPECT_TRUE(GETINI("DATES", "BAD", base::Date()).empty());
  const base::Date def = base::Date::fromYmd(2000, 1, 2);
  EXPECT_EQ(GETINI("DATES", "NONE", def), def);
  // Text values come back without their surrounding blanks.
  EXPECT_EQ(GETINI("TEXT", "T", "d"), "a b");
  EXPECT_EQ(GETINI("TEXT", "NONE", "d"), "d");
  EXPECT_EQ(GETINI("TEXT", "NONE"), "");
}

TEST_F(Getini, WithoutSettingsFileEveryDefault) {
  EXPECT_EQ(GETINI("SYSTEM", "IDNR", "0000"), "0000");
  EXPECT_EQ(GETINI("SYSTEM", "TEST", 7), 7);
  // Under "bin" no settings file is found, so the korvan.ini written next is ignored and the
  // default 7 stays.
  mutableRunSettings().programFile = inst.root() + "/bin/telmic";
  writeFile(inst.root() + "/korvan.ini", "[SYSTEM]\r\nTEST=1\r\n");
  EXPECT_EQ(GETINI("SYSTEM", "TEST", 7), 7);
}

// SETINI writes "key=value" lines ending in CRLF, with a date as yyyymmdd, in the form GETINI
// reads back.
TEST_F(Getini, SetiniWritesNumbersDatesAndTextTheWayGetiniReadsThem) {
  SETINI("PREISE", "ZAHL", 42);
  SETINI("PREISE", "WERT", 2.5);
  SETINI("PREISE", "DATE", base::Date::fromYmd(2027, 1, 31));
  SETINI("PREISE", "TEXT", " a ");
  const std::string text = readFile(inst.ini());
  EXPECT_NE(text.find("ZAHL=42\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("WERT=2.5\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("DATE=20270131\r\n"), std::string::npos) << text;
  EXPECT_EQ(GETINI("PREISE", "ZAHL", 0), 42);
  EXPECT_EQ(GETINI("PREISE", "DATE", base::Date()), base::Date::fromYmd(2027, 1, 31));
}

TEST(ToolPathTest, NamesTrimmedUpperCaseAndFoundInAnyCase) {
  Installation inst;
  std::filesystem::create_directories(inst.root() + "/Data/Sub");
  writeFile(inst.root() + "/Data/Sub/Mixed.Txt", "x");
  struct Case {
    std::string given;
    std::string path;
  };
  // Parts that exist are found in any case and keep their stored spelling, while new parts are
  // upper-cased. Backslashes become slashes, and blanks around a name and its extension go while
  // inner blanks stay: "/data/new/xx1123 .ntx" gives "/Data/NEW/XX1123.NTX".
  const Case cases[] = {
      {inst.root() + "/data/SUB/mixed.txt", inst.root() + "/Data/Sub/Mixed.Txt"},
      {"  " + inst.root() + "\\DATA\\sub\\ mixed .txt  ", inst.root() + "/Data/Sub/Mixed.Txt"},
      {inst.root() + "/data/sub/new file.txt", inst.root() + "/Data/Sub/NEW FILE.TXT"},
      {inst.root() + "/data/new/xx1123 .ntx", inst.root() + "/Data/NEW/XX1123.NTX"},
  };
  for (const Case& c : cases) EXPECT_EQ(toolPath(c.given), c.path) << c.given;
  EXPECT_EQ(toolFileName(" abc  . txt "), "ABC.TXT");
}

}  // namespace
}  // namespace tool
