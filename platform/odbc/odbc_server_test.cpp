// The ODBC layer through unixODBC and the MariaDB ODBC driver, which the tests' own odbcinst.ini
// puts behind the production driver name "SQL Server", against the private MariaDB server; the
// mariadb client reads back what was stored.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/codepage.h"
#include "platform/odbc/odbc.h"
#include "tests/support/mariadb_peer.h"

namespace platform::odbc {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Each test gets a connection opened through the ODBC layer in SetUp, plus a scratch database that
// the mariadb client can also reach, so what ODBC writes is checked along a path that does not go
// through the driver.
class OdbcServer : public ::testing::Test {
 protected:
  void SetUp() override {
    peer_ = tests::support::MariaDb::find();
    KORVAN_NEED_PEER(peer_.odbcMissing());
    // The scratch database is built only after the peer check, which is why it sits in an optional
    // instead of being built with the fixture.
    database_.emplace(peer_, "korvan_odbc");
    // The peer's password holds ';', '}' and '{': it works only when the connection string escapes it.
    ASSERT_TRUE(db_.connect(target(peer_.password))) << db_.diagnostic().state << " " << db_.diagnostic().message;
  }
  void TearDown() override { db_.close(); }

  ConnectionString target(const std::string& password) const {
    return sqlServer(peer_.hostSetting(), database_->name(), peer_.user, password);
  }
  // Reads go through the mariadb client, which prints tab-separated rows each ending in a newline;
  // the expected strings below are built in that form.
  std::string client(const std::string& sql) const { return database_->client(sql); }
  // Fails the test on any error and prints the log text, with bound values filled in, next to the
  // driver's state and message. Tests that expect a failure call db_.execute directly instead.
  Result execute(const Statement& s) {
    Result r = db_.execute(s);
    EXPECT_TRUE(r.ok) << s.logText() << ": " << r.diagnostic.state << " " << r.diagnostic.message;
    return r;
  }

