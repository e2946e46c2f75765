/*
 * Checks the typed INI reads and writes layered over string values. base::val takes the leading
 * number of a text and ignores the rest. Whole and floating-point reads are clamped to
 * kIniWholeLimit and kIniNumberLimit. The same reads run on a file and on an in-memory IniText of
 * the same bytes and must agree. Missing or empty values give the default, and text with no number
 * gives 0.
 */
#include "common/ini_access.h"

#include <gtest/gtest.h>

#include <iterator>
#include <limits>

#include "base/xbase_number.h"
#include "tests/support/test_folder.h"

namespace common {
namespace {

using base::Date;

TEST(IniAccessTest, LeadingNumberAsVal) {
  struct Case {
    const char* text;
    double value;
  };
  // Only a leading decimal number counts: "1e5" stops at the 'e' and gives 1, "1.2.3" stops at the
  // second dot and gives 1.2, and "- 3" gives 0 because a blank follows the sign.
  const Case cases[] = {{"3", 3},  {"  12 x", 12}, {"x", 0},       {"", 0},    {"-4.5", -4.5},
                        {"+3", 3}, {".5", 0.5},    {"1.2.3", 1.2}, {"1e5", 1}, {"- 3", 0}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(base::val(c.text), c.value) << c.text;
}

// Numbers from settings stay within bounds that the arithmetic they enter holds, whatever is written.
TEST(IniAccessTest, NumbersAreHeldWithinTheirBounds) {
  struct Case {
    const char* text;
    int whole;
    double number;
  };
  // Values past the limits clamp to the signed limit, so 2147483647 reads as kIniWholeLimit. Hex,
  // "inf" and "nan" give 0 because only a leading decimal is read, and ".5" truncates to 0 as a
  // whole number.
  const Case cases[] = {
      {"40000000", 40000000, 40000000},
      {"2147483647", kIniWholeLimit, 2147483647.0},
      {"-2147483648", -kIniWholeLimit, -2147483648.0},
      {"99999999999999999999999", kIniWholeLimit, kIniNumberLimit},
      {"-99999999999999999999999", -kIniWholeLimit, -kIniNumberLimit},
      {"-5", -5, -5},
      {"99999999", 99999999, 99999999},
      {"20261231", 20261231, 20261231},
      {"1e9", 1, 1},
      {"0x7fffffff", 0, 0},
      {"inf", 0, 0},
      {"nan", 0, 0},
      {"garbage", 0, 0},
      {"\t12", 12, 12},
      {".5", 0, 0.5},
  };
  tests::support::TestFolder dir;
  std::string ini = "[N]\r\n";
  // Every case sits in one section [N] under keys K0, K1 and so on, so the file holds each of
  // them.
  for (std::size_t i = 0; i < std::size(cases); ++i) ini += "K" + std::to_string(i) + "=" + cases[i].text + "\r\n";
  const std::string file = dir.write("korvan.ini", ini);
  const platform::ini::IniText text(ini);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].text);
    const std::string key = "K" + std::to_string(i);
    // The default of 7 never comes back because every key exists. Text that is present but holds
    // no number reads as 0, not as the default.
    EXPECT_EQ(iniGet(file, "N", key, 7), cases[i].whole);
    EXPECT_EQ(iniGet(text, "N", key, 7), cases[i].whole);
    EXPECT_EQ(iniGet(file, "N", key, 7.0), cases[i].number);
    EXPECT_EQ(iniGet(text, "N", key, 7.0), cases[i].number);
  }
  // What the bounds are for: a counter plus one, a negation, a sum of two.
  static_assert(kIniWholeLimit * 2 < std::numeric_limits<int>::max());
  // The number limit stays below the signed 64-bit range, so converting it to a 64-bit integer
  // cannot overflow.
  static_assert(kIniNumberLimit < 9.2e18);
}

TEST(IniAccessTest, TypedReadsAndWritesOnAFile) {
  tests::support::TestFolder dir;
  const std::string file = dir.write("korvan.ini", "[A]\r\nN= 7 \r\nE=\r\nD=20270228\r\nT=x\r\n");
  // Section and key names match in any letter case, and the blanks around " 7 " do not stop the
  // read.
  EXPECT_EQ(iniGet(file, "a", "n", 1), 7);
  EXPECT_EQ(iniGet(file, "A", "E", 1), 1);  // empty: the default
  EXPECT_EQ(iniGet(file, "A", "T", 1), 0);  // no number: 0
  // A date value is read from its yyyymmdd text, and text that is not a date gives an empty Date.
  EXPECT_EQ(iniGet(file, "A", "D", Date()), Date::fromYmd(2027, 2, 28));
  EXPECT_TRUE(iniGet(file, "A", "T", Date()).empty());
  EXPECT_EQ(iniGet(file, "A", "MISSING", "def"), "def");
  iniSet(file, "B", "N", -12);
  iniSet(file, "B", "F", 0.25);
  iniSet(file, "B", "D", Date::fromYmd(2026, 1, 5));
  // Typed writes store plain text, so reading them back as strings shows how each type is written.
  EXPECT_EQ(iniGet(file, "B", "N"), "-12");
  EXPECT_EQ(iniGet(file, "B", "F"), "0.25");
  EXPECT_EQ(iniGet(file, "B", "D"), "20260105");
}

}  // namespace
}  // namespace common
