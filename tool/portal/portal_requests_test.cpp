// SETIPNR, PLZ2CODE and TS2WEB against the private MariaDB server, read back with the mariadb client.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "tool/portal/portal.h"
#include "tool/portal/sync_test_support.h"

namespace tool::portal {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using namespace testing;

class Requests : public SyncTest {
 protected:
  void SetUp() override {
    SyncTest::SetUp();
    if (IsSkipped()) return;
    portal(
        "CREATE TABLE `0000_info` (idnr VARCHAR(4), ipnr VARCHAR(15), date DATE, time VARCHAR(8));"
        "INSERT INTO `0000_info` (idnr) VALUES ('0042'), ('0043');"
        "INSERT INTO `0042_kunden` (idnr, code, plz) VALUES (123, 'geheim99', '50667'), (124, 'anders77', '1');"
        "INSERT INTO `0042_technik` (idnr, kdnr, name) VALUES (101, 1, 'alt'), (104, 1, 'alt')");
  }
  void address(const std::string& addr, const std::string& host = "") {
    connectTo(host.empty() ? peer_.hostSetting() : host, "0042", "ADDR=" + addr + "\r\n");
  }
};

TEST_F(Requests, AddressIsReportedInTheInstallationsRow) {
  address("93.184.216.34");
  SETIPNR();
  EXPECT_THAT(portal("SELECT * FROM `0000_info` ORDER BY idnr"),
              ElementsAre("0042\t93.184.216.34\t2026-05-06\t10:00:00", "0043\tNULL\tNULL\tNULL"));
  EXPECT_THAT(traces(), IsEmpty());

  // No address yet: the trace says so and nothing is sent.
  address("");
  SETIPNR();
  EXPECT_THAT(traces(), ElementsAre("Fehler Idnr 0042 Ip "));

  clearLogs();
  address("1.2.3.4", "127.0.0.1:1");
  SETIPNR();
  EXPECT_THAT(traces(), ElementsAre("Fehler Vesparin MySql Server"));

  // A statement the server refuses is traced with its values.
  clearLogs();
  portal("DROP TABLE `0000_info`");
  address("1.2.3.4");
  SETIPNR();
  EXPECT_THAT(traces(), ElementsAre("UPDATE `0000_info` SET ipnr='1.2.3.4', `date`='2026-05-06', "
                                    "`time`='10:00:00' WHERE idnr='0042'"));
}

TEST_F(Requests, WebCodeBackToThePostalCode) {
  struct Case {
    std::vector<std::string> lines;
    bool set;
  };
  const Case cases[] = {
      {{"01", "123"}, false},                  // too few lines: nothing sent
      {{"01", "999", "50667"}, false},         // a customer the portal does not have
      {{"01", "123 OR 1=1", "0"}, false},      // not a plain number: never sent
      {{"01", "124", ""}, false},              // an empty code would open the login
      {{"01", " 123 ", "  50667 "}, true},     // trimmed
      {{"01", "123", "50667", "more"}, true},  // same values again: the row still counts
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.lines));
    EXPECT_EQ(PLZ2CODE(c.lines), c.set);
  }
  EXPECT_THAT(portal("SELECT idnr, code, plz FROM `0042_kunden` ORDER BY idnr"),
              ElementsAre("123\t50667\t50667", "124\tanders77\t1"));
  // The refused number is traced, and the code never shows.
  const std::vector<std::string> trace = traces();
  ASSERT_EQ(trace.size(), 1u);
  EXPECT_THAT(trace[0], HasSubstr("code='***'"));

  // A portal without the installation's table: the statement is traced without the code.
  clearLogs();
  connectTo(peer_.hostSetting(), "0043");
  EXPECT_FALSE(PLZ2CODE({"01", "123", "4711"}));
  EXPECT_THAT(traces(), ElementsAre("UPDATE `0043_kunden` SET plz='4711', code='***' WHERE idnr=123"));

  // A database that cannot be selected, or no connection: false.
  clearLogs();
  setIni("[INTERNET]\r\nHOST=" + peer_.hostSetting() + "\r\nUSER=" + peer_.user + "\r\nCODE=" + peer_.password +
         "\r\nDATA=keine_solche\r\n");
  EXPECT_FALSE(PLZ2CODE({"01", "123", "4711"}));
  connectTo("127.0.0.1:1");
  EXPECT_FALSE(PLZ2CODE({"01", "123", "4711"}));
  EXPECT_THAT(portal("SELECT code FROM `0042_kunden` WHERE idnr=123"), ElementsAre("50667"));
  EXPECT_THAT(traces(), IsEmpty());
}

