// TAMUXIS against the private MariaDB server behind the driver name "SQL Server".
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tool/partners/partners.h"
#include "tool/partners/partners_test_support.h"

namespace tool::partners {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace testing;

// Keeps only trace lines beginning with "SQL ", which are the traced statements and their errors.
std::vector<std::string> sqlLines(const std::vector<std::string>& traces) {
  std::vector<std::string> out;
  for (const std::string& t : traces) {
    if (t.starts_with("SQL ")) out.push_back(t);
  }
  return out;
}

class DeviceExportTest : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    // A skipped or failed base setup leaves nothing to prepare.
    if (IsSkipped() || HasFatalFailure()) return;
    // Technik already holds device 2 with an idata value. The run must update that row without an
    // INSERT and without clearing idata.
    client(deviceTablesSql("CHARACTER SET utf8mb4") +
           ";INSERT INTO Technik (idnr, modell, idata) VALUES (2, 'alt', '2020-01-02')");
    // There are three devices: device 1 has a found contract and both dates, device 2 has a
    // missing contract and no dates, and device 3 sits at location 1000000.
    officeTable("ts1000", exportedDeviceFields(),
                {{{"TS04", number(1)},
                  {"TS07", number(1000001)},
                  {"TS08", number(1000005)},
                  {"TS12", text("MP C3004")},
                  {"TS13", text("SN-1")},
                  {"TS14", text("Info")},
                  {"TS15", text("2. OG")},
                  {"TS16", number(10)},
                  {"TS19", number(1500)},
                  {"TS23", number(12000)},
                  {"TS24", day(2026, 4, 1)},
                  {"TS63", day(2026, 5, 1)}},
                 // A contract number without its contract, no dates: the stored idata stays.
                 {{"TS04", number(2)},
                  {"TS07", number(1000001)},
                  {"TS08", number(1000005)},
                  {"TS12", text("Ger\x84t 'A'")},
                  {"TS16", number(99)},
                  {"TS31", text("WV-2")}},
                 // At a location number of 1000000: no location statements.
                 {{"TS04", number(3)}, {"TS08", number(1000000)}}});
    // Contract 10 has a start date but no end date, so bis stays NULL. betrag is stored with two
    // decimals.
    officeTable("tv1000", contractFields(),
                {{{"TV04", number(10)},
                  {"TV05", text("V-10")},
                  {"TV13", day(2026, 1, 1)},
                  {"TV15", number(49.9, 2)},
                  {"TV17", number(1)}}},
                {{"tv1001", "TV04"}});
    // Location 1000000 exists in KS1000 but fails the > 1000000 check. Location 1000005 carries a
    // quote, an ampersand and non-ASCII bytes to test quoting and text conversion.
    officeTable("ks1000", locationFields(),
                {{{"KS04", number(1000000)}, {"KS07", text("Lager")}},
                 {{"KS04", number(1000005)},
                  {"KS06", text("z.Hd. Frau Lang")},
                  {"KS07", text("O'Brien & M\x81ller")},
                  {"KS09", text("Hauptstr. 1")},
                  {"KS10", text("D")},
                  {"KS11", text("01234")},
                  {"KS12", text("K\x94ln")}}},
                {{"ks1005", "KS04"}});
  }

  // `system`: further [SYSTEM] keys.
  void settings(const std::string& system = "", const std::string& password = "") {
    setIni(system + serverSettings("TAMUXIS", password));
  }
  // Returns Technik as tab-separated lines ordered by idnr, with NULL for columns that were never
  // set.
  std::string technik() const {
    return client(
        "SELECT idnr, idre, idli, modell, nummer, standort, info, izahl, idata, kzahl, kdate, vertrag, von, bis, "
        "betrag, service FROM Technik ORDER BY idnr");
  }
};

