// The portal of the synchronisation tests: the installation's tables in a scratch database of the
// private MariaDB server, the settings that reach it, and the office tables of a small dealer. For
// tests only.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tests/support/mariadb_peer.h"
#include "tool/portal/portal_test_support.h"

namespace tool::portal::testing {

// The portal's tables of one installation as the portal defines them.
inline std::string portalTables(const std::string& id) {
  // The prefix opens the backtick quote and ends in an underscore, and each name below closes the
  // quote, so for id "0042" the first table is `0042_kunden`.
  const std::string t = "`" + id + "_";
  // The seven statements form one string, each ending in a semicolon, so whatever runs it must
  // accept several statements at once; SetUp passes it to portal().
  return "CREATE TABLE " + t +
         "kunden` (idnr INT PRIMARY KEY, code VARCHAR(50), name1 VARCHAR(40), name2 VARCHAR(40), "
         "strasse VARCHAR(40), plz VARCHAR(10), ort VARCHAR(40), rm INT, zs INT, vm INT) CHARACTER SET utf8mb4;"
         "CREATE TABLE " +
         t +
         "technik` (idnr INT PRIMARY KEY, kdnr INT, name VARCHAR(40), anschrift VARCHAR(40), ort VARCHAR(40), "
         "telefon VARCHAR(30), modell VARCHAR(30), nummer VARCHAR(30), zubehoer VARCHAR(40), standort VARCHAR(40), "
         "vertrag VARCHAR(20), z1 INT, z2 INT, z3 INT, z4 INT, z5 INT, z6 INT, z7 INT, z8 INT, z9 DECIMAL(12,1), "
         "ldat DATE) CHARACTER SET utf8mb4;"
         "CREATE TABLE " +
         t +
         "modelle` (modell VARCHAR(30) PRIMARY KEY) CHARACTER SET utf8mb4;"
         "CREATE TABLE " +
         t +
         "artikel` (id INT PRIMARY KEY, artnr VARCHAR(20), kt VARCHAR(50), lt VARCHAR(50)) CHARACTER SET utf8mb4;"
         "CREATE TABLE " +
         t +
         "ersetzung` (idnr INT AUTO_INCREMENT PRIMARY KEY, id INT, modell VARCHAR(30)) CHARACTER SET utf8mb4;"
         "CREATE TABLE " +
         t +
         "fehler` (idnr INT PRIMARY KEY, name VARCHAR(50)) CHARACTER SET utf8mb4;"
         "CREATE TABLE " +
         t +
         "zaehler` (id INT AUTO_INCREMENT PRIMARY KEY, modell VARCHAR(30), zid VARCHAR(2), bez VARCHAR(30)) "
         "CHARACTER SET utf8mb4;";
}

// Each test gets a found MariaDB server, a scratch database on it holding installation 0042's
// portal tables, and a korvan.ini that points at that database; the helpers then write the office
// tables the synchronisation reads.
class SyncTest : public PortalTest {
 protected:
  void SetUp() override {
    // The peer comes first: the scratch database, portal() and connectTo() all use its host, user
    // or password.
    peer_ = tests::support::MariaDb::find();
    // Both checks come before any database is made; python3's dbf module is what writes and reads
    // the office tables.
    KORVAN_NEED_PEER(peer_.missing);
    KORVAN_NEED_PEER(tests::support::missingPython("dbf"));
    // database_ is an optional so that it can be built here, once the peer is known, rather than
    // when the fixture is constructed.
    database_.emplace(peer_, "korvan_portal");
    // The default id "0042" of connectTo matches the prefix of these tables.
    portal(portalTables("0042"));
    connectTo(peer_.hostSetting());
  }

  // The customers (KS1000) as the synchronisation reads them.
  void customers(const std::vector<Row>& rows) {
    // Each field is an xBase type and width (D8 a date, N7 a seven-digit number, C30 thirty
    // characters); the pair after the rows ties ks1001 to KS04.
    officeTable("ks1000",
                fieldsOf({{"KS03", "D8"},
                          {"KS04", "N7"},
                          {"KS07", "C30"},
                          {"KS08", "C30"},
                          {"KS09", "C30"},
                          {"KS11", "C10"},
                          {"KS12", "C30"},
                          {"KS30", "C2"}}),
                rows, {{"ks1001", "KS04"}});
  }

  // korvan.ini with the portal's settings (the host given) and `more`.
  void connectTo(const std::string& host, const std::string& id = "0042", const std::string& more = "") {
    // Each line ends in CRLF, and `more` is appended unchanged after DATA, so it must bring its
    // own line ends and any section header. DATA names the scratch database, not a real one.
    setIni("[INTERNET]\r\nHOST=" + host + "\r\nUSER=" + peer_.user + "\r\nCODE=" + peer_.password +
               "\r\nDATA=" + database_->name() + "\r\n" + more,
           id);
  }

  // SQL on the portal through the mariadb client (UTF-8); its rows, tab-separated.
  std::vector<std::string> portal(const std::string& sql) const {
    return tests::support::splitLines(database_->client(sql));
  }

