// The archive bar-code table barcode.dbf (read back by python3-dbf, its tag by Perl's XBase; the
// office tables it is made from written by python3-dbf), the archive request for the tool, and
// document ids that are refused before they reach a table key or a file name.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/dbf/dbf.h"
#include "platform/path/path.h"
#include "service/archive_index.h"
#include "service/office_test_support.h"
#include "service/scan_test_support.h"

namespace service {
namespace {

using testing::day;
using testing::number;
using testing::OfficeTable;
using testing::ServiceFixture;
using testing::text;

constexpr const char* kFields =
    "code,r_kdnr,r_name1,r_name2,r_str,r_plz,r_ort,l_kdnr,l_name1,l_name2,l_str,l_plz,l_ort,date,aunr,renr,person,"
    "netto,mwst,brutto,info,text,projekt";

class BarcodeTable : public ::testing::Test {
 protected:
  BarcodeTable() {
    f.state->dat1 = f.folder.path() + "/office";
    f.state->dat2 = f.folder.path() + "/office2";
    f.state->installationId = "0022";
    table = f.folder.path() + "/archiv/barcode.dbf";
    f.writeIni("[BARCODE]\r\nPATH=" + f.folder.path() + "/archiv\r\n");
    invoice(100, 119);
    OfficeTable ks = testing::customers();
    ks.rows = {{{"KS04", number(10)},
                {"KS07", text("B\x84"
                              "cker")},
                {"KS08", text("Zweigstelle")},
                {"KS09", text("Hauptstr. 1")},
                {"KS11", text("70173")},
                {"KS12", text("Stuttgart")}}};
    write(ks);
    // The lines as the office keys them, not in key order; a text line (no article) and the lines of
    // the documents around 1234 are not the document's.
    OfficeTable ap = testing::documentLines();
    const auto line = [](const char* key, double article, const char* name, const char* articleText) {
      return testing::Row{{"AP04", text(key)},
                          {"AP05", number(std::atoi(key + 8))},
                          {"AP07", number(article)},
                          {"AP08", text(name)},
                          {"AP09", text(articleText)}};
    };
    ap.rows = {line("0001234-0003", 7, "T-200", "Toner"),     line("0001233-0001", 5, "X-0", "Davor"),
               line("0001234-0001", 4, "A-100", "Papier A4"), line("0001234-0002", 0, "TEXT", "Hinweis"),
               line("0001235-0001", 5, "X-1", "Danach"),      line("0012340-0001", 6, "X-2", "Andere")};
    write(ap);
    OfficeTable ra = testing::repairs();
    ra.rows = {{{"RA03", number(77)},
                {"RA04", number(3001)},
                {"RA05", text("K001")},
                {"RA06", number(4711)},
                {"RA10", day(2026, 2, 2)},
                {"RA15", number(7)},
                {"RA16", text("Technik")}}};
    write(ra);
    OfficeTable ts = testing::devices();
    ts.rows = {{{"TS03", text("4711")},
                {"TS04", number(4711)},
                {"TS05", text("K001")},
                {"TS07", number(10)},
                {"TS08", number(10)},
                {"TS12", text("Modell X")},
                {"TS13", text("SN123")}}};
    write(ts);
  }

  void write(const OfficeTable& t) const { t.writeIndependently(f.state->dat1 + "/DATEN", f.state->dat1 + "/INDEX"); }
  // Invoice 1234 (type 5) with its net and gross amount.
  void invoice(double net, double gross) const {
    OfficeTable as = testing::salesDocuments();
    as.rows = {{{"AS03", number(1234)},
                {"AS04", number(500)},
                {"AS05", number(90001)},
                {"AS06", number(10)},
                {"AS07", text("Rechnung alt")},
                {"AS08", number(20)},
                {"AS09", text("Lieferung")},
                {"AS11", day(2026, 3, 1)},
                {"AS13", day(2026, 3, 5)},
                {"AS22", number(net)},
                {"AS23", number(gross)},
                {"AS25", text("Meier")}}};
    write(as);
  }
  std::vector<std::string> records() const { return testing::tableRecords(table, "cp1252"); }

