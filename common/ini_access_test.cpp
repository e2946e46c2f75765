#include "common/ini_access.h"

#include <gtest/gtest.h>

#include "base/xbase_number.h"
#include "tests/support/test_folder.h"

namespace common {
namespace {

TEST(IniAccessTest, LeadingNumberAsVal) {
  struct Case {
    const char* text;
    double value;
  };
  const Case cases[] = {{"3", 3},  {"  12 x", 12}, {"x", 0},       {"", 0},    {"-4.5", -4.5},
                        {"+3", 3}, {".5", 0.5},    {"1.2.3", 1.2}, {"1e5", 1}, {"- 3", 0}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(base::val(c.text), c.value) << c.text;
}

TEST(IniAccessTest, TypedReadsAndWritesOnAFile) {
  tests::support::TestFolder dir;
  const std::string file = dir.write("korvan.ini", "[A]\r\nN= 7 \r\nE=\r\nD=20270228\r\nT=x\r\n");
  EXPECT_EQ(iniGet(file, "a", "n", 1), 7);
  EXPECT_EQ(iniGet(file, "A", "E", 1), 1);  // empty: the default
  EXPECT_EQ(iniGet(file, "A", "T", 1), 0);  // no number: 0
  EXPECT_EQ(iniGet(file, "A", "D", Date()), Date::fromYmd(2027, 2, 28));
  EXPECT_TRUE(iniGet(file, "A", "T", Date()).empty());
  EXPECT_EQ(iniGet(file, "A", "MISSING", "def"), "def");
  iniSet(file, "B", "N", -12);
  iniSet(file, "B", "F", 0.25);
  iniSet(file, "B", "D", Date::fromYmd(2026, 1, 5));
  EXPECT_EQ(iniGet(file, "B", "N"), "-12");
  EXPECT_EQ(iniGet(file, "B", "F"), "0.25");
  EXPECT_EQ(iniGet(file, "B", "D"), "20260105");
}

}  // namespace
}  // namespace common
