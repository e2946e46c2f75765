// Job files as the office application writes them, and bad ones: what the parser makes of them.
#include <gtest/gtest.h>

#include <string>

#include "base/xbase_number.h"
#include "service/job_file/job_file.h"

namespace service {
namespace {

// Sets the string to exactly the width: blanks are appended, and a longer string would be cut. For
// example, pad("abc", 85) gives "abc" followed by 82 blanks, which is the small-font line that the
// parser is expected to produce.
std::string pad(std::string text, std::size_t width) {
  text.resize(width, ' ');
  return text;
}

// The defaults match those of JobRecord, so a case names only the fields that differ. The braces
// fill the fields in order, so the trailing numbers of a case are copies, fontMode, form,
// documentId, user and sender.
struct ParseCase {
  const char* name;
  std::string content;
  std::string text;
  std::string destination;
  std::string subject;
  int copies = 1;
  int fontMode = 1;
  int form = 0;
  std::string documentId = "0000000000";
  std::string user = "000";
  std::string sender = "";
};

class JobFileParseTest : public ::testing::TestWithParam<ParseCase> {};

// Every field is compared, so a field that a case leaves out must keep its default.
TEST_P(JobFileParseTest, Parses) {
  const ParseCase& c = GetParam();
  const JobRecord r = parseJobFile(c.content, "/scan/F1");
  EXPECT_EQ(r.file, "/scan/F1");
  EXPECT_EQ(r.text, c.text);
  EXPECT_EQ(r.destination, c.destination);
  EXPECT_EQ(r.subject, c.subject);
  EXPECT_EQ(r.copies, c.copies);
  EXPECT_EQ(r.fontMode, c.fontMode);
  EXPECT_EQ(r.form, c.form);
  EXPECT_EQ(r.documentId, c.documentId);
  EXPECT_EQ(r.user, c.user);
  EXPECT_EQ(r.sender, c.sender);
}

// Tests are named case0, case1 and so on by position, so a failing case is found by counting. Two
// cases pin down how values are read. A keyword without a value gives 0 or an empty string, even
// for copies and font mode. A number is read from its leading digits, so "7x" gives 7 and "zwei"
// gives 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, JobFileParseTest,
    ::testing::Values(
        ParseCase{"fax", "@@ NMR 0221 123456  \r\n@@ BTR  Rechnung 4711 \r\nSehr geehrte Damen,   \r\n\r\nGruss\r\n",
                  "Sehr geehrte Damen,\r\n\r\nGruss\r\n", "0221 123456", "Rechnung 4711"},
        ParseCase{"every keyword, the last of a repeated one counts",
                  "@@ NMR a@b.de\r\n@@ WDH 3\r\n@@ FRM 2\r\n@@ SDN Anna Berg\r\n@@ IDN 1060001234\r\n"
                  "@@ BNZ 007\r\n@@ BTR first\r\n@@ BTR second\r\nx\r\n",
                  "x\r\n", "a@b.de", "second", 3, 1, 2, "1060001234", "007", "Anna Berg"},
        ParseCase{"@@ outside columns 1 to 6 is dropped, neither text nor subject",
                  "   @@ BTR Betreff\r\nText @@ mitten\r\n@@ XYZ egal\r\nText\r\n", "Text\r\n", "", ""},
        ParseCase{"### lines are dropped", "eins\r\n### Steuerzeile\r\nzwei\r\n", "eins\r\nzwei\r\n", "", ""},
        ParseCase{"small font pads short lines to 85, right-trims longer ones",
                  "@@ MSG 2\r\nabc\r\n" + std::string(90, 'y') + "   \r\n",
                  pad("abc", 85) + "\r\n" + std::string(90, 'y') + "\r\n", "", "", 1, 2},
        ParseCase{"the font mode in force is the last one read before the line",
                  "a\r\n@@ MSG 2\r\nb\r\n@@ MSG 1\r\nc\r\n", "a\r\n" + pad("b", 85) + "\r\nc\r\n", "", "", 1, 1},
        ParseCase{"200 characters without blanks become 130 and 70", std::string(200, 'z') + "\r\n",
                  std::string(130, 'z') + "\r\n" + std::string(70, 'z') + "\r\n", "", ""},
        ParseCase{"a long line wraps at the last blank within 130 columns",
                  std::string(120, 'a') + " " + std::string(20, 'b') + "\r\n",
                  std::string(120, 'a') + "\r\n" + std::string(20, 'b') + "\r\n", "", ""},
        ParseCase{"tab stops every 4 columns", "a\tb\r\n\tc\r\n", "a   b\r\n    c\r\n", "", ""},
        ParseCase{"LF only and a last line without line end", "@@ NMR 123\nx\ny", "x\r\ny\r\n", "123", ""},
        ParseCase{"keywords without values", "@@ NMR\r\n@@ BTR\r\n@@ WDH\r\n@@ MSG\r\n@@ IDN\r\nt\r\n", "t\r\n", "", "",
                  0, 0, 0, ""},
        ParseCase{"numbers that are not numbers", "@@ WDH zwei\r\n@@ FRM 7x\r\n", "", "", "", 0, 1, 7},
        ParseCase{"empty file", "", "", "", ""},
        ParseCase{"binary bytes and a lone CR stay text, CR removed", std::string("a\0b\x01\xff", 5) + "\rz\r\n",
                  std::string("a\0b\x01\xffz", 6) + "\r\n", "", ""}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return "case" + std::to_string(info.index); });

TEST(JobFileParse, LongLinesAndHugeFilesWrapWithoutLoss) {
  // 10,000 characters in one line: 76 lines of 130 and one of 120; a 10 MB file without line ends.
  const JobRecord line = parseJobFile("@@ NMR 1\r\n" + std::string(10000, 'q') + "\r\n", "f");
  // 10,000 characters break into 77 wrapped lines, and each gains CR LF, which adds 154 bytes. The
  // command line adds no text.
  EXPECT_EQ(line.text.size(), 10000u + 77u * 2);
  const std::string huge(10 * 1024 * 1024, 'w');
  const JobRecord big = parseJobFile(huge, "f");
  // This rounds up. 10,485,760 characters give 80,660 lines: 80,659 full lines of 130 and a last
  // one of 90. The file has no line end, yet it still yields wrapped lines.
  const std::size_t lines = (huge.size() + kJobLineWidth - 1) / kJobLineWidth;
  EXPECT_EQ(big.text.size(), huge.size() + 2 * lines);
  // The first line is exactly 130 characters followed by CR LF.
  EXPECT_EQ(big.text.substr(0, 132), std::string(130, 'w') + "\r\n");
}

// documentType reads the 2nd and 3rd characters. "1060001234" gives "06", so 6. "0x50000001" gives
// "x5", which is not digits, so 0. "1" is too short, so 0.
TEST(JobFileParse, DocumentTypeAndLeadingNumber) {
  EXPECT_EQ(documentType("1060001234"), 6);
  EXPECT_EQ(documentType("0150000001"), 15);
  EXPECT_EQ(documentType("0x50000001"), 0);
  EXPECT_EQ(documentType("1"), 0);
  // valInt skips leading blanks, takes a sign and the leading digits, and gives 0 when there are
  // none. On overflow it stops at the int maximum, 2147483647.
  EXPECT_EQ(base::valInt("  12abc"), 12);
  EXPECT_EQ(base::valInt("-3"), -3);
  EXPECT_EQ(base::valInt("abc"), 0);
  EXPECT_EQ(base::valInt("99999999999999999999"), 2147483647);
}

}  // namespace
}  // namespace service