  ServiceFixture f{"2026-03-10 10:00:00"};
  std::string table;
};

TEST_F(BarcodeTable, SalesDocumentIsWrittenOnceWithCustomersAmountsAndArticlesAndRewrittenLater) {
  ASSERT_TRUE(SAVEDMS(*f.state, "1050001234"));
  // Installation 0022 gets the Windows code page: the "ä" of the customer table is 228 here.
  const std::string first =
      "1050001234|10|B\u00e4cker|Zweigstelle|Hauptstr. 1|70173|Stuttgart|20|Lieferung|||||20260305|500|90001|Meier|"
      "100.00|19.00|119.00|A-100,T-200|Papier A4,Toner|";
  EXPECT_EQ(records(), (std::vector<std::string>{kFields, first}));
  EXPECT_EQ(testing::cdxTag(f.folder.path() + "/archiv/barcode.cdx", {"code", "C"}),
            (std::vector<std::string>{"1050001234\t1"}));

  // The archive run of the same job writes the same record again.
  invoice(200, 238);
  ASSERT_TRUE(SAVEDMS(*f.state, "1050001234"));
  const auto again = records();
  ASSERT_EQ(again.size(), 2u) << ::testing::PrintToString(again);
  EXPECT_NE(again[1].find("|200.00|38.00|238.00|"), std::string::npos) << again[1];
  EXPECT_EQ(workAreas().areas(), std::vector<int>{});  // every office table closed
}

TEST_F(BarcodeTable, ServiceDocumentGetsItsDeviceAndTechnician) {
  ASSERT_TRUE(SAVEDMS(*f.state, "0080000077"));
  EXPECT_EQ(records(), (std::vector<std::string>{
                           kFields,
                           "0080000077|10|B\u00e4cker|Zweigstelle|Hauptstr. 1|70173|Stuttgart|10|B\u00e4cker|"
                           "Zweigstelle|Hauptstr. 1|70173|Stuttgart|20260202|3001||007-Technik|||"
                           "|4711,Modell X,SN123||"}));
}

TEST_F(BarcodeTable, OtherTypesWriteNothingAndALockedRecordOrAMissingTableIsAFailure) {
  EXPECT_TRUE(SAVEDMS(*f.state, "0100000055"));  // a purchase document: no bar-code record
  EXPECT_FALSE(std::filesystem::exists(table));
  EXPECT_TRUE(SAVEDMS(*f.state, "0050009999"));  // no such invoice
  EXPECT_EQ(records(), std::vector<std::string>{kFields});

  ASSERT_TRUE(SAVEDMS(*f.state, "1050001234"));
  // The tool passing the record on holds its lock: the record stays as it is.
  auto tool = platform::dbf::Table::open(table);
  tool->goTop();
  ASSERT_TRUE(tool->rlock());
  invoice(300, 357);
  EXPECT_FALSE(SAVEDMS(*f.state, "1050001234"));
  tool->unlock();
  tool.reset();
  EXPECT_NE(records()[1].find("|100.00|19.00|119.00|"), std::string::npos);

  std::filesystem::remove(f.state->dat1 + "/DATEN/ap1000.dbf");
  EXPECT_FALSE(SAVEDMS(*f.state, "1050001234"));
  EXPECT_NE(records()[1].find("|100.00|19.00|119.00|"), std::string::npos);
  EXPECT_EQ(workAreas().areas(), std::vector<int>{});
}

TEST_F(BarcodeTable, ArchiveRequestAsksTheToolForRequest09) {
  f.jobFile("1050001234.job", "old");
  DMS2SQL(*f.state, "1050001234");
  EXPECT_EQ(testing::readFile(f.data + "/tmp/1050001234.job"), "09\r\n1050001234\r\n");
  EXPECT_EQ(platform::path::listFiles(f.data + "/tmp", "*"), std::vector<std::string>{"1050001234.job"});
}

TEST_F(BarcodeTable, AnIdThatIsNotTenDigitsIsRefusedBeforeItReachesATableOrAFile) {
  for (const char* id : {"", "105000123", "10500012345", "10500012a4", "1050001234 ", "-050001234", "../../x.dbf",
                         "105000\x01"
                         "234",
                         "1*50001234"}) {
    EXPECT_EQ(DMSINFO(*f.state, id), "") << id;
    EXPECT_FALSE(SAVEDMS(*f.state, id)) << id;
    DMS2SQL(*f.state, id);
  }
  EXPECT_EQ(platform::path::listFiles(f.data + "/tmp", "*"), std::vector<std::string>{});
  EXPECT_FALSE(std::filesystem::exists(f.folder.path() + "/archiv"));
  EXPECT_EQ(f.traceLog(), "");  // no table was even looked for
}

}  // namespace
}  // namespace service
