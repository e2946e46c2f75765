// DMSINFO: barcode.dbf as the service writes it (CDX tag "code", memo file) into the exchange table
// of the private MariaDB server.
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

class ArchiveIndexTest : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    client(archiveTableSql("CHARACTER SET utf8mb4"));
    const std::string path = folder() + "/barcode.dbf";
    barcodeTable(path, {{{"CODE", text("0050001234")},
                         {"R_KDNR", number(1000005)},
                         {"R_NAME1", text("O'Brien GmbH")},
                         {"R_NAME2", text("Technik")},
                         {"R_STR", text("Hauptstr. 1")},
                         {"R_PLZ", text("01234")},
                         {"R_ORT", text("K\x94ln")},
                         {"L_NAME2", text("Lager Nord")},
                         {"L_PLZ", text("20095")},
                         {"RENR", number(1234)},
                         {"PERSON", text("007 Meier")},
                         {"INFO", text("SN 1, SN 2")},
                         {"TEXT", text("Toner \x84 schwarz")}},
                        {{"CODE", text("0140000077")}}});
  }

  std::string folder() const { return inst.root() + "/dms"; }
  // `duskar`: further [DUSKAR] keys; `traced`: [SYSTEM] TEST=2.
  void settings(const std::string& duskar, bool traced = false, const std::string& barcodes = "") {
    setIni(std::string(traced ? "TEST=2\r\n" : "") + serverSettings("DUSKAR") + duskar +
           "[BARCODE]\r\nPATH=" + (barcodes.empty() ? folder() : barcodes) + "\r\n");
  }
  std::string rows() const { return client("SELECT * FROM Archiv ORDER BY Barcode"); }
};

TEST_F(ArchiveIndexTest, DocumentsReachTheExchangeTable) {
  settings("FILE=Archiv\r\n", true);
  EXPECT_TRUE(DMSINFO("0050001234"));
  EXPECT_TRUE(DMSINFO("0140000077"));  // only its code: the insert alone
  EXPECT_EQ(
      rows(),
      "50001234\t1000005\tO'Brien GmbH Technik\tHauptstr. 1\tK\xC3\xB6ln\t1234\tNULL\tLager Nord\tNULL\tNULL\t"
      "20095\t1234\tNULL\t007\tMeier\tSN 1, SN 2\tToner \xC3\xA4 schwarz\n"
      "140000077\tNULL\tNULL\tNULL\tNULL\tNULL\tNULL\tNULL\tNULL\tNULL\tNULL\tNULL\tNULL\tNULL\tNULL\tNULL\tNULL\n");
  const auto t = traces();
  EXPECT_THAT(t, Contains("SQL -> INSERT INTO Archiv (Barcode) VALUES (140000077)"));
  EXPECT_THAT(t, Not(Contains(HasSubstr("WHERE Barcode=140000077"))));

  // Sent again: the insert fails and is traced, the update still runs.
  clearLogs();
  client("UPDATE Archiv SET KdStrRe='alt' WHERE Barcode=50001234");
  EXPECT_TRUE(DMSINFO("0050001234"));
  EXPECT_EQ(client("SELECT KdStrRe FROM Archiv WHERE Barcode=50001234"), "Hauptstr. 1\n");
  EXPECT_THAT(traces(), Contains(HasSubstr("SQL <- 23000 - ")));
}

TEST_F(ArchiveIndexTest, WhatIsNotSent) {
  struct Case {
    bool traced;
    std::string id;
    std::vector<std::string> traces;
  } cases[] = {
      // Only a code equal to the id counts; a code that merely begins with it does not.
      {true, "005000123", {"DMS BARCODE -> 005000123", "DMS BARCODE ERROR -> 005000123"}},
      {true, "9999999999", {"DMS BARCODE -> 9999999999", "DMS BARCODE ERROR -> 9999999999"}},
      {false, "9999999999", {}},
  };
  for (const Case& c : cases) {
    clearLogs();
    settings("FILE=Archiv\r\n", c.traced);
    EXPECT_FALSE(DMSINFO(c.id)) << c.id;
    EXPECT_EQ(traces(), c.traces) << c.id;
  }
  // Without a host, or without barcode.dbf.
  clearLogs();
  setIni("TEST=2\r\n[DUSKAR]\r\nFILE=Archiv\r\n[BARCODE]\r\nPATH=" + folder() + "\r\n");
  EXPECT_FALSE(DMSINFO("0050001234"));
  EXPECT_THAT(traces(), ElementsAre("DMS BARCODE -> 0050001234", "DMS ERROR -> "));
  clearLogs();
  settings("FILE=Archiv\r\n", true, inst.root() + "/nowhere");
  EXPECT_FALSE(DMSINFO("0050001234"));
  EXPECT_THAT(traces(),
              ElementsAre("DMS BARCODE -> 0050001234", "DMS ERROR -> " + inst.root() + "/nowhere/barcode.dbf"));

  // A table name from the settings that is not a plain name never reaches the server.
  clearLogs();
  settings("FILE=Archiv; DROP TABLE Archiv\r\n");
  EXPECT_TRUE(DMSINFO("0050001234"));
  EXPECT_THAT(traces(), Contains(HasSubstr("not a plain name")));
  EXPECT_EQ(rows(), "");
}

}  // namespace
}  // namespace tool::partners