TEST_F(Requests, OneDeviceIsSentAtOnceWithItsCustomerAsStored) {
  dealer();
  // Record 1 is device 101 of customer 6000123; the synchronisation would send 123.
  EXPECT_TRUE(TS2WEB("1"));
  EXPECT_THAT(
      portal("SELECT * FROM `0042_technik` WHERE idnr=101"),
      ElementsAre("101\t6000123\tM\xC3\xBCller\tHauptstr. 1\tK\xC3\xB6ln\t0221 1\tMPC2000\tSN1\tFax\t2. OG\tV-77"
                  "\t5000\t700\t3\t0\t0\t0\t0\t0\t1.5\t0000-00-00"));
  // A record beyond the end, one that is no number, a device the portal does not have (record 3 is
  // device 103): false, nothing sent.
  EXPECT_FALSE(TS2WEB("5"));
  EXPECT_FALSE(TS2WEB("x"));
  EXPECT_FALSE(TS2WEB("3"));
  EXPECT_THAT(traces(), IsEmpty());
  EXPECT_THAT(results(), IsEmpty());

  // Installation 0054 takes TS08 (0 here); with [SYSTEM] TEST 2 the statement is traced.
  portal(portalTables("0054") + "INSERT INTO `0054_technik` (idnr) VALUES (104)");
  connectTo(peer_.hostSetting(), "0054");
  setIni("TEST=2\r\n[INTERNET]\r\nHOST=" + peer_.hostSetting() + "\r\nUSER=" + peer_.user +
             "\r\nCODE=" + peer_.password + "\r\nDATA=" + database_->name() + "\r\n",
         "0054");
  EXPECT_TRUE(TS2WEB("4"));
  EXPECT_THAT(portal("SELECT idnr, kdnr, name, z1 FROM `0054_technik`"), ElementsAre("104\t0\tLager\t10"));
  const std::vector<std::string> trace = traces();
  ASSERT_EQ(trace.size(), 1u);
  EXPECT_THAT(trace[0], HasSubstr("MYSQL -> UPDATE `0054_technik` SET kdnr=0, name='Lager'"));

  // A statement the server refuses goes to the result log.
  clearLogs();
  connectTo(peer_.hostSetting(), "0043");
  EXPECT_FALSE(TS2WEB("1"));
  const std::vector<std::string> result = results();
  ASSERT_EQ(result.size(), 1u);
  EXPECT_THAT(result[0], HasSubstr("UPDATE `0043_technik` SET kdnr=6000123, name='M\x81ller'"));

  // Without the readings no row is sent: zeros would replace the portal's readings.
  clearLogs();
  connectTo(peer_.hostSetting());
  portal("UPDATE `0042_technik` SET name='alt'");
  workAreas().closeAll();
  std::filesystem::remove(daten() + "/az1000.dbf");
  EXPECT_FALSE(TS2WEB("1"));
  EXPECT_THAT(traces(), ElementsAre("ERROR DBFOPEN TS2WEB"));
  EXPECT_THAT(portal("SELECT name FROM `0042_technik` WHERE idnr=101"), ElementsAre("alt"));
}

}  // namespace
}  // namespace tool::portal
