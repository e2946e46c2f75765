// Connection strings and statement texts, without a driver.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

#include "platform/odbc/odbc.h"

namespace platform::odbc {
namespace {

using ::testing::HasSubstr;

// A value with ';', '{' or '}', or with a blank at either end, is wrapped in braces with each '}'
// doubled, so "pw}" becomes "{pw}}}" and cannot close early or add an attribute. Other values,
// including ones with blanks inside and the empty value, are written as given.
TEST(OdbcText, ConnectionValuesCannotEndEarlyOrAddAttributes) {
  struct Case {
    const char* value;
    const char* written;
  } cases[] = {
      {"plain", "plain"},
      {"with blank inside", "with blank inside"},
      {"a;Driver={x}", "{a;Driver={x}}}"},
      {"pw}", "{pw}}}"},
      {"{braced}", "{{braced}}}"},
      {" lead", "{ lead}"},
      {"trail ", "{trail }"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(connectionValue(c.value), c.written) << c.value;

  const ConnectionString s = sqlServer("db.example", "VesparinDaten", "sa", "Kv;pw}x");
  EXPECT_EQ(s.text(), "Driver={SQL Server};Server=db.example;Database=VesparinDaten;Uid=sa;Pwd={Kv;pw}}x};");
  // The log form keeps every attribute but shows *** for the password, whatever its escaping.
  EXPECT_EQ(s.logText(), "Driver={SQL Server};Server=db.example;Database=VesparinDaten;Uid=sa;Pwd=***;");
  // A host given as host:port becomes separate Server and Port attributes.
  EXPECT_EQ(sqlServer("127.0.0.1:3307", "d", "u", "p").text(),
            "Driver={SQL Server};Server=127.0.0.1;Port=3307;Database=d;Uid=u;Pwd=p;");
}

TEST(OdbcText, LogTextShowsTheBoundValues) {
  Statement s = Statement("UPDATE Technik SET modell=")
                    .text("O'Brien ?")
                    .sql(", kdate=")
                    .date(base::Date::fromYmd(2026, 3, 5))
                    .sql(", von=")
                    .date(base::Date())
                    .sql(", betrag=")
                    .number(12.5, 2)
                    .sql(", aktiv=")
                    .logical(true)
                    .sql(" WHERE idnr=")
                    .integer(9007199254740993);
  // The SQL sent holds one marker per bound value; the '?' inside the text value does not add one.
  EXPECT_EQ(s.sqlText(), "UPDATE Technik SET modell=?, kdate=?, von=?, betrag=?, aktiv=? WHERE idnr=?");
  // In the log text, a text is single-quoted with its quote doubled, a date shows day/month/year,
  // an empty date shows NULL, and the number shows its two fixed decimals.
  EXPECT_EQ(s.logText(),
            "UPDATE Technik SET modell='O''Brien ?', kdate='05/03/2026', von=NULL, betrag=12.50, aktiv=1 "
            "WHERE idnr=9007199254740993");
  EXPECT_EQ(s.values().size(), 6u);

  // The rejected names are: empty, a leading digit, a blank, ';', an empty part between dots or
  // after the last dot, brackets, and a backtick.
  for (const char* bad : {"", "1abc", "Tab le", "x;DROP", "a..b", "dbo.", "[x]", "t`"}) {
    EXPECT_THAT(Statement("INSERT INTO ").name(bad).refusal(), HasSubstr("not a plain name")) << bad;
  }
  EXPECT_EQ(Statement("INSERT INTO ").name("dbo.Export_1").sqlText(), "INSERT INTO dbo.Export_1");
  // Infinity cannot be written as a number, so the statement carries a refusal.
  EXPECT_FALSE(Statement("SELECT ").number(std::numeric_limits<double>::infinity(), 2).refusal().empty());
}

}  // namespace
}  // namespace platform::odbc
