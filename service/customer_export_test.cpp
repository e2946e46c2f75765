// The customer export kunden.dbf rebuilt from the office application's customer table WKS1000, read
// back by python3-dbf; and the timer that builds it at set-up and after each change of date.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <thread>

#include "platform/dbf/dbf.h"
#include "service/customer_export.h"
#include "service/office_test_support.h"
#include "service/scan_test_support.h"
#include "service/timer.h"

namespace service {
namespace {

using testing::number;
using testing::OfficeTable;
using testing::ServiceFixture;
using testing::text;

// Gives a header of lower-case field names, then one line per record with its fields joined by
// "|".
std::vector<std::string> dump(const std::string& path) { return testing::tableRecords(path); }

// These fields are wider than the export's, so the export's cutting can be tested. deleted holds
// 1-based record numbers to be marked deleted.
OfficeTable customerTable(std::vector<testing::Row> rows, std::vector<int> deleted = {}) {
  return {"WKS1000",
          {{"IDNR", 'N', 7, 0, 0}, {"NAME1", 'C', 40, 0, 0}, {"EMAIL", 'C', 60, 0, 0}, {"FAX", 'C', 25, 0, 0}},
          {},
          std::move(rows),
          std::move(deleted)};
}

class CustomerExport : public ::testing::Test {
 protected:
  CustomerExport() {
    // The office application's tables go under dat2; the export goes to the default <data>/dat
    // folder.
    f.state->dat2 = f.folder.path() + "/office2";
    exportFile = f.data + "/dat/kunden.dbf";
  }
  void customers(const OfficeTable& table) const { table.write(f.state->dat2 + "/DBF", f.state->dat2 + "/DBF"); }
  std::vector<std::string> folderNames() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(f.data + "/dat")) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // The clock starts at 10:00, which the day-change test below counts from.
  ServiceFixture f{"2026-03-10 10:00:00"};
  std::string exportFile;
};

TEST_F(CustomerExport, CopiesEveryLiveCustomerInCodePage850WithALowerCaseSearchName) {
  // A stale export is replaced as a whole.
  customers(customerTable({{{"IDNR", number(99)}, {"NAME1", text("Alt")}}}));
  ASSERT_TRUE(TESTDBF(*f.state));
  // 40 characters against NAME's 35, and 60 against MAIL's 50.
  const std::string longName(40, 'N');
  const std::string longMail = std::string(55, 'm') + "@x.de";
  customers(customerTable({{{"IDNR", number(1001)},
                            {"NAME1", text("M\xfcller & S\xf6hne GmbH")},
                            {"EMAIL", text("info@mueller.example")},
                            {"FAX", text("0711 4711")}},
                           {{"IDNR", number(1002)}, {"NAME1", text("Gel\xf6scht")}},
                           {{"IDNR", number(1003)}, {"NAME1", text(longName)}, {"EMAIL", text(longMail)}},
                           {{"IDNR", number(1004)},
                            {"NAME1", text("\xc4RZTEHAUS \xdc"
                                           "BERALL")}}},
                          {2}));

  EXPECT_TRUE(TESTDBF(*f.state));

  const auto records = dump(exportFile);
  ASSERT_EQ(records.size(), 4u) << ::testing::PrintToString(records);
  EXPECT_EQ(records[0], "kdnr,name,mail,fax,such");
  EXPECT_EQ(records[1],
            "1001|M\u00fcller & S\u00f6hne GmbH|info@mueller.example|0711 4711|m\u00fcller & s\u00f6hne gmbh");
  // Name and mail are cut to 35 and 50, the missing fax stays empty, and the search name is the
  // cut name in lower case.
  EXPECT_EQ(records[2], "1003|" + std::string(35, 'N') + "|" + std::string(50, 'm') + "||" + std::string(35, 'n'));
  EXPECT_EQ(records[3], "1004|\u00c4RZTEHAUS \u00dcBERALL|||\u00e4rztehaus \u00fcberall");
  // The "ä" is the byte 132 of code page 850 in the file itself.
  const std::string bytes = testing::readFile(exportFile);
  // The name is stored in the file as code page 850 bytes, not as UTF-8.
  EXPECT_NE(bytes.find("M\x81ller & S\x94hne"), std::string::npos);
  EXPECT_EQ(folderNames(), (std::vector<std::string>{"kunden.dbf"}));  // no temporary table left
}

TEST_F(CustomerExport, EmptyCustomerTableGivesAnEmptyExport) {
  customers(customerTable({}));
  EXPECT_TRUE(TESTDBF(*f.state));
  EXPECT_EQ(dump(exportFile), (std::vector<std::string>{"kdnr,name,mail,fax,such"}));
}

TEST_F(CustomerExport, MissingFolderOrTableLeavesTheOldExportWithOneLine) {
  customers(customerTable({{{"IDNR", number(7)}, {"NAME1", text("Erster")}}}));
  ASSERT_TRUE(TESTDBF(*f.state));

  // With a folder that does not exist there is no rebuild, one result line ends in a backslash,
  // and the folder is not created.
  f.writeIni("[DRIVVE]\r\nINFO=" + f.folder.path() + "/nowhere\r\n");
  EXPECT_FALSE(TESTDBF(*f.state));
  EXPECT_EQ(testing::resultTexts(f.resultLog()),
            (std::vector<std::string>{"ERROR DRIVVE " + f.folder.path() + "/nowhere\\"}));
  EXPECT_FALSE(std::filesystem::exists(f.folder.path() + "/nowhere"));

  // Back to the default folder, but now the customer table itself is gone; this failure shows in
  // the trace log, not as a result line.
  f.writeIni("");
  std::filesystem::remove(f.state->dat2 + "/DBF/WKS1000.dbf");
  EXPECT_FALSE(TESTDBF(*f.state));
  EXPECT_NE(f.traceLog().find("ERROR FILE WKS1000.DBF - TESTDBF"), std::string::npos) << f.traceLog();
  EXPECT_EQ(dump(exportFile).size(), 2u);  // the old export is still there
}

TEST_F(CustomerExport, AReaderHoldingTheOldExportKeepsReadingItWhileTheNewOneIsPutInPlace) {
  customers(customerTable({{{"IDNR", number(1)}, {"NAME1", text("Alt")}}}));
  ASSERT_TRUE(TESTDBF(*f.state));
  // The reader is opened before the rebuild. Because the rename replaces only the name, the reader
  // still sees the old file's single record.
  auto reader = platform::dbf::Table::open(exportFile);  // the capture product, reading
  customers(
      customerTable({{{"IDNR", number(2)}, {"NAME1", text("Neu")}}, {{"IDNR", number(3)}, {"NAME1", text("Neu2")}}}));

  EXPECT_TRUE(TESTDBF(*f.state));

  reader->goTop();
  EXPECT_EQ(reader->getNumber("KDNR"), 1);
  EXPECT_EQ(reader->lastRec(), 1u);
  EXPECT_EQ(dump(exportFile).size(), 3u);
}

TEST_F(CustomerExport, TimerFourBuildsItAtSetUpWhenMissingAndAgainAfterEachChangeOfDate) {
  customers(customerTable({{{"IDNR", number(1)}, {"NAME1", text("Montag")}}}));
  f.writeIni("[DRIVVE]\r\nSCAN=5\r\nPATH=" + f.folder.path() + "/arc\r\n");
  // The export is missing when the timers are set up, so building them also builds the export.
  Timers timers(*f.state);
  EXPECT_EQ(dump(exportFile), (std::vector<std::string>{"kdnr,name,mail,fax,such", "1|Montag|||montag"}));

  customers(customerTable({{{"IDNR", number(2)}, {"NAME1", text("Dienstag")}}}));
  // 10:00 plus two hours is 12:00, still the same day. Fourteen more hours reach 02:00 the next
  // day, which starts the rebuild.
  f.clock.advance(std::chrono::hours(2));
  timers.check();
  EXPECT_EQ(dump(exportFile).back(), "1|Montag|||montag");  // the same day: no rebuild
  f.clock.advance(std::chrono::hours(14));
  timers.check();
  EXPECT_EQ(dump(exportFile), (std::vector<std::string>{"kdnr,name,mail,fax,such", "2|Dienstag|||dienstag"}));
}

}  // namespace
}  // namespace service