  // The office tables of a small dealer: see the test that uses them.
  void dealer() {
    // Device 101 fills every field, with an asterisk and a trailing blank in TS12; 102 and 103
    // carry only TS04, TS05 and TS07. The TS07 values 123 and 200 match the customers' KS04 below,
    // while 6000123 matches none.
    devices({
        {{"TS03", day(2026, 1, 1)},
         {"TS04", number(101)},
         {"TS05", text("K")},
         {"TS07", number(6000123)},
         {"TS09", text("M\x81ller")},
         {"TS10", text("Hauptstr. 1")},
         {"TS11", text("K\x94ln")},
         {"TS12", text("MP*C2000 ")},
         {"TS13", text("SN1")},
         {"TS14", text("Fax")},
         {"TS15", text("2. OG")},
         {"TS16", number(5)},
         {"TS17", text("0221 1")},
         {"TS19", number(-1)},
         {"TS21", number(40)},
         {"TS31", text("V-77")},
         {"TS63", day(2026, 4, 30)}},
        {{"TS04", number(102)}, {"TS05", text("X")}, {"TS07", number(123)}},
        {{"TS04", number(103)}, {"TS05", text("f")}, {"TS07", number(200)}},
        {{"TS03", day(2026, 1, 1)},
         {"TS04", number(104)},
         {"TS05", text("c")},
         {"TS07", number(123)},
         {"TS09", text("Lager")},
         {"TS12", text("MP C200")},
         {"TS19", number(10)},
         {"TS21", number(20)},
         {"TS63", day(2026, 4, 1)}},
    });
    // Customer 123 has every field and class "S" in KS30; customer 200 has only a name, so its
    // other fields stay empty.
    customers({{{"KS03", day(2026, 1, 1)},
                {"KS04", number(123)},
                {"KS07", text("Kunde Eins")},
                {"KS08", text("GmbH")},
                {"KS09", text("Weg 1")},
                {"KS11", text("50667")},
                {"KS12", text("K\x94ln")},
                {"KS30", text("S")}},
               {{"KS04", number(200)}, {"KS07", text("Zwei")}}});
    // "MPC2000" lacks the asterisk and blank of device 101's "MP*C2000 ", "OLD" shares its date,
    // and "NEU*" is the only definition dated 2026.
    meterDefinitions({
        {{"BZ03", day(2020, 1, 1)},
         {"BZ04", text("MPC2000")},
         {"BZ11", text("Schwarz")},
         {"BZ12", text("Farbe")},
         {"BZ13", text("Scan")}},
        {{"BZ03", day(2020, 1, 1)}, {"BZ04", text("OLD")}, {"BZ11", text("Alt")}},
        {{"BZ03", day(2026, 5, 5)}, {"BZ04", text("NEU*")}, {"BZ11", text("Eins")}},
    });
    // One reading for device 101, on the day of its TS63; AZ19 carries one decimal, like the
    // portal's DECIMAL(12,1) column z9.
    readings({{{"AZ04", number(101)},
               {"AZ05", text("t")},
               {"AZ06", day(2026, 4, 30)},
               {"AZ11", number(5000)},
               {"AZ12", number(700)},
               {"AZ13", number(3)},
               {"AZ19", number(1.5, 1)}}});
    // Article 2 has no date and no LA07; the index la1004 is keyed on LA04.
    officeTable("la1000", fieldsOf({{"LA03", "D8"}, {"LA04", "N7"}, {"LA05", "C20"}, {"LA06", "C40"}, {"LA07", "C40"}}),
                {{{"LA03", day(2020, 1, 1)},
                  {"LA04", number(1)},
                  {"LA05", text("A-1")},
                  {"LA06", text("Toner")},
                  {"LA07", text("schwarz")}},
                 {{"LA04", number(2)}, {"LA05", text("B-2")}, {"LA06", text("Trommel")}}},
                {{"la1004", "LA04"}});
    // Article 1 is listed twice for the same model, once in lower case, and article 2 shares that
    // model.
    officeTable("it1000", fieldsOf({{"IT04", "N7"}, {"IT05", "C20"}}),
                {{{"IT04", number(1)}, {"IT05", text("MPC2000")}},
                 {{"IT04", number(2)}, {"IT05", text("MPC2000")}},
                 {{"IT04", number(3)}, {"IT05", text("X")}},
                 {{"IT04", number(1)}, {"IT05", text("mpc2000")}}});
    // Three rows have RF04 "F" and one has "X"; only the last row has a date, and rf1001 is keyed
    // on RF05.
    officeTable("rf1000", fieldsOf({{"RF03", "D8"}, {"RF04", "C1"}, {"RF05", "C5"}, {"RF06", "C40"}}),
                {{{"RF04", text("F")}, {"RF05", text("701")}, {"RF06", text("Papierstau")}},
                 {{"RF04", text("F")}, {"RF05", text("702")}, {"RF06", text("zu hoch")}},
                 {{"RF04", text("X")}, {"RF05", text("5")}, {"RF06", text("kein Fehler")}},
                 {{"RF03", day(2020, 1, 1)}, {"RF04", text("F")}, {"RF05", text("12")}, {"RF06", text("Toner leer")}}},
                {{"rf1001", "RF05"}});
    // Customer 300's web code in sql1000, with only RM given.
    helperTables({{{"IDNR", number(300)}, {"CODE", text("meincode1")}, {"RM", number(1)}}});
  }

  // Holds the server found in SetUp; its `missing` is checked there before anything else is done
  // with it.
  tests::support::MariaDb peer_;
  // Empty until SetUp emplaces it, while portal() and connectTo() dereference it, so both may only
  // be called after that step.
  std::optional<tests::support::ScratchDatabase> database_;
};

}  // namespace tool::portal::testing
