// The class's text and file functions and the printer report.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "output/gdi/qvgui.h"
#include "tests/support/files.h"
#include "tests/support/test_folder.h"

namespace output::gdi {
namespace {

// Any value that is not text, such as a nested list, appears as a marker, so it cannot pass as a
// matching string.
std::vector<std::string> texts(const ValueList& list) {
  std::vector<std::string> result;
  for (const Value& v : list) result.push_back(v.isText() ? v.text() : "<not text>");
  return result;
}

TEST(Str2Arr, SplitsAtSeparatorsIntoPiecesAndRecords) {
  struct Case {
    std::string text;
    Value separator;
    std::vector<std::string> expected;
  } cases[] = {
      {"a,,b", ",,", {"a", "b"}},
      {"a,,b,,", ",,", {"a", "b", ""}},
      {"", ",,", {""}},
      {"x,y,,z", Value(), {"x", "y", "", "z"}},  // absent: the comma
      {"abcdefg", 3, {"abc", "def"}},            // the rest g is dropped
      {"ab", 3, {}},
      {"abc", 0, {}},     // no endless loop
      {"abc", true, {}},  // any other separator
  };
  // The text is streamed on failure to tell the cases apart.
  for (const Case& c : cases) EXPECT_EQ(texts(STR2ARR(c.text, c.separator)), c.expected) << c.text;

  // Widths 1 and 2 make records of three characters, so seven characters give two records and the
  // g left over is dropped.
  const ValueList records = STR2ARR("abcdefg", ValueList{1, 2});
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(texts(std::get<ValueList>(records[0].value)), (std::vector<std::string>{"a", "bc"}));
  EXPECT_EQ(texts(std::get<ValueList>(records[1].value)), (std::vector<std::string>{"d", "ef"}));
  // A zero width total must give no records rather than looping at the same position.
  EXPECT_TRUE(STR2ARR("abc", ValueList{0, 0}).empty());
}

TEST(SayConvert, GivesTheDefaultTextOfEachType) {
  EXPECT_EQ(SAYCONVERT("Text "), "Text ");
  // Whole numbers fill ten characters; -12.5 needs one decimal and so twelve.
  EXPECT_EQ(SAYCONVERT(5), "         5");
  EXPECT_EQ(SAYCONVERT(-12.5), "       -12.5");
  EXPECT_EQ(SAYCONVERT(true), ".T.");
  EXPECT_EQ(SAYCONVERT(false), ".F.");
  EXPECT_EQ(SAYCONVERT(base::Date::fromYmd(2026, 12, 24)), "24.12.26");
  EXPECT_EQ(SAYCONVERT(Value()), "");  // absent: empty, unlike Say's "NIL"
  EXPECT_EQ(SAYCONVERT(ValueList{1}), "");
  EXPECT_TRUE(LANGINIT().empty());
}

// Runs each test in its own folder, because ReportData writes qvprinter.rep to the current folder;
// TearDown returns to the folder saved in SetUp.
class InFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(::getcwd(previous_, sizeof previous_), nullptr);
    ASSERT_EQ(::chdir(folder_.path().c_str()), 0);
  }
  void TearDown() override { ASSERT_EQ(::chdir(previous_), 0); }
  static std::string read(const std::string& path) { return tests::support::readFile(path); }
  tests::support::TestFolder folder_;

 private:
  // Holds the previous working folder; getcwd fails, and SetUp stops, if the path does not fit
  // these 4096 bytes.
  char previous_[4096]{};
};

TEST_F(InFolder, Str2FileCreatesOrEmptiesTheFile) {
  EXPECT_EQ(STR2FILE("eins\r\nzwei", "out.txt"), 10);
  EXPECT_EQ(read("out.txt"), "eins\r\nzwei");
  // The second write replaces the file rather than appending to it.
  EXPECT_EQ(STR2FILE("x", "out.txt"), 1);
  EXPECT_EQ(read("out.txt"), "x");
  // A folder that does not exist makes the write fail, which gives 0.
  EXPECT_EQ(STR2FILE("x", "missing/folder/out.txt"), 0);
}

TEST_F(InFolder, ReportDataAppendsOneRecordPerCall) {
  QVGUI gui;
  gui.PrinterName = "Archiv";
  // Seventeen entries; 113 and 60 sit at indices 10 and 11, which the report labels FONT SIZE.
  gui.DEVCAPS = {297, 210, 7015, 4960, 600, 600, 7215, 5200, 100, 120, 113, 60, 61, 82, 1, 83, 9};
  gui.ReportData();
  gui.ReportData({"abc", 5, Value(), true});
  const std::string report = read("qvprinter.rep");
  ASSERT_EQ(report.rfind("\r\n-----------------", 0), 0u);
  EXPECT_NE(report.substr(report.size() - 2), "\r\n");  // no line end at the end
  std::vector<std::string> lines;
  // Starts at 2 to skip the record's leading CR LF, then cuts at each CR LF; the last line has no
  // line end and ends the loop.
  for (std::size_t start = 2, at; (at = report.find("\r\n", start)) != std::string::npos || start < report.size();
       start = at + 2) {
    lines.push_back(report.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) break;
  }
  // Fifteen lines per record (dashed, values, thirteen labelled lines), so the second record's
  // values line is lines[16].
  ASSERT_EQ(lines.size(), 30u);
  // Only the length is compared, because the date and time change between runs.
  EXPECT_EQ(lines[0].size(), std::string("----------------- dd.mm.yy hh:mm:ss").size());
  EXPECT_EQ(lines[1], ",,,,,,");
  EXPECT_EQ(lines[2], "HDC            :          0");
  EXPECT_EQ(lines[4], "PRINTERNAME    : Archiv");
  EXPECT_EQ(lines[5], "PRINTEDEFAULT  : ");
  EXPECT_EQ(lines[6], "VERT X HORZ SIZE         :        297 x        210");
  EXPECT_EQ(lines[11], "VERT X HORZ FONT SIZE    :        113 x         60");
  EXPECT_EQ(lines[13], "ORIENTATION              :          1");
  EXPECT_EQ(lines[14], "PAPER SIZE               :          9");
  EXPECT_EQ(lines[16], "abc         5,.T.,,");
}

}  // namespace
}  // namespace output::gdi
