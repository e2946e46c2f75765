#include "base/codepage.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <optional>
#include <string>

namespace base {
namespace {

// One text converted by glibc's iconv, an independent reader of both code pages; nothing when iconv
// cannot convert it.
std::optional<std::string> iconvConvert(const char* from, const char* to, const std::string& in) {
  iconv_t cd = ::iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    ADD_FAILURE() << "iconv cannot convert " << from << " to " << to;
    return std::nullopt;
  }
  std::string input = in;
  std::string out(in.size() * 4 + 8, '\0');
  char* inPtr = input.data();
  size_t inLeft = input.size();
  char* outPtr = out.data();
  size_t outLeft = out.size();
  size_t r = ::iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
  ::iconv_close(cd);
  if (r == static_cast<size_t>(-1) || r != 0) return std::nullopt;  // r > 0: irreversible (not exact)
  out.resize(out.size() - outLeft);
  return out;
}

std::string byte(int b) { return std::string(1, static_cast<char>(b)); }

TEST(CodePage, Cp850ToUtf8MatchesIconvForEveryByte) {
  for (int b = 0; b < 256; ++b) {
    auto expected = iconvConvert("CP850", "UTF-8", byte(b));
    ASSERT_TRUE(expected) << b;
    EXPECT_EQ(cp850ToUtf8(byte(b)), *expected) << "byte " << b;
    // And back again.
    EXPECT_EQ(utf8ToCp850(*expected), byte(b)) << "byte " << b;
  }
}

TEST(CodePage, Cp850ToUtf16MatchesIconvForEveryByte) {
  for (int b = 0; b < 256; ++b) {
    auto expected = iconvConvert("CP850", "UTF-16LE", byte(b));
    ASSERT_TRUE(expected && expected->size() == 2) << b;
    const std::u16string wide = cp850ToUtf16(byte(b));
    ASSERT_EQ(wide.size(), 1u) << b;
    EXPECT_EQ(wide[0], static_cast<unsigned char>((*expected)[0]) | static_cast<unsigned char>((*expected)[1]) << 8)
        << "byte " << b;
    EXPECT_EQ(utf16ToCp850(wide), byte(b)) << "byte " << b;
  }
  // Outside the code page: the euro sign, a pair beyond the BMP, lone surrogates.
  EXPECT_EQ(utf16ToCp850(u"\u20AC|\U0001F600|"), "?|?|");
  EXPECT_EQ(utf16ToCp850(std::u16string{u'a', char16_t(0xD800), u'b', char16_t(0xDC00)}), "a?b?");
}

TEST(CodePage, Cp1252ToUtf8MatchesIconvForEveryAssignedByte) {
  for (int b = 0; b < 256; ++b) {
    auto expected = iconvConvert("CP1252", "UTF-8", byte(b));
    if (!expected) {
      EXPECT_EQ(cp1252ToUtf8(byte(b)), "?") << "unassigned byte " << b;
      continue;
    }
    EXPECT_EQ(cp1252ToUtf8(byte(b)), *expected) << "byte " << b;
    EXPECT_EQ(utf8ToCp1252(*expected), byte(b)) << "byte " << b;
  }
}

TEST(CodePage, Cp850AndCp1252BothWaysMatchIconvOrQuestionMark) {
  for (int b = 0; b < 256; ++b) {
    auto to1252 = iconvConvert("CP850", "CP1252", byte(b));
    EXPECT_EQ(cp850ToCp1252(byte(b)), to1252.value_or("?")) << "850 byte " << b;
    auto to850 = iconvConvert("CP1252", "CP850", byte(b));
    EXPECT_EQ(cp1252ToCp850(byte(b)), to850.value_or("?")) << "1252 byte " << b;
  }
  // The system's own texts.
  EXPECT_EQ(cp850ToCp1252("Auftr\x84ge Shop wurde gepr\x81"
                          "ft. Stra\xE1"
                          "e"),
            "Auftr\xE4ge Shop wurde gepr\xFC"
            "ft. Stra\xDF"
            "e");
  EXPECT_EQ(cp850ToUtf8("\x8E\x99\x9A\x84\x94\x81\xE1"), "\xC3\x84\xC3\x96\xC3\x9C\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F");
}

TEST(CodePage, Utf8OutsideTheCodePageOrInvalidBecomesQuestionMarks) {
  struct Case {
    std::string utf8;
    std::string cp850;
    bool wellFormed;
  } cases[] = {
      {"\xE2\x82\xAC 5", "? 5", true},  // euro sign: not in code page 850
      {"a\xF0\x9F\x98\x80"
       "b",
       "a?b", true},                     // beyond the BMP
      {"\xC3", "?", false},              // cut sequence at the end
      {"\xC3(", "?(", false},            // missing continuation byte
      {"\x80x", "?x", false},            // stray continuation byte
      {"\xC0\xAF", "??", false},         // overlong '/': no path tricks through it
      {"\xED\xA0\x80", "?", false},      // surrogate
      {"\xF4\x90\x80\x80", "?", false},  // beyond U+10FFFF
      {"plain ASCII", "plain ASCII", true},
      {"", "", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8ToCp850(c.utf8), c.cp850);
    EXPECT_EQ(isUtf8(c.utf8), c.wellFormed) << c.cp850;
  }
  EXPECT_EQ(utf8ToCp1252("\xE2\x82\xAC\xE2\x94\x82"), "\x80?");  // euro yes, box drawing no
  EXPECT_EQ(cp850ToCp1252("\xB3\xC4\xDB"), "???");               // box drawing has no 1252 byte
}

}  // namespace
}  // namespace base