  tests::support::MariaDb peer_;
  std::optional<tests::support::ScratchDatabase> database_;
  Connection db_;
};

TEST_F(OdbcServer, BoundValuesAreStoredRight) {
  client(
      "CREATE TABLE Technik (idnr BIGINT PRIMARY KEY, modell VARCHAR(60) CHARACTER SET utf8mb4, "
      "kdate DATE NULL, betrag DECIMAL(10,2), aktiv TINYINT, info TEXT CHARACTER SET utf8mb4)");
  struct Row {
    int64_t id;
    std::string text;
    base::Date date;
    double amount;
    bool flag;
  } rows[] = {
      {9007199254740993, "O'Brien \\ \"x\" ? ;", base::Date::fromYmd(2026, 12, 14), 11.9, true},
      {4294967297, "M\x81ller \x84\x94\x81\x8E\x99\x9A\xE1 \xF8", base::Date::fromYmd(1999, 2, 28), -0.05, false},
      {-7, "'); DROP TABLE Technik; --", base::Date(), 0, true},
  };
  // Every value goes in as a bound parameter, so the quote, backslash, question mark and the third
  // row's statement-like text reach the column unchanged. info gets the text twice, for a longer
  // value.
  for (const auto& row : rows) {
    execute(Statement("INSERT INTO Technik (idnr, modell, kdate, betrag, aktiv, info) VALUES (")
                .integer(row.id)
                .sql(", ")
                .text(row.text)
                .sql(", ")
                .date(row.date)
                .sql(", ")
                .number(row.amount, 2)
                .sql(", ")
                .logical(row.flag)
                .sql(", ")
                .text(row.text + row.text)
                .sql(")"));
  }
  // Builds the client's expected output. Texts appear as hex of their UTF-8 form, because the
  // column holds the code page 850 bytes converted. An empty date appears as NULL. Amounts have
  // two decimals, so 11.9 gives 11.90, -0.05 stays -0.05 and 0 gives 0.00.
  std::string expected;
  for (int i : {2, 1, 0}) {  // ordered by id
    const auto& row = rows[i];
    char amount[32];
    std::snprintf(amount, sizeof amount, "%.2f", row.amount);
    char date[16] = "NULL";
    if (!row.date.empty())
      std::snprintf(date, sizeof date, "%04d-%02d-%02d", row.date.year(), row.date.month(), row.date.day());
    expected += std::to_string(row.id) + "\t" + tests::support::hex(base::cp850ToUtf8(row.text)) + "\t" + date + "\t" +
                amount + "\t" + (row.flag ? "1" : "0") + "\t" +
                tests::support::hex(base::cp850ToUtf8(row.text + row.text)) + "\n";
  }
  EXPECT_EQ(client("SELECT idnr, HEX(modell), kdate, betrag, aktiv, HEX(info) FROM Technik ORDER BY idnr"), expected);

  // Read back by a bound id: code page 850 again, NULL as empty text.
  const Result r = execute(Statement("SELECT modell, kdate, idnr FROM Technik WHERE idnr=").integer(rows[2].id));
  ASSERT_EQ(r.rows.size(), 1u);
  // The text read back equals the original bytes, so the stored UTF-8 value is converted back to
  // code page 850 on the way out.
  EXPECT_EQ(r.rows[0][0], rows[2].text);
  EXPECT_EQ(r.rows[0][1], "");
  // The BIGINT arrives as decimal text, like every other column.
  EXPECT_EQ(r.rows[0][2], "-7");
  const Result all = execute(Statement("SELECT modell FROM Technik ORDER BY idnr"));
  ASSERT_EQ(all.rows.size(), 3u);
  // With ORDER BY idnr the rows come back as -7, then rows[1], then rows[0], so index 2 holds the
  // first row declared.
  EXPECT_EQ(all.rows[2][0], rows[0].text);
  EXPECT_EQ(all.rows[1][0], rows[1].text);

  // A change reports the rows it touched, also none.
  EXPECT_EQ(execute(Statement("UPDATE Technik SET aktiv=").logical(true).sql(" WHERE idnr=").integer(4294967297))
                .affectedRows,
            1);
  // A DELETE that matches no row still counts as a success.
  EXPECT_TRUE(execute(Statement("DELETE FROM Technik WHERE idnr=").integer(12345)).ok);
}

// A long text comes back whole through more than one read of the column.
TEST_F(OdbcServer, LongTextsComeBackWhole) {
  client("CREATE TABLE memo (id INT PRIMARY KEY, text MEDIUMTEXT CHARACTER SET utf8mb4)");
  std::string text;
  // Lines end in CR LF, which must survive unchanged along with the other bytes. The loop stops at
  // the first line that takes the text past 9000 bytes.
  for (int i = 0; text.size() < 9000; ++i) text += "Zeile " + std::to_string(i) + " \x84\x94\x81\r\n";
  execute(Statement("INSERT INTO memo VALUES (1, ").text(text).sql(")"));
  const Result r = execute(Statement("SELECT text FROM memo"));
  ASSERT_EQ(r.rows.size(), 1u);
  EXPECT_EQ(r.rows[0][0], text);
}

TEST_F(OdbcServer, DuplicateInsertAndMissingTableAreReported) {
  client("CREATE TABLE Standort (kdnr BIGINT PRIMARY KEY, name1 VARCHAR(40))");
  execute(Statement("INSERT INTO Standort (kdnr) VALUES (").integer(1000123).sql(")"));
  // Called directly so that the expected failure does not trip the EXPECT in the fixture's
  // execute.
  const Result again = db_.execute(Statement("INSERT INTO Standort (kdnr) VALUES (").integer(1000123).sql(")"));
  EXPECT_FALSE(again.ok);
  EXPECT_EQ(again.diagnostic.state, "23000");
  // The server's native error number is passed through beside the state, and the message keeps the
  // server's wording.
  EXPECT_EQ(again.diagnostic.nativeCode, 1062);
  EXPECT_THAT(again.diagnostic.message, HasSubstr("Duplicate entry '1000123'"));
  // The session goes on after the failure, as the exports do.
  execute(Statement("UPDATE Standort SET name1=").text("Nord").sql(" WHERE kdnr=").integer(1000123));
  EXPECT_EQ(client("SELECT kdnr, name1 FROM Standort"), "1000123\tNord\n");

  // A valid name for a table that does not exist reaches the server, and its error comes back.
  const Result missing = db_.execute(Statement("SELECT kdnr FROM ").name("Fehlt"));
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.diagnostic.state, "42S02");
  // This name fails the plain-name check, so the statement carries a refusal and the call fails
  // with it. The count below shows the table was neither dropped nor changed.
  const Result refused = db_.execute(Statement("SELECT kdnr FROM ").name("Standort; DROP TABLE Standort"));
  EXPECT_FALSE(refused.ok);
  EXPECT_THAT(refused.diagnostic.message, HasSubstr("not a plain name"));
  EXPECT_EQ(client("SELECT COUNT(*) FROM Standort"), "1\n");
}

TEST_F(OdbcServer, WrongPasswordIsToldWithoutThePassword) {
  Connection wrong;
  // The wrong password holds the same ';', '}' and '{' as the real one, so it is escaped too, and
  // the failure comes from the server rather than from a broken connection string.
  EXPECT_FALSE(wrong.connect(target("Wr;ong}pw{")));
  EXPECT_FALSE(wrong.connected());
  EXPECT_EQ(wrong.diagnostic().state, "28000");
  EXPECT_THAT(wrong.diagnostic().message, HasSubstr("Access denied"));
  // "ong" is a piece of the password, and the message must not echo it.
  EXPECT_THAT(wrong.diagnostic().message, Not(HasSubstr("ong")));
  // A connection whose connect failed answers a statement with a diagnostic of its own instead of
  // sending it.
  EXPECT_EQ(wrong.execute(Statement("SELECT 1")).diagnostic.state, "08003");

  // A driver name that the driver manager does not know.
  ConnectionString unknown("No Such Driver");
  // secret marks Pwd like the password in sqlServer, so it is masked in log text. The same failed
  // Connection is reused for a second attempt.
  unknown.set("Server", "127.0.0.1").secret("Pwd", "Wr;ong}pw{");
  EXPECT_FALSE(wrong.connect(unknown));
  // The driver manager's message names the driver, and it still holds no piece of the password.
  EXPECT_THAT(wrong.diagnostic().message, HasSubstr("No Such Driver"));
  EXPECT_THAT(wrong.diagnostic().message, Not(HasSubstr("ong")));
}

}  // namespace
}  // namespace platform::odbc
