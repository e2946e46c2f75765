#include "base/xbase_number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace base {
namespace {

constexpr double kMax = std::numeric_limits<double>::max();
constexpr int kIntMax = std::numeric_limits<int>::max();
constexpr int kIntMin = std::numeric_limits<int>::min();

// Texts as they come from settings, tables, job files and peers: each reads as xBase VAL reads it, and
// as an int without overflow where it feeds one.
TEST(Val, ReadsTheLeadingNumberOnly) {
  struct Case {
    std::string text;
    double value;
    int decimals;
    int asInt;
  };
  const Case cases[] = {
      {"", 0, 0, 0},
      {"   ", 0, 0, 0},
      {"abc", 0, 0, 0},
      {"7", 7, 0, 7},
      {"  42  ", 42, 0, 42},
      {"\t7", 7, 0, 7},
      {" \t -12.50 Euro", -12.5, 2, -12},
      {"+3", 3, 0, 3},
      {"-", 0, 0, 0},
      {"+", 0, 0, 0},
      {".", 0, 0, 0},
      {"-.", 0, 0, 0},
      {".5", 0.5, 1, 0},
      {"-.5", -0.5, 1, 0},
      {"5.", 5, 0, 5},
      {"1.2.3", 1.2, 1, 1},
      {"1,5", 1, 0, 1},
      {"1e3", 1, 0, 1},
      {"1E+03", 1, 0, 1},
      {"0x1A", 0, 0, 0},
      {"0X1a", 0, 0, 0},
      {"inf", 0, 0, 0},
      {"-infinity", 0, 0, 0},
      {"nan", 0, 0, 0},
      {"- 5", 0, 0, 0},
      {"--5", 0, 0, 0},
      {"\n5", 0, 0, 0},
      {"12abc", 12, 0, 12},
      {"0007", 7, 0, 7},
      {"-0", 0, 0, 0},
      {"-0.000", 0, 3, 0},
      {"1e9", 1, 0, 1},
      {"40000000", 40000000, 0, 40000000},
      {"2147483647", 2147483647.0, 0, kIntMax},
      {"2147483648", 2147483648.0, 0, kIntMax},
      {"-2147483648", -2147483648.0, 0, kIntMin},
      {"-2147483649", -2147483649.0, 0, kIntMin},
      {"99999999999999999999", 1e20, 0, kIntMax},
      {std::string(400, '9'), kMax, 0, kIntMax},
      {"-" + std::string(400, '9'), -kMax, 0, kIntMin},
      {"0." + std::string(400, '0') + "1", 0, 401, 0},
      {std::string{'5', '\0', '9'}, 5, 0, 5},
      {std::string{'\x84', '5'}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE('"' + c.text + '"');
    const LeadingNumber n = leadingNumber(c.text);
    EXPECT_TRUE(std::isfinite(n.value));
    EXPECT_DOUBLE_EQ(n.value, c.value);
    EXPECT_FALSE(std::signbit(n.value) && n.value == 0) << "no negative zero";
    EXPECT_EQ(n.decimals, c.decimals);
    EXPECT_EQ(val(c.text), n.value);
    EXPECT_EQ(valInt(c.text), c.asInt);
  }
}

TEST(Val, ClampsIntoTheWholeTypes) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double value;
    int asInt;
    long asLong;
  };
  const Case cases[] = {
      {0, 0, 0},
      {2.9, 2, 2},
      {-2.9, -2, -2},
      {2147483647.9, kIntMax, 2147483647L},
      {-2147483648.9, kIntMin, -2147483648L},
      {1e10, kIntMax, 10000000000L},
      {9.3e18, kIntMax, std::numeric_limits<long>::max()},
      {-9.3e18, kIntMin, std::numeric_limits<long>::min()},
      {kMax, kIntMax, std::numeric_limits<long>::max()},
      {inf, kIntMax, std::numeric_limits<long>::max()},
      {-inf, kIntMin, std::numeric_limits<long>::min()},
      {nan, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(clampToInt(c.value), c.asInt);
    EXPECT_EQ(clampToLong(c.value), c.asLong);
  }
}

// STR's rounding: half away from zero on the number as written, never a "-0".
TEST(WholeNumber, RoundsHalfAwayFromZeroWithoutNegativeZero) {
  struct Case {
    double value;
    std::string whole;
  };
  const Case cases[] = {
      {0, "0"},
      {-0.0, "0"},
      {0.4, "0"},
      {-0.4, "0"},
      {0.5, "1"},
      {-0.5, "-1"},
      {1.5, "2"},
      {2.5, "3"},
      {-2.5, "-3"},
      {3.4999, "3"},
      {1234567.5, "1234568"},
      {1e15 + 0.5, "1000000000000000"},
      {-123456789012.0, "-123456789012"},
      {1e20, "100000000000000000000"},
      {std::numeric_limits<double>::infinity(), "0"},
      {std::numeric_limits<double>::quiet_NaN(), "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(wholeNumber(c.value), c.whole);
  }
}

TEST(RightAligned, PadsTheWholeNumberAndNeverCutsIt) {
  struct Case {
    double value;
    int width;
    const char* text;
  } cases[] = {
      {42, 7, "     42"},
      {2.5, 3, "  3"},
      {-2.5, 4, "  -3"},
      {1, 3, "  1"},          // the service's printer list ("Printer   1")
      {2, 10, "         2"},  // its form pictures and the fax queue's log lines
      {12345678, 7, "12345678"},
      {0, 0, "0"},
      {7, -1, "7"},
  };
  for (const Case& c : cases) EXPECT_EQ(rightAligned(c.value, c.width), c.text) << c.value << " " << c.width;
}

TEST(FixedText, RoundsAtTheDecimalsAsWritten) {
  EXPECT_EQ(fixedText(1.005, 2), "1.01");
  EXPECT_EQ(fixedText(-1.005, 2), "-1.01");
  EXPECT_EQ(fixedText(2.675, 2), "2.68");
  EXPECT_EQ(fixedText(-0.004, 2), "0.00");
  EXPECT_EQ(fixedText(0.5, 0), "1");
  EXPECT_EQ(fixedText(12.5, 3), "12.500");
  EXPECT_EQ(fixedText(std::numeric_limits<double>::infinity(), 2), "");
}

// A wide field holds more than 15 significant digits: each of them is kept, and the half is rounded
// away from zero on the digits the double shows (its shortest round-trip text). Where the rounding
// place lies within 15 digits, the binary noise of a sum or product still does not count.
TEST(FixedText, KeepsEveryDigitBeyondFifteen) {
  struct Case {
    double value;
    int decimals;
    std::string text;
  };
  const Case cases[] = {
      {123456789012345.67, 2, "123456789012345.67"},
      {12345678901234.125, 2, "12345678901234.13"},
      {-12345678901234.125, 2, "-12345678901234.13"},
      {99999999999999.99, 2, "99999999999999.98"},  // the double lies at ...984375
      {1234567890123.445, 2, "1234567890123.45"},
      {-1234567890123.445, 2, "-1234567890123.45"},
      {123456789012345.67, 1, "123456789012345.7"},
      {9.999999999999998, 14, "10.00000000000000"},
      {2.5 * 1.19, 2, "2.98"},  // 2.9749999999999996: noise below the 15th digit
      {2.5 * 1.19, 16, "2.9749999999999996"},
      {0.1 + 0.2, 17, "0.30000000000000004"},
      {0.1, 20, "0.10000000000000000000"},
      {0, 20, "0.00000000000000000000"},
      {-1e-20, 20, "-0.00000000000000000001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(fixedText(c.value, c.decimals), c.text);
  }
  EXPECT_EQ(xbaseRound(12345678901234.125, 2), 12345678901234.13);
  EXPECT_EQ(xbaseRound(-12345678901234.125, 2), -12345678901234.13);
  EXPECT_EQ(xbaseRound(123456789012345.67, 2), 123456789012345.67);
  EXPECT_EQ(wholeNumber(123456789012345.5), "123456789012346");
  EXPECT_EQ(wholeNumber(-123456789012344.5), "-123456789012345");
}

// Money is rounded on the value as written, not on the binary double just below it: 1.005, 0.335 and
// 2.675 all lie below their half in binary, and a product of rounded values is rounded again.
TEST(XbaseRound, RoundsHalfAwayFromZeroOnTheWrittenValue) {
  struct Case {
    double value;
    int decimals;
    double rounded;
  };
  const Case cases[] = {
      {1.005, 2, 1.01},
      {0.335, 2, 0.34},
      {2.675, 2, 2.68},
      {1.115, 2, 1.12},
      {-1.005, 2, -1.01},
      {-2.675, 2, -2.68},
      {0.005, 2, 0.01},
      {-0.005, 2, -0.01},
      {0.0049999, 2, 0},
      {-0.0049999, 2, 0},
      {1.0049999999, 2, 1},
      {2 * 0.34, 2, 0.68},
      {3 * 2.68, 2, 8.04},
      {0.1 + 0.2, 2, 0.3},
      {2.5, 0, 3},
      {-2.5, 0, -3},
      {12.345, 3, 12.345},
      {9999999999.995, 2, 10000000000},
      {123456789012.345, 2, 123456789012.35},
      {-123456789012.345, 2, -123456789012.35},
      {4503599627370497.0, 2, 4503599627370497.0},
      {1e300, 2, 1e300},
      {1250, -2, 1300},
      {-1250, -2, -1300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fixedText(c.value, 15) + " at " + std::to_string(c.decimals));
    const double r = xbaseRound(c.value, c.decimals);
    EXPECT_EQ(r, c.rounded);
    EXPECT_FALSE(std::signbit(r) && r == 0) << "no negative zero";
  }
  EXPECT_TRUE(std::isnan(xbaseRound(std::nan(""), 2)));
  EXPECT_EQ(xbaseRound(std::numeric_limits<double>::infinity(), 2), std::numeric_limits<double>::infinity());
}

}  // namespace
}  // namespace base
