// Statements refused before they are sent, and their log text; needs no server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

#include "base/mask.h"
#include "platform/mysql/mysql.h"

namespace platform::mysql {
namespace {

using ::testing::HasSubstr;

TEST(MysqlSql, NamesFromSettingsAreCheckedAndQuoted) {
  struct Case {
    const char* id;
    bool ok;
  } ids[] = {{"0054", true},  {"0000", true},   {"054", false}, {"00541", false},           {"00a4", false},
             {" 054", false}, {"0054`", false}, {"", false},    {"\xB2\xB3\xB4\xB5", false}};
  for (const auto& c : ids) {
    Sql s = Sql("SELECT idnr FROM ").installationTable(c.id, "kunden");
    EXPECT_EQ(s.refusal().empty(), c.ok) << c.id;
    if (c.ok) {
      EXPECT_EQ(s.statement(), "SELECT idnr FROM `" + std::string(c.id) + "_kunden`");
    }
  }
  EXPECT_EQ(Sql("USE ").name("a`b").statement(), "USE `a``b`");
  EXPECT_EQ(Sql("USE ").name("K\x94ln").statement(), "USE `K\xF6ln`");  // sent in the Windows code page
  for (const std::string& bad : {std::string(), std::string(65, 'a'), std::string("x "), std::string("a\0b", 3)}) {
    EXPECT_THAT(Sql("USE ").name(bad).refusal(), HasSubstr("not a name")) << bad;
  }
}

TEST(MysqlSql, OnlyPlainNumbersPassAsNumbers) {
  struct Case {
    const char* text;
    const char* sent;  // nullptr: refused
  } cases[] = {{"42", "42"},  {" 42 ", "42"},        {"-3.50", "-3.50"}, {"+7", "7"},       {".5", ".5"},
               {"5.", "5."},  {"1 OR 1=1", nullptr}, {"1;", nullptr},    {"0x10", nullptr}, {"1e3", nullptr},
               {"", nullptr}, {"-", nullptr},        {"1.2.3", nullptr}, {"\t1", nullptr},  {"1 2", nullptr}};
  for (const auto& c : cases) {
    Sql s = Sql("DELETE FROM t WHERE id=").number(std::string_view(c.text));
    if (c.sent == nullptr) {
      EXPECT_THAT(s.refusal(), HasSubstr("not a number")) << c.text;
    } else {
      EXPECT_EQ(s.refusal(), "") << c.text;
      EXPECT_EQ(s.statement(), std::string("DELETE FROM t WHERE id=") + c.sent);
    }
  }
  EXPECT_FALSE(Sql("SELECT ").number(std::numeric_limits<double>::quiet_NaN(), 2).refusal().empty());
  EXPECT_FALSE(Sql("SELECT ").number(std::numeric_limits<double>::infinity(), 0).refusal().empty());
  EXPECT_EQ(Sql("SELECT ").number(2.5, 2).sql(", ").number(-12.345, 1).sql(", ").number(3.0, 0).statement(),
            "SELECT 2.50, -12.3, 3");
}

TEST(MysqlSql, LogTextIsCodePage850WithSecretsMasked) {
  Sql s = Sql("UPDATE t SET name=")
              .text("M\x81ller\r\n")
              .sql(", code=")
              .secret("pw'1")
              .sql(", day=")
              .date(base::Date())
              .sql(" WHERE a=")
              .null();
  EXPECT_EQ(s.statement(), "UPDATE t SET name='M\xFCller\\r\\n', code='pw\\'1', day='0000-00-00' WHERE a=NULL");
  EXPECT_EQ(s.logText(), "UPDATE t SET name='M\x81ller\\r\\n', code='***', day='0000-00-00' WHERE a=NULL");
  EXPECT_EQ(base::maskSecrets("near 'pw\\'1' and pw'1", s.secrets()), "near '***' and ***");
}

}  // namespace
}  // namespace platform::mysql
