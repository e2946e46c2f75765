// The real telmic program: its start makes the helper tables, job "008" fetches the portal messages,
// job "010" reports the address, and the user requests "01", "04" and "11" reach the portal and the
// users' notice files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "tool/portal/sync_test_support.h"

namespace tool::portal {
namespace {

using ::testing::ElementsAre;
using namespace testing;

// Runs jobs 008, 010 and 011 one after another on one installation, so each step depends on what
// the earlier ones left in the portal and in the tables.
TEST_F(SyncTest, PortalJobsAndRequestsOfTheRealProgram) {
  dealer();
  // The open work areas are closed first so the helper tables can be deleted; job 008 must then
  // create SQL1000 and its CDX again.
  workAreas().closeAll();
  std::filesystem::remove(dat2() + "/dbf/sql1000.dbf");
  std::filesystem::remove(dat2() + "/dbf/sql1000.cdx");
  std::filesystem::remove(dat2() + "/dbf/sql2000.dbf");
  tests::support::writeFile(dat2() + "/dbf/wks1000.dbf", "");
  std::filesystem::create_directories(daten());
  // ADDR is what job 010 reports; with INFO=7, job 008 traces user 7 as an error and the notice
  // goes to user 000's file.
  connectTo(peer_.hostSetting(), "0042", "ADDR=10.0.0.1\r\nINFO=7\r\n");
  portal(
      "CREATE TABLE `0042_export` (id INT PRIMARY KEY, idnr INT, typ VARCHAR(1), datum VARCHAR(10), "
      "zeit VARCHAR(8), bearbeiter VARCHAR(40), memo TEXT) CHARACTER SET utf8mb4;"
      "CREATE TABLE `0000_info` (idnr VARCHAR(4), ipnr VARCHAR(15), date DATE, time VARCHAR(8));"
      "INSERT INTO `0000_info` (idnr) VALUES ('0042');"
      "INSERT INTO `0042_export` VALUES (1, 123, 'A', '06.05.2026', '09:00', 'web', 'Bitte Toner');"
      "INSERT INTO `0042_kunden` (idnr, code) VALUES (123, 'geheim99');"
      "INSERT INTO `0042_technik` (idnr) VALUES (101)");

  EXPECT_EQ(inst.run({"008"}), 0);
  EXPECT_TRUE(std::filesystem::exists(dat2() + "/dbf/SQL1000.DBF"));
  EXPECT_TRUE(std::filesystem::exists(dat2() + "/dbf/SQL1000.CDX"));
  EXPECT_THAT(dump(daten() + "/IT2000.DBF", "ID,IDNR,MEMO"), ElementsAre("1|123|Bitte Toner"));
  EXPECT_EQ(tests::support::readFile(inst.dat1() + "/INDEX/XX1000.NTX"),
            "\r\nAchtung Internetauftraege bitte einlesen! \r\n");
  EXPECT_EQ(inst.run({"010"}), 0);
  EXPECT_THAT(portal("SELECT ipnr FROM `0000_info`"), ElementsAre("10.0.0.1"));

  // A second message waits on the portal; the IDs read back later show that job 011 fetches it.
  portal("INSERT INTO `0042_export` VALUES (2, 124, 'A', '06.05.2026', '09:30', 'web', 'Noch mehr')");
  // These are the three request files of user 007: 01 sets customer 123's code to 50667, 04 sends
  // device record 1, and 11 fetches the messages.
  tests::support::writeFile(inst.data() + "/tmp/007A.JOB", "01\r\n123\r\n50667\r\n");
  tests::support::writeFile(inst.data() + "/tmp/007B.JOB", "04\r\n1\r\n");
  tests::support::writeFile(inst.data() + "/tmp/007C.JOB", "11\r\n");
  EXPECT_EQ(inst.run({"011"}), 0);
  EXPECT_THAT(portal("SELECT code, plz FROM `0042_kunden`"), ElementsAre("50667\t50667"));
  // The device row carries the customer number as the office stores it, 6000123, and the name in
  // UTF-8.
  EXPECT_THAT(portal("SELECT kdnr, name FROM `0042_technik`"), ElementsAre("6000123\tM\xC3\xBCller"));
  EXPECT_THAT(dump(daten() + "/IT2000.DBF", "ID"), ElementsAre("1", "2"));
  // Each request that reports text appends to user 007's notice file, in request order.
  EXPECT_EQ(tests::support::readFile(inst.dat1() + "/INDEX/XX1007.NTX"),
            "\r\nPassword Kunde 123 wurde auf PLZ gesetzt.\r\n"
            "\r\nTechnikdaten wurden im Internet aktualisiert.\r\n");
  EXPECT_THAT(inst.trace(),
              ElementsAre("008 Abfrage Internetmeldung ", "008 Message User 7 Error", "008 Auftrag 008 ohne Fehler",
                          "010 Auftrag 010 ohne Fehler", "011 Job User 007",
                          "011 User 007 Password Kunde 123 wurde auf PLZ gesetzt.", "011 Job User 007",
                          "011 User 007 Technikdaten wurden im Internet aktualisiert.", "011 Job User 007",
                          "011 Abfrage Internetmeldung ", "011 Message User 7 Error", "011 User 007 ",
                          "011 Auftrag 011 ohne Fehler"));
  // Each message is logged once across both jobs, because message 1 is not fetched again by job
  // 011.
  EXPECT_THAT(results(), ElementsAre("Internetmeldung 1", "Internetmeldung 2"));
}

}  // namespace
}  // namespace tool::portal
