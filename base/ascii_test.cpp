#include "base/ascii.h"

#include <gtest/gtest.h>

#include <string>

namespace base {
namespace {

// Which characters each trim takes away matters to its callers (a tab inside a memo line or a CR
// at the end of a header value is data for one and noise for another).
TEST(Text, EachTrimTakesAwayOnlyItsOwnCharacters) {
  struct Case {
    std::string in, blanks, blanksTabs, whitespace;
  };
  const Case cases[] = {
      {"", "", "", ""},
      {"   ", "", "", ""},
      {"  a b  ", "a b", "a b", "a b"},
      {"\t a \t", "\t a \t", "a", "a"},
      {" a\r\n", "a\r\n", "a\r\n", "a"},
      {"\r\n \t", "\r\n \t", "\r\n", ""},
      {std::string(" \0x\0 ", 5), std::string("\0x\0", 3), std::string("\0x\0", 3), std::string("\0x\0", 3)},
      {" \x84 ", "\x84", "\x84", "\x84"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trimBlanks(c.in), c.blanks) << '"' << c.in << '"';
    EXPECT_EQ(trimBlanksTabs(c.in), c.blanksTabs) << '"' << c.in << '"';
    EXPECT_EQ(trimWhitespace(c.in), c.whitespace) << '"' << c.in << '"';
  }
}

// Every byte above 0x7F is a code page 850 letter or sign and must pass unchanged, whatever the
// C library's locale would make of it.
TEST(Text, CaseChangesTouchAsciiLettersOnly) {
  for (int b = 0; b < 256; ++b) {
    const std::string in(1, static_cast<char>(b));
    const char expectedUpper = b >= 'a' && b <= 'z' ? static_cast<char>(b - 32) : static_cast<char>(b);
    const char expectedLower = b >= 'A' && b <= 'Z' ? static_cast<char>(b + 32) : static_cast<char>(b);
    EXPECT_EQ(upperAscii(in), std::string(1, expectedUpper)) << "byte " << b;
    EXPECT_EQ(lowerAscii(in), std::string(1, expectedLower)) << "byte " << b;
  }
  EXPECT_EQ(upperAscii("Auftr\x84ge.pdf"), "AUFTR\x84GE.PDF");
  EXPECT_EQ(lowerAscii("KR1000.NTX"), "kr1000.ntx");
}

// Names on disk, header names and setting names are compared this way; a byte above 0x7F only
// matches itself.
TEST(Text, ComparesRegardlessOfAsciiCase) {
  EXPECT_TRUE(equalsNoCase("KR1000.ntx", "kr1000.NTX"));
  EXPECT_FALSE(equalsNoCase("kr1000", "kr1000 "));
  EXPECT_FALSE(equalsNoCase("\x84", "\x8e"));  // a-umlaut and A-umlaut in code page 850
  EXPECT_TRUE(startsWithNoCase("GDI01", "gdi"));
  EXPECT_FALSE(startsWithNoCase("GD", "gdi"));
  EXPECT_EQ(trimBlanksRight("ab  "), "ab");
  EXPECT_EQ(trimBlanksRight("   "), "");
}

// A replacement is never searched again (a text that contains what it replaces ends), and an empty
// search text leaves the text as it is instead of looping.
TEST(Text, ReplacesEveryOccurrenceOnce) {
  struct Case {
    const char* text;
    const char* from;
    const char* to;
    const char* expected;
  };
  const Case cases[] = {
      {"a\nb\n", "\n", "\r\n", "a\r\nb\r\n"},
      {"aaa", "aa", "b", "ba"},
      {"x&#38;y&#38;", "&#38;", "&", "x&y&"},
      {"D:\\ZAV\\DAT", "\\ZAV", "\\OFFICE", "D:\\OFFICE\\DAT"},
      {"abc", "", "x", "abc"},
      {"", "a", "b", ""},
      {"name&at;host", "&at;", "@", "name@host"},
  };
  for (const Case& c : cases) EXPECT_EQ(replaceAll(c.text, c.from, c.to), c.expected) << c.text;
}

}  // namespace
}  // namespace base