TEST_F(DeviceExportTest, DevicesAndLocationsAreMirrored) {
  settings();
  EXPECT_TRUE(TAMUXIS());
  // Device 2 keeps its stored idata and has a NULL kdate. Device 3 gets empty texts and zero
  // numbers.
  EXPECT_EQ(technik(),
            "1\t1000001\t1000005\tMP C3004\tSN-1\t2. OG\tInfo\t12000\t2026-04-01\t1500\t2026-05-01\tV-10\t2026-01-01\t"
            "NULL\t49.90\t1\n"
            "2\t1000001\t1000005\tGer\xC3\xA4t 'A'\t\t\t\t0\t2020-01-02\t0\tNULL\tWV-2\tNULL\tNULL\tNULL\tNULL\n"
            "3\t0\t1000000\t\t\t\t\t0\tNULL\t0\tNULL\t\tNULL\tNULL\tNULL\tNULL\n");
  EXPECT_EQ(client("SELECT * FROM Standort"),
            "1000005\tO'Brien & M\xC3\xBCller\t\tz.Hd. Frau Lang\tHauptstr. 1\tD\t01234\tK\xC3\xB6ln\n");
  // The location's second device inserts it again, which fails and is traced; its update still runs.
  const auto sql = sqlLines(traces());
  // Without a TEST key, only the failing statement is traced, followed by its SQLSTATE line.
  ASSERT_EQ(sql.size(), 2u) << ::testing::PrintToString(traces());
  EXPECT_EQ(sql[0], "SQL -> INSERT INTO Standort (kdnr) VALUES (1000005)");
  EXPECT_THAT(sql[1], HasSubstr("SQL <- 23000 - "));
  EXPECT_THAT(sql[1], HasSubstr("Duplicate entry"));
  EXPECT_EQ(traces().front(), "TAMUXIS START");
  EXPECT_EQ(traces().back(), "TAMUXIS STOP");

  // The next run finds every key: updates only, nothing fails; a change in the office reaches the row.
  clearLogs();
  // Changing modell in the database shows that the second run overwrites rows with the office
  // data.
  client("UPDATE Technik SET modell='x' WHERE idnr=1");
  // TEST=2 traces every statement, so the text of the UPDATE that was sent can be checked.
  settings("TEST=2\r\n");
  EXPECT_TRUE(TAMUXIS());
  EXPECT_EQ(client("SELECT modell FROM Technik WHERE idnr=1"), "MP C3004\n");
  EXPECT_THAT(traces(), Not(Contains(HasSubstr("SQL <-"))));
  // The expected text doubles the quotes and leaves out idata, kdate, von, bis, betrag and service
  // for device 2.
  EXPECT_THAT(traces(), Contains("SQL -> UPDATE Technik SET idre=1000001, idli=1000005, modell='Ger\x84t ''A''', "
                                 "nummer='', standort='', info='', izahl=0, kzahl=0, vertrag='WV-2' WHERE idnr=2"));
}

TEST_F(DeviceExportTest, FailuresAreTracedAndNothingIsSentWithoutTheTables) {
  // A wrong password: every statement fails, is traced, and no password reaches the log.
  settings("", "Wr;ong}pw{");
  EXPECT_TRUE(TAMUXIS());
  const auto sql = sqlLines(traces());
  EXPECT_THAT(sql, Contains(HasSubstr("SQL <- 28000 - ")));
  // The connection error is traced with the password masked as "***".
  EXPECT_THAT(sql, Contains(HasSubstr("Pwd=***")));
  // After the failed connect, later statements report "not connected".
  EXPECT_THAT(sql, Contains("SQL <- 08003 - not connected"));
  for (const std::string& line : traces()) {
    EXPECT_THAT(line, Not(HasSubstr("ong}pw")));
    EXPECT_THAT(line, Not(HasSubstr(peer_.password)));
  }
  // Nothing reached Technik, so only the row from SetUp remains.
  EXPECT_EQ(client("SELECT COUNT(*) FROM Technik"), "1\n");

  // Without KS1000 the key queries run and nothing is sent.
  clearLogs();
  // With KS1000 removed, the table check fails. The key queries still run because they come before
  // that check.
  std::filesystem::remove(daten() + "/ks1000.dbf");
  settings("TEST=2\r\n");
  EXPECT_TRUE(TAMUXIS());
  // At TEST=2 the two key queries are traced before START, and no statement follows them.
  EXPECT_THAT(traces(), ElementsAre("SQL -> SELECT idnr FROM Technik", "SQL -> SELECT kdnr FROM Standort",
                                    "TAMUXIS START", "TAMUXIS STOP"));
  EXPECT_EQ(client("SELECT COUNT(*) FROM Technik"), "1\n");
}

}  // namespace
}  // namespace tool::partners
