// The MySQL connection against the private MariaDB server of the tests; what we store is read back by
// the mariadb client, in UTF-8, as the independent reader.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/codepage.h"
#include "platform/mysql/mysql.h"
#include "tests/support/mariadb_peer.h"

namespace platform::mysql {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class MysqlServer : public ::testing::Test {
 protected:
  void SetUp() override {
    peer_ = tests::support::MariaDb::find();
    KORVAN_NEED_PEER(peer_.missing);
    database_.emplace(peer_, "korvan_mysql");
    ASSERT_TRUE(db_.connect(settings())) << db_.error();
    ASSERT_TRUE(db_.selectDatabase(database_->name())) << db_.error();
  }
  void TearDown() override { db_.close(); }

  Settings settings() const { return Settings{peer_.hostSetting(), peer_.user, peer_.password, {}, 5}; }
  std::string client(const std::string& sql) const { return database_->client(sql); }
  Result run(const Sql& sql) {
    Result r = db_.run(sql);
    EXPECT_TRUE(r.ok()) << sql.logText() << ": " << r.message;
    return r;
  }

  tests::support::MariaDb peer_;
  std::optional<tests::support::ScratchDatabase> database_;
  Connection db_;
};

// Every character that can end or bend a literal, and the code page 850 letters, arrive as they were
// in a UTF-8 and a latin1 column; read back through the connection they are code page 850 again,
// character columns padded to their width in characters (not in bytes of the column's character set).
TEST_F(MysqlServer, TextsAreStoredByteExactAndReadBackPadded) {
  client(
      "CREATE TABLE t (id INT PRIMARY KEY, u VARCHAR(40) CHARACTER SET utf8mb4, "
      "l CHAR(30) CHARACTER SET latin1, m TEXT CHARACTER SET utf8mb4)");
  const std::string texts[] = {
      "O'Brien \\ \"x\"",
      "M\x81ller \x84\x94\x81\x8E\x99\x9A\xE1 \xF8",  // Müller äöüÄÖÜß °
      std::string("nul\0byte", 8),
      "line\r\nend\x1A",
      "x\\",  // a backslash right before the closing quote
      "\\'; DROP TABLE t; -- `tick`",
      "'' OR ''=''",
  };
  for (int mode = 0; mode < 2; ++mode) {
    if (mode == 1) {
      // With NO_BACKSLASH_ESCAPES \' would end the literal; the connection switches the mode back.
      run(Sql("SET SESSION sql_mode='NO_BACKSLASH_ESCAPES'"));
      run(Sql("DELETE FROM t"));
    }
    int id = 0;
    for (const auto& text : texts) {
      run(Sql("INSERT INTO t (id, u, l, m) VALUES (")
              .number(int64_t{++id})
              .sql(", ")
              .text(text)
              .sql(", ")
              .text(text)
              .sql(", ")
              .text(text)
              .sql(")"));
    }
    const std::string stored = client("SELECT id, HEX(u), HEX(l), HEX(m) FROM t ORDER BY id");
    std::string expected;
    id = 0;
    for (const auto& text : texts) {
      const std::string utf8 = tests::support::hex(base::cp850ToUtf8(text));
      expected += std::to_string(++id) + "\t" + utf8 + "\t" + tests::support::hex(base::cp850ToCp1252(text)) + "\t" +
                  utf8 + "\n";
    }
    EXPECT_EQ(stored, expected) << "mode " << mode;

    const Result r = run(Sql("SELECT u, l, m FROM t ORDER BY id"));
    ASSERT_EQ(r.rows.size(), std::size(texts));
    EXPECT_EQ(r.columns[0].width, 40u);
    EXPECT_EQ(r.columns[1].width, 30u);
    EXPECT_TRUE(r.columns[2].longText);
    for (size_t i = 0; i < std::size(texts); ++i) {
      EXPECT_EQ(r.rows[i][0].text(), texts[i] + std::string(40 - texts[i].size(), ' ')) << i;
      EXPECT_EQ(r.rows[i][1].text(), texts[i] + std::string(30 - texts[i].size(), ' ')) << i;
      EXPECT_EQ(r.rows[i][2].text(), texts[i]) << i;
    }
  }
}

TEST_F(MysqlServer, ValuesComeBackAsTheJobsUseThem) {
  client(
      "CREATE TABLE v (id INT PRIMARY KEY, price DECIMAL(10,2), day DATE, flag TINYINT, "
      "big BIGINT, name CHAR(8) CHARACTER SET utf8mb4, note TEXT)");
  run(Sql("INSERT INTO v VALUES (1, ")
          .number(11.9, 2)
          .sql(", ")
          .date(base::Date::fromYmd(2026, 12, 14))
          .sql(", ")
          .logical(true)
          .sql(", ")
          .number(int64_t{9007199254740993})
          .sql(", ")
          .text("Kopien")
          .sql(", ")
          .null()
          .sql(")"));
  run(Sql("INSERT INTO v VALUES (2, ")
          .number(std::string_view(" -3.5 "))
          .sql(", ")
          .date(base::Date())
          .sql(", ")
          .logical(false)
          .sql(", NULL, NULL, ")
          .text("")
          .sql(")"));
  EXPECT_EQ(client("SELECT price, day, flag, big FROM v ORDER BY id"),
            "11.90\t2026-12-14\t1\t9007199254740993\n-3.50\t0000-00-00\t0\tNULL\n");

  const Result r = run(Sql("SELECT id, price, day, flag, big, name, note FROM v ORDER BY id"));
  ASSERT_EQ(r.rows.size(), 2u);
  const auto& one = r.rows[0];
  const auto& two = r.rows[1];
  EXPECT_EQ(r.column("PRICE"), 1);
  EXPECT_EQ(one[1].kind(), Value::Kind::kNumber);
  EXPECT_DOUBLE_EQ(one[1].number(), 11.9);
  EXPECT_EQ(r.columns[1].decimals, 2u);
  EXPECT_EQ(one[2].date(), base::Date::fromYmd(2026, 12, 14));
  EXPECT_TRUE(two[2].date().empty());  // the zero date
  EXPECT_EQ(one[3].kind(), Value::Kind::kLogical);
  EXPECT_TRUE(one[3].logical());
  EXPECT_FALSE(two[3].logical());
  EXPECT_EQ(one[4].text(), "9007199254740993");  // beyond a double's digits: the text keeps them
  EXPECT_EQ(one[5].text(), "Kopien  ");
  EXPECT_TRUE(one[6].isNull());
  EXPECT_EQ(one[6].text(), "");
  EXPECT_TRUE(two[4].isNull());
  EXPECT_EQ(two[4].number(), 0);
  EXPECT_DOUBLE_EQ(two[1].number(), -3.5);
  EXPECT_EQ(two[6].text(), "");

  // Shop columns hold numbers as text (prices, ids, Unix seconds): read as VAL() reads them.
  const Result texts = run(Sql("SELECT '  11.90 EUR', 'abc', '-7', '1700000000'"));
  ASSERT_EQ(texts.rows.size(), 1u);
  EXPECT_DOUBLE_EQ(texts.rows[0][0].number(), 11.9);
  EXPECT_EQ(texts.rows[0][1].number(), 0);
  EXPECT_EQ(texts.rows[0][2].integer(), -7);
  EXPECT_EQ(texts.rows[0][3].integer(), 1700000000);

  // Found rows: an update that changes nothing still counts the row it matched.
  const Result same = run(Sql("UPDATE v SET flag=1 WHERE id=1"));
  EXPECT_EQ(same.affectedRows, 1u);
  const Result none = run(Sql("UPDATE v SET flag=1 WHERE id=99"));
  EXPECT_EQ(none.affectedRows, 0u);
}

// Outside input in a number field is refused before anything reaches the server; in a text field it
// is only text; a hostile name is quoted, so at worst it names a table that does not exist.
TEST_F(MysqlServer, InjectionTextsChangeNothing) {
  client("CREATE TABLE k (idnr INT PRIMARY KEY, code VARCHAR(50)); INSERT INTO k VALUES (1,'a'),(2,'b'),(3,'c')");
  for (const char* hostile : {"1 OR 1=1", "2; DROP TABLE k", "0x1", "1e3", "", "- 1", "1 --"}) {
    const Result r = db_.run(Sql("DELETE FROM k WHERE idnr=").number(std::string_view(hostile)));
    EXPECT_EQ(r.outcome, Outcome::kRefused) << hostile;
    EXPECT_THAT(r.message, HasSubstr("not a number")) << hostile;
  }
  run(Sql("UPDATE k SET code=").text("x' WHERE 1=1; -- ").sql(" WHERE idnr=").number(std::string_view(" 2 ")));
  const Result byName = db_.run(Sql("DELETE FROM ").name("k` WHERE 1=1; --x"));
  EXPECT_EQ(byName.outcome, Outcome::kFailed);
  EXPECT_EQ(byName.errorCode, 1146u);  // no such table
  EXPECT_EQ(client("SELECT idnr, code FROM k ORDER BY idnr"), "1\ta\n2\tx' WHERE 1=1; -- \n3\tc\n");
}

// The connection sends no local file, whatever a server asks for (a shop's server is not ours).
TEST_F(MysqlServer, NoLocalFileReachesTheServer) {
  client("CREATE TABLE f (line VARCHAR(200))");
  const Result r = db_.run(Sql("LOAD DATA LOCAL INFILE '/etc/passwd' INTO TABLE f"));
  EXPECT_EQ(r.outcome, Outcome::kFailed);
  EXPECT_EQ(client("SELECT COUNT(*) FROM f"), "0\n");
}

// A statement the server refuses is told by its code and message; the text for the log shows every
// value but the secret one, and the server's message (which quotes the statement) is masked as well.
TEST_F(MysqlServer, FailedStatementIsLoggedWithoutTheSecret) {
  client("CREATE TABLE `0054_kunden` (idnr INT PRIMARY KEY, plz VARCHAR(10), code VARCHAR(50) UNIQUE)");
  const std::string code = "ge'heim\\42";
  run(Sql("INSERT INTO ").installationTable("0054", "kunden").sql(" VALUES (1, '1', ").secret(code).sql(")"));
  run(Sql("INSERT INTO ").installationTable("0054", "kunden").sql(" VALUES (2, '2', 'x')"));

  Sql duplicate = Sql("UPDATE ")
                      .installationTable("0054", "kunden")
                      .sql(" SET plz=")
                      .text("70173")
                      .sql(", code=")
                      .secret(code)
                      .sql(" WHERE idnr=")
                      .number(int64_t{2});
  const Result r = db_.run(duplicate);
  EXPECT_EQ(r.outcome, Outcome::kFailed);
  EXPECT_EQ(r.errorCode, 1062u);  // duplicate entry: the server quotes the value
  EXPECT_THAT(r.message, HasSubstr("Duplicate entry '***'"));
  EXPECT_EQ(duplicate.logText(), "UPDATE `0054_kunden` SET plz='70173', code='***' WHERE idnr=2");

  Sql broken = Sql("UPDAT ").installationTable("0054", "kunden").sql(" SET code=").secret(code);
  const Result syntax = db_.run(broken);
  EXPECT_EQ(syntax.outcome, Outcome::kFailed);
  EXPECT_EQ(syntax.errorCode, 1064u);
  for (const std::string& text : {r.message, syntax.message, duplicate.logText(), broken.logText()}) {
    EXPECT_THAT(text, Not(HasSubstr("geheim"))) << text;
    EXPECT_THAT(text, Not(HasSubstr("heim"))) << text;
  }
  EXPECT_THAT(syntax.message, HasSubstr("SET code='***'"));
  EXPECT_EQ(client("SELECT idnr, plz, code FROM `0054_kunden` ORDER BY idnr"), "1\t1\tge'heim\\\\42\n2\t2\tx\n");
}

TEST_F(MysqlServer, MissingTableIsToldFromAnEmptyOne) {
  client("CREATE TABLE empty_one (id INT)");
  const Result empty = run(Sql("SELECT id FROM empty_one"));
  EXPECT_EQ(empty.outcome, Outcome::kDone);
  EXPECT_TRUE(empty.rows.empty());
  EXPECT_EQ(empty.columns.size(), 1u);

  const Result missing = db_.run(Sql("SELECT id FROM missing_one"));
  EXPECT_EQ(missing.outcome, Outcome::kFailed);
  EXPECT_EQ(missing.errorCode, 1146u);
  EXPECT_THAT(missing.message, HasSubstr("missing_one"));
  EXPECT_TRUE(missing.rows.empty());

  // A wrong database: selecting it fails, and so does every read after it.
  EXPECT_FALSE(db_.selectDatabase("no_such_database"));
  EXPECT_EQ(db_.errorCode(), 1049u);
  Connection none;
  EXPECT_EQ(none.run(Sql("SELECT 1")).outcome, Outcome::kNotConnected);
}

TEST_F(MysqlServer, ConnectFailuresAreToldWithoutThePassword) {
  Settings wrong = settings();
  wrong.password = "Wr;ong}pw";
  Connection c;
  EXPECT_FALSE(c.connect(wrong));
  EXPECT_FALSE(c.connected());
  EXPECT_EQ(c.errorCode(), 1045u);
  EXPECT_THAT(c.error(), HasSubstr("Access denied"));
  EXPECT_THAT(c.error(), Not(HasSubstr("Wr;ong")));

  Settings closed = settings();
  closed.host = "127.0.0.1:1";  // nobody listens there
  EXPECT_FALSE(c.connect(closed));
  EXPECT_THAT(c.error(), Not(HasSubstr(peer_.password)));

  // Over the server's socket, and the object can be moved with its connection.
  Settings local = settings();
  local.host.clear();
  local.socket = peer_.socket;
  ASSERT_TRUE(c.connect(local)) << c.error();
  Connection moved = std::move(c);
  EXPECT_FALSE(c.connected());
  const Result r = moved.run(Sql("SELECT CURRENT_USER()"));
  ASSERT_TRUE(r.ok()) << r.message;
  EXPECT_THAT(r.rows.at(0).at(0).text(), HasSubstr(peer_.user + "@localhost"));
}

}  // namespace
}  // namespace platform::mysql
