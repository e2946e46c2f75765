// The real service across midnight and the change of year on an injected clock: the date-change
// marker, the start counter, the order import of a new day, and the journal of the old year whose
// queued entries are still sent.
#include <gtest/gtest.h>

#include "service/scan_service_support.h"

namespace service {
namespace {

using testing::contains;
using testing::Installation;
using testing::journalRecords;
using testing::journalTypeTag;
using testing::ScanInstallation;
using testing::waitUntil;

TEST(ScanDaysService, ChangeOfYearKeepsLastYearsQueueAndOpensTheNewJournal) {
  ScanInstallation inst("2026-12-31 23:59:45 1", "[ERROR]\r\nZAHL=3\r\nDATE=20261231\r\n[COP]\r\nDATE=20261231\r\n");
  inst.job("F100001", "@@ NMR 0221 1\r\n@@ BTR Silvester\r\nText\r\n");
  auto child = inst.start();
  ASSERT_TRUE(child.started());
  ASSERT_TRUE(inst.waitStarted()) << inst.resultLog();
  ASSERT_TRUE(waitUntil([&] { return inst.journalSize(2026) == 1; })) << inst.traceLog();
  EXPECT_EQ(inst.iniValue("ERROR", "ZAHL"), "4");
  EXPECT_TRUE(inst.startedCodes().empty()) << "no fax job after 23:45";

  // Midnight: the marker, the counter of the new day, the order import.
  ASSERT_TRUE(waitUntil([&] { return contains(inst.traceLog(), "000 TIMEOUT SAVE"); })) << inst.traceLog();
  // The marker follows its trace line.
  EXPECT_TRUE(waitUntil([&] { return inst.has("korvan.off"); }));
  ASSERT_TRUE(waitUntil([&] { return inst.startedCodes() == std::vector<std::string>{"027"}; })) << inst.traceLog();
  EXPECT_EQ(inst.iniValue("ERROR", "ZAHL"), "0");
  EXPECT_EQ(inst.iniValue("ERROR", "DATE"), "20270101");
  // The new year's journal is made at once, empty, so that outside fax orders are taken at once.
  ASSERT_TRUE(waitUntil([&] { return inst.has("dat/buch2027.dbf"); })) << inst.traceLog();
  EXPECT_EQ(inst.journalSize(2027), 0u);

  // A quarter past midnight the fax job is started for last year's queued entry; the marker goes.
  Installation::write(inst.folder.path() + "/clock", "2027-01-01 00:16:00 1\n");
  ASSERT_TRUE(waitUntil([&] {
    return inst.startedCodes() == std::vector<std::string>{"002", "027"};
  })) << inst.traceLog();
  ASSERT_TRUE(waitUntil([&] { return !inst.has("korvan.off"); }));

  // The first job file of the year opens buch2027 with the tag "type", numbered from 1.
  inst.job("S100002", "@@ NMR 0221 2\r\n@@ BTR Neujahr\r\nText\r\n");
  ASSERT_TRUE(waitUntil([&] { return inst.journalSize(2027) == 1; })) << inst.traceLog();
  ScanInstallation::stop(child);
  const auto records = journalRecords(inst.data + "/dat/buch2027.dbf");
  EXPECT_EQ(records[1].rfind("1||0221 2|S100002|Neujahr|FAX|0|3|20270101|00:", 0), 0u) << records[1];
  EXPECT_EQ(journalTypeTag(inst.data + "/dat/buch2027.cdx"), std::vector<std::string>{"3\t1"});
  EXPECT_EQ(inst.journalSize(2026), 1u);
}

}  // namespace
}  // namespace service
