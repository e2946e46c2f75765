// MYSQLAKT against the private MariaDB server: the portal tables before and after runs on the office
// tables of a small dealer, read back with the mariadb client.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tool/portal/portal.h"
#include "tool/portal/sync_run.h"
#include "tool/portal/sync_test_support.h"

namespace tool::portal {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace testing;

const char* const kReads[] = {"Abfrage Modellzaehler", "Abfrage Technik",        "Abfrage Kunde", "Abfrage Modell",
                              "Abfrage Artikel",       "Abfrage Modell-Artikel", "Abfrage Fehler"};

std::vector<std::string> runTrace(std::vector<std::string> between = {}, std::vector<std::string> after = {}) {
  std::vector<std::string> lines(std::begin(kReads), std::end(kReads));
  lines.push_back("Abgleich Technik");
  lines.insert(lines.end(), between.begin(), between.end());
  lines.push_back("Abgleich Artikel");
  lines.push_back("Abgleich Fehler");
  lines.insert(lines.end(), after.begin(), after.end());
  return lines;
}

class MysqlAkt : public SyncTest {
 protected:
  // What the portal holds before the first run.
  void portalBefore() {
    portal(
        "INSERT INTO `0042_kunden` (idnr, code) VALUES (200, '2000'), (300, 'meincode1'), (112233, 'test');"
        "INSERT INTO `0042_technik` (idnr, kdnr, name) VALUES (999, 300, 'weg'), (102, 123, 'bleibt'), "
        "  (103, 200, 'inaktiv');"
        "INSERT INTO `0042_modelle` VALUES ('MP C2000');"
        "INSERT INTO `0042_artikel` VALUES (1, 'A-0', 'alt', 'alt'), (77, 'Z', 'weg', 'weg');"
        "INSERT INTO `0042_ersetzung` (idnr, id, modell) VALUES (1, 1, 'MPC2000'), (2, 77, 'X');"
        "INSERT INTO `0042_fehler` VALUES (12, 'alt');"
        "INSERT INTO `0042_zaehler` (id, modell, zid, bez) VALUES (1, 'OLD', 'z1', 'Alt'), (2, 'NEU', 'z1', 'x'), "
        "  (3, 'NEU', 'z2', 'y');");
  }
};

// The first run: new devices, customers, models, meter names, articles, links and fault codes are
// sent, and what the office no longer has is removed; rows already there and unchanged within the
// window stay as they are.
TEST_F(MysqlAkt, FirstRunSendsWhatIsNewAndRemovesWhatIsGone) {
  dealer();
  portalBefore();
  EXPECT_TRUE(MYSQLAKT(false));

  EXPECT_THAT(traces(), ElementsAre(runTrace()[0], runTrace()[1], runTrace()[2], runTrace()[3], runTrace()[4],
                                    runTrace()[5], runTrace()[6], runTrace()[7], runTrace()[8], runTrace()[9]));
  EXPECT_THAT(results(), IsEmpty());
  // Customer 6000123 of device 101 is 123; class S gives the rights 2, 1, 2; the postal code is the
  // first web code. 200 has no device under contract and goes; 300 keeps its row for its own web
  // code; 112233 is never removed.
  EXPECT_THAT(portal("SELECT * FROM `0042_kunden` ORDER BY idnr"),
              ElementsAre("123\t50667\tKunde Eins\tGmbH\tWeg 1\t50667\tKöln\t2\t1\t2",
                          "300\tmeincode1\tNULL\tNULL\tNULL\tNULL\tNULL\tNULL\tNULL\tNULL",
                          "112233\ttest\tNULL\tNULL\tNULL\tNULL\tNULL\tNULL\tNULL\tNULL"));
  // 101: readings of mode 2, no reading date while TS19 is below 0; 104: mode 1 from the device
  // record; 102 (kind X) is neither sent nor removed; 103 goes with its inactive customer; 999 is
  // not in the office any more.
  EXPECT_THAT(portal("SELECT * FROM `0042_technik` ORDER BY idnr"),
              ElementsAre("101\t123\tMüller\tHauptstr. 1\tKöln\t0221 1\tMPC2000\tSN1\tFax\t2. OG\tV-77\t5000\t700\t3"
                          "\t0\t0\t0\t0\t0\t1.5\t0000-00-00",
                          "102\t123\tbleibt\tNULL\tNULL\tNULL\tNULL\tNULL\tNULL\tNULL\tNULL\tNULL\tNULL\tNULL\tNULL"
                          "\tNULL\tNULL\tNULL\tNULL\tNULL\tNULL",
                          "104\t123\tLager\t\t\t\tMP C200\t\t\t\t\t10\t20\t0\t0\t0\t0\t0\t0\t0.0\t2026-04-01"));
  // MP C200 is found as the beginning of MP C2000; MPC2000 is not.
  EXPECT_THAT(portal("SELECT modell FROM `0042_modelle` ORDER BY modell"), ElementsAre("MP C2000", "MPC2000"));
  // OLD has its z1 row and an old change date: not sent; NEU changed within the window (its z2 row
  // goes, it has no second name); MPC2000 had no z1 row.
  EXPECT_THAT(
      portal("SELECT modell, zid, bez FROM `0042_zaehler` ORDER BY modell, zid"),
      ElementsAre("MPC2000\tz1\tSchwarz", "MPC2000\tz2\tFarbe", "MPC2000\tz3\tScan", "NEU\tz1\tEins", "OLD\tz1\tAlt"));
  // Article 1 unchanged within the window keeps its old texts; 2 is new; 77 is gone. Links: the one
  // there is confirmed (twice), the new one inserted, the one of article 77 removed.
  EXPECT_THAT(portal("SELECT * FROM `0042_artikel` ORDER BY id"), ElementsAre("1\tA-0\talt\talt", "2\tB-2\tTrommel\t"));
  EXPECT_THAT(portal("SELECT id, modell FROM `0042_ersetzung` ORDER BY id"), ElementsAre("1\tMPC2000", "2\tMPC2000"));
  EXPECT_THAT(portal("SELECT * FROM `0042_fehler` ORDER BY idnr"), ElementsAre("12\talt", "701\tPapierstau"));
  // The portal's codes mirrored into sql1000 (123 was not on the portal yet).
  EXPECT_THAT(dump(dat2() + "/dbf/sql1000.dbf", "IDNR,CODE,RM,ZS,VM"),
              ElementsAre("300|meincode1|1||", "200|2000|1|1|1", "112233|test|1|1|1"));
}

// On a Sunday every row is sent again; the new customer's web code is mirrored with rights 1, 1, 1 and
// its rights then stored. An incremental run sends only what changed within the window.
TEST_F(MysqlAkt, SundayRunsAreFullAndOtherDaysSendTheWindow) {
  dealer();
  portalBefore();
  MYSQLAKT(false);
  portal("UPDATE `0042_technik` SET name='alt' WHERE idnr IN (101, 104); UPDATE `0042_kunden` SET name1='alt'");

  setClock("2026-05-10 08:00:00");
  MYSQLAKT(false);
  EXPECT_THAT(portal("SELECT idnr, name FROM `0042_technik` ORDER BY idnr"),
              ElementsAre("101\tMüller", "102\tbleibt", "104\tLager"));
  EXPECT_THAT(portal("SELECT idnr, name1 FROM `0042_kunden` WHERE idnr=123"), ElementsAre("123\tKunde Eins"));
  EXPECT_THAT(portal("SELECT * FROM `0042_artikel` ORDER BY id"),
              ElementsAre("1\tA-1\tToner\tschwarz", "2\tB-2\tTrommel\t"));
  EXPECT_THAT(portal("SELECT * FROM `0042_fehler` ORDER BY idnr"), ElementsAre("12\tToner leer", "701\tPapierstau"));
  EXPECT_THAT(dump(dat2() + "/dbf/sql1000.dbf", "IDNR,CODE,RM,ZS,VM"), ::testing::Contains("123|50667|2|1|2"));
  // The meter names of a model changed long ago are not sent again, not even in a full run.
  EXPECT_THAT(portal("SELECT bez FROM `0042_zaehler` WHERE modell='OLD'"), ElementsAre("Alt"));

  // Wednesday again: device 104 changed yesterday, device 101 and the customer long ago.
  setClock("2026-05-13 08:00:00");
  // The model step follows only the devices sent: MPC2000 of device 101 is not sent again.
  portal(
      "UPDATE `0042_technik` SET name='alt' WHERE idnr IN (101, 104); UPDATE `0042_kunden` SET name1='alt';"
      "DELETE FROM `0042_modelle` WHERE modell='MPC2000'");
  devices({{{"TS03", day(2026, 1, 1)},
            {"TS04", number(101)},
            {"TS05", text("K")},
            {"TS07", number(123)},
            {"TS09", text("M\x81ller")},
            {"TS12", text("MP*C2000")},
            {"TS16", number(1)}},
           {{"TS03", day(2026, 5, 12)},
            {"TS04", number(104)},
            {"TS05", text("K")},
            {"TS07", number(123)},
            {"TS12", text("Neu*modell")},
            {"TS09", text("Lager")}}});
  MYSQLAKT(false);
  EXPECT_THAT(portal("SELECT idnr, name FROM `0042_technik` ORDER BY idnr"), ElementsAre("101\talt", "104\tLager"))
      << "102 left the office";
  EXPECT_THAT(portal("SELECT name1 FROM `0042_kunden` WHERE idnr=123"), ElementsAre("alt"));
  EXPECT_THAT(portal("SELECT modell FROM `0042_modelle` ORDER BY modell"), ElementsAre("MP C2000", "NEUMODELL"));

  // The user's request "10" is a full run on any day.
  MYSQLAKT(true);
  EXPECT_THAT(portal("SELECT idnr, name FROM `0042_technik` ORDER BY idnr"), ElementsAre("101\tMüller", "104\tLager"));
  EXPECT_THAT(portal("SELECT name1 FROM `0042_kunden` WHERE idnr=123"), ElementsAre("Kunde Eins"));
}

TEST(CustomerMapping, NumbersBetweenSixAndSevenMillion) {
  EXPECT_EQ(mappedCustomer(6000001), 1);
  EXPECT_EQ(mappedCustomer(6999999), 999999);
  EXPECT_EQ(mappedCustomer(6000000), 6000000);
  EXPECT_EQ(mappedCustomer(7000000), 7000000);
  EXPECT_EQ(mappedCustomer(123), 123);
  EXPECT_TRUE(foundText({"MP C2000  "}, "MP C200"));
  EXPECT_FALSE(foundText({"MP C2000  "}, "MPC2000"));
  EXPECT_TRUE(foundText({"X"}, ""));
  EXPECT_FALSE(foundText({}, ""));
}

// Installations 0054 and 0082 take the customer from TS08; 0054 keeps only devices under contract on
// the portal, and a device without one does not send its customer.
TEST_F(MysqlAkt, InstallationsWithTheirOwnRules) {
  struct Case {
    const char* id;
    std::vector<std::string> devices;
    std::vector<std::string> customers;
  };
  const Case cases[] = {
      {"0054", {"1\t1"}, {"1\tEins"}},
      {"0082", {"1\t1", "2\t1"}, {"1\tEins"}},
      {"0042", {"1\t5", "2\t5"}, {"5\tFuenf"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const std::string t = std::string("`") + c.id + "_";
    if (std::string(c.id) != "0042") portal(portalTables(c.id));
    portal("INSERT INTO " + t + "technik` (idnr, kdnr) VALUES (2, 1)");
    connectTo(peer_.hostSetting(), c.id);
    devices({{{"TS04", number(1)},
              {"TS05", text("K")},
              {"TS07", number(5)},
              {"TS08", number(6000001)},
              {"TS16", number(1)}},
             {{"TS04", number(2)}, {"TS05", text("K")}, {"TS07", number(5)}, {"TS08", number(6000001)}}});
    customers({{{"KS04", number(1)}, {"KS07", text("Eins")}}, {{"KS04", number(5)}, {"KS07", text("Fuenf")}}});
    meterDefinitions({});
    readings({});
    MYSQLAKT(false);
    EXPECT_EQ(portal("SELECT idnr, kdnr FROM " + t + "technik` ORDER BY idnr"), c.devices);
    EXPECT_EQ(portal("SELECT idnr, name1 FROM " + t + "kunden` ORDER BY idnr"), c.customers);
  }
}

// What cannot be done is traced and passed over: no connection changes nothing; a failed statement is
// traced with its values but never with a web code; a failed model insert goes to the result log; a
// portal table that cannot be read counts as empty, so nothing of it is deleted.
TEST_F(MysqlAkt, FailuresAreTracedAndNothingIsLostByThem) {
  dealer();
  portalBefore();
  for (const std::string& host : std::vector<std::string>{"", "127.0.0.1:1"}) {
    SCOPED_TRACE(host);
    connectTo(host);
    clearLogs();
    EXPECT_TRUE(MYSQLAKT(true));
    EXPECT_THAT(traces(), ElementsAre("Fehler Abfrage MySql Server"));
  }
  // An installation id that cannot name a portal table: nothing to do, as without one.
  for (const char* id : {"42", "00420", "0O42"}) {
    SCOPED_TRACE(id);
    connectTo(peer_.hostSetting(), id);
    clearLogs();
    EXPECT_TRUE(MYSQLAKT(true));
    EXPECT_THAT(traces(), IsEmpty());
  }
  EXPECT_THAT(portal("SELECT COUNT(*) FROM `0042_technik`"), ElementsAre("3"));

  connectTo(peer_.hostSetting());
  clearLogs();
  portal(
      "DROP TABLE `0042_modelle`; DROP TABLE `0042_ersetzung`;"
      "ALTER TABLE `0042_kunden` ADD CONSTRAINT kurz CHECK (CHAR_LENGTH(code) <> 5)");
  MYSQLAKT(false);
  // Without the models read, MP C200 is new as well.
  EXPECT_THAT(results(), ElementsAre("INSERT INTO `0042_modelle` (modell) VALUES ('MPC2000')",
                                     "INSERT INTO `0042_modelle` (modell) VALUES ('MP C200')"));
  const std::vector<std::string> trace = traces();
  EXPECT_THAT(trace, ::testing::Contains("INSERT INTO `0042_kunden` (idnr, code) VALUES (123, '***')"));
  EXPECT_THAT(trace, ::testing::Contains("INSERT INTO `0042_ersetzung` (id, modell) VALUES (2, 'MPC2000')"));
  for (const std::string& line : trace) EXPECT_EQ(line.find("50667"), std::string::npos) << line;
  EXPECT_THAT(portal("SELECT idnr FROM `0042_kunden` ORDER BY idnr"), ElementsAre("300", "112233"));
}

// Without the office's device table every portal device would look gone and every customer inactive:
// the run sends and deletes none of them.
TEST_F(MysqlAkt, MissingOfficeTablesDeleteNothing) {
  dealer();
  portalBefore();
  std::filesystem::remove(daten() + "/ts1000.dbf");
  std::filesystem::remove(daten() + "/la1000.dbf");
  MYSQLAKT(true);
  EXPECT_THAT(traces(), ElementsAre(runTrace()[0], runTrace()[1], runTrace()[2], runTrace()[3], runTrace()[4],
                                    runTrace()[5], runTrace()[6], "ERROR DBFOPEN MYSQLAKT", "Abgleich Artikel",
                                    "ERROR DBFOPEN MYSQLAKT", "Abgleich Fehler"));
  EXPECT_THAT(portal("SELECT idnr FROM `0042_technik` ORDER BY idnr"), ElementsAre("102", "103", "999"));
  EXPECT_THAT(portal("SELECT idnr FROM `0042_kunden` ORDER BY idnr"), ElementsAre("200", "300", "112233"));
  EXPECT_THAT(portal("SELECT id FROM `0042_artikel` ORDER BY id"), ElementsAre("1", "77"));
  EXPECT_THAT(portal("SELECT idnr FROM `0042_fehler` ORDER BY idnr"), ElementsAre("12", "701"));
}

}  // namespace
}  // namespace tool::portal
