#include "tool/convert.h"

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/file_text.h"
#include "platform/process/process.h"
#include "tool/run_settings.h"
#include "tool/tool_test_env.h"

namespace tool {
namespace {

using ::testing::ElementsAre;
using tool::testing::Installation;
using tool::testing::readFile;
using tool::testing::writeFile;

std::string allBytes() {
  std::string s;
  for (int i = 0; i < 256; ++i) s += static_cast<char>(i);
  return s;
}

// Python's own code-page codecs, as an independent reference.
std::string pythonConvert(const std::string& input, const std::string& expression, const std::string& dir) {
  writeFile(dir + "/py.in", input);
  const std::string script =
      "import sys\nb=open(sys.argv[1],'rb').read()\nr=" + expression +
      "\nif b'\\r\\n' not in r: r=r.replace(b'\\n', b'\\r\\n')\nopen(sys.argv[2],'wb').write(r)\n";
  writeFile(dir + "/py.py", script);
  EXPECT_EQ(platform::process::run({"/usr/bin/python3", dir + "/py.py", dir + "/py.in", dir + "/py.out"}), 0);
  return readFile(dir + "/py.out");
}

TEST(ConvertTextTest, LineEndsAndCodePages) {
  struct Case {
    std::string input;
    int conversion;
    std::string output;
  };
  const Case cases[] = {
      {"a\nb\n", 0, "a\r\nb\r\n"},
      {"a\r\nb\nc", 0, "a\r\nb\nc"},  // one CR LF keeps the lone LFs
      {"a\rb", 0, "a\rb"},
      {"", 3, ""},
      {"\x84", 3, "\xC3\xA4"},
      {"\x84\x81\xE1", 1, "\xE4\xFC\xDF"},
      {"\xE4\xFC\xDF", 2, "\x84\x81\xE1"},
      {"\xC3\xA4\n", 4, "\x84\r\n"},
      {"\xE2\x82\xAC", 4, "?"},  // no euro sign in code page 850
      {"\xC9", 1, "?"},          // a box-drawing character has no Windows form
      {"\x84", 9, "\x84"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(convertText(c.input, c.conversion), c.output) << c.conversion << " " << c.input;
  }
}

TEST(Csv2TxtTest, DropsQuotesAndQuotedSeparators) {
  struct Case {
    const char* line;
    char separator;
    const char* out;
  };
  const Case cases[] = {
      {"a;b;c", ';', "a;b;c"},     {"a;\"b;c\";d", ';', "a;bc;d"},
      {"\"a;b\";c", ';', "ab;c"},  {"x;\"1,5\";\"y\"", ',', "x;15;y"},
      {"a;\"b;c;d", ';', "a;bcd"},  // odd quotes: every separator after the last one is dropped
      {"\"\"", ';', ""},
  };
  for (const Case& c : cases) EXPECT_EQ(CSV2TXT(c.line, c.separator), c.out) << c.line;
}

TEST(Ucs2Test, BothDirectionsAndCounting) {
  struct Case {
    std::string ucs2;
    std::string utf8;
  };
  const Case cases[] = {
      {std::string("\0A", 2), "A"},
      {std::string("\0\xE4", 2), "\xC3\xA4"},
      {"\x20\xAC", "\xE2\x82\xAC"},
      {std::string("\0A\0B", 4), "AB"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UCS2TOUTF8(c.ucs2), c.utf8);
    EXPECT_EQ(UTF8TOUCS2(c.utf8), c.ucs2);
    const auto* src = reinterpret_cast<const unsigned char*>(c.ucs2.data());
    EXPECT_EQ(ucs2_to_utf8(src, c.ucs2.size(), nullptr), c.utf8.size());
  }
  EXPECT_EQ(UCS2TOUTF8(std::string("\0A\0", 3)), "A");  // a last odd byte is ignored
  const std::string q("\0?", 2);
  EXPECT_EQ(UTF8TOUCS2("\x80"), q);                           // cannot begin a sequence
  EXPECT_EQ(UTF8TOUCS2("\xF0\x9F\x98\x80"), q + q + q + q);   // four-byte sequences are not taken
  EXPECT_EQ(UTF8TOUCS2("a\xC3"), std::string("\0a", 2) + q);  // cut off at the end
  EXPECT_EQ(UTF8TOUCS2("\xE2\x82"), q + q);
  EXPECT_EQ(UTF8TOUCS2("\xC3"
                       "A"),
            q + std::string("\0A", 2));  // broken sequence
  EXPECT_EQ(utf8_to_ucs2(reinterpret_cast<const unsigned char*>("\xE2\x82\xAC"
                                                                "a"),
                         4, nullptr),
            4u);
}

TEST(File2StrTest, WholeFileOrEmpty) {
  Installation inst;
  writeFile(inst.root() + "/Data.Bin", std::string("x\0y\r\n", 5));
  EXPECT_EQ(FILE2STR(inst.root() + "/data.bin"), std::string("x\0y\r\n", 5));
  EXPECT_EQ(FILE2STR(inst.root() + "/missing.bin"), "");
  EXPECT_EQ(FILE2STR(inst.root()), "");  // a folder is no file
  // The tool's name rule holds for its reads: blanks around a name and its extension do not count,
  // while FILETOSTR takes a name as it is given.
  EXPECT_EQ(FILE2STR(inst.root() + "\\ data .bin "), std::string("x\0y\r\n", 5));
  EXPECT_EQ(common::FILETOSTR(inst.root() + "/ data .bin "), "");
}

class FileConversion : public ::testing::Test {
 protected:
  Installation inst;
};

TEST_F(FileConversion, Jobs021And022ConvertEveryByteLikePythonsCodecs) {
  struct Case {
    const char* code;
    const char* python;
  };
  const Case cases[] = {
      {"021", "b.decode('cp850').encode('utf-8')"},
      {"022", "b.decode('cp850').encode('cp1252', errors='replace')"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const std::string file = inst.root() + "/In Put.txt";
    writeFile(file, allBytes());
    const std::string expected = pythonConvert(allBytes(), c.python, inst.root());
    EXPECT_EQ(inst.run({c.code, file}), 0);
    EXPECT_EQ(readFile(file), expected);
  }
}

TEST_F(FileConversion, Dat2TypRewritesInPlaceAndTracesTheConversion) {
  mutableRunSettings().CPATH = inst.data();
  mutableRunSettings().CTYP = "021";
  const std::string file = inst.root() + "/Mixed.Txt";
  struct Case {
    int conversion;
    std::string input;
    std::string output;
    const char* trace;
  };
  const Case cases[] = {
      {1, "\x84\n", "\xE4\r\n", "OEM->ANSI "}, {2, "\xE4\r\n\n", "\x84\r\n\n", "ANSI->OEM "},
      {3, "\x84", "\xC3\xA4", "OEM->UTF8 "},   {4, "\xC3\xA4\n", "\x84\r\n", "UTF8->OEM "},
      {0, "a\nb", "a\r\nb", "XXL->OEM "},      {0, "", "", "XXL->OEM "},
  };
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    writeFile(file, c.input);
    // Named in another case and with blanks around it, as names cut from fields come.
    DAT2TYP(" " + inst.root() + "/mixed .txt ", c.conversion);
    EXPECT_EQ(readFile(file), c.output) << c.conversion;
    expected.push_back(std::string("021 ") + c.trace + " " + inst.root() + "/mixed .txt ");
  }
  DAT2TYP(inst.root() + "/none.txt", 3);
  expected.push_back("021 ERROR FILE NOT FOUND " + inst.root() + "/none.txt");
  EXPECT_EQ(inst.trace(), expected);
  // Nothing else was left in the folder (no temporary files).
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(inst.root())) {
    if (e.is_regular_file()) names.push_back(e.path().filename().string());
  }
  EXPECT_THAT(names, ElementsAre("Mixed.Txt"));
}

}  // namespace
}  // namespace tool
