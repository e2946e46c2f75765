// Per-thread table access on real office tables with their index files.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "platform/dbf/dbf.h"
#include "service/address_check.h"
#include "service/scan_test_support.h"
#include "service/tables.h"

namespace service {
namespace {

using platform::dbf::Table;
using platform::dbf::Value;
using testing::countOf;
using testing::ServiceFixture;
using testing::traceTexts;

// An office table <dat1>/DATEN/<NAME>.DBF with one key field, its records in the given order, and the
// index files of its fixed list in <dat1>/INDEX (all on the key, the first one descending by length).
void officeTable(const ServiceFixture& f, const std::string& name, const std::vector<std::string>& keys,
                 int indexCount) {
  // The tables live under <data>/office, which each test sets as dat1 before it opens anything.
  const std::string daten = f.data + "/office/DATEN";
  const std::string index = f.data + "/office/INDEX";
  std::filesystem::create_directories(daten);
  std::filesystem::create_directories(index);
  // The name is uppercased for the file, so "os1000" gives OS1000.DBF and the key field OS01.
  const std::string upper = [&] {
    std::string u = name;
    for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return u;
  }();
  Table::create(daten + "/" + upper + ".DBF", {{upper.substr(0, 2) + "01", 'C', 10, 0, 0}});
  auto table = Table::open(daten + "/" + upper + ".DBF");
  for (const std::string& key : keys) {
    // Records go in in the order of keys, so "c", "a", "b" become records 1, 2 and 3.
    table->appendBlank();
    table->putField(0, Value::character(key));
  }
  table->unlock();
  // Index files are numbered from 1001: "as1000" with eight gives AS1001.NTX to AS1008.NTX, each
  // built on the key field.
  for (int i = 1; i <= indexCount; ++i) {
    table->createIndex(index + "/" + upper.substr(0, 2) + std::to_string(1000 + i) + ".NTX", upper.substr(0, 2) + "01");
  }
  table->close();
}

TEST(Tables, ReusedAreaIsPutBackNotClosed) {
  ServiceFixture f("2026-03-10 10:00:00");
  f.state->dat1 = f.data + "/office";
  officeTable(f, "os1000", {"c", "a", "b"}, 0);
  const TableHandle outer = MTOPEN(*f.state, "os1000");
  ASSERT_EQ(outer.form, TableHandle::Form::kOpened);
  EXPECT_EQ(outer.alias, threadAlias("os1000"));
  // Moves the outer area from record 1 to record 3, so the test can see that the inner open saves
  // this position and closing it brings the position back.
  workAreas().current().skip(2);
  const TableHandle inner = MTOPEN(*f.state, "os1000");
  ASSERT_EQ(inner.form, TableHandle::Form::kReused);
  EXPECT_EQ(inner.area, outer.area);
  EXPECT_EQ(inner.record, 3u);
  EXPECT_EQ(workAreas().current().recno(), 1u) << "the reused area is on its first record";
  // Closing the reused handle leaves the area open under its alias at record 3; only the outer
  // close frees it, after which areaOf gives 0.
  EXPECT_TRUE(MTCLOSE(inner));
  EXPECT_EQ(workAreas().areaOf(outer.alias), outer.area);
  EXPECT_EQ(workAreas().table(outer.area)->recno(), 3u);
  EXPECT_TRUE(MTCLOSE(outer));
  EXPECT_EQ(workAreas().areaOf(outer.alias), 0);
  // A default handle refers to no area, so closing it reports false.
  EXPECT_FALSE(MTCLOSE(TableHandle{}));
}

TEST(Tables, IndexedTableOpensAtOrderOneOnItsFirstKey) {
  ServiceFixture f("2026-03-10 10:00:00");
  f.state->dat1 = f.data + "/office";
  officeTable(f, "as1000", {"m", "c", "x", "a"}, 8);
  TableScope as(*f.state, "as1000");
  ASSERT_TRUE(as.open());
  EXPECT_EQ(as.table().orderCount(), 8u);
  // Order 1 sorts on the key, and its first key "a" is the fourth record appended.
  EXPECT_EQ(as.table().order(), 1);
  EXPECT_EQ(as.table().recno(), 4u);
  // The index lists are fixed per table: seven files for ra1000, one for ka1000 and none for
  // md1000.
  EXPECT_EQ(indexFilesOf("ra1000").size(), 7u);
  EXPECT_EQ(indexFilesOf("ka1000"), std::vector<std::string>{"ka1001"});
  EXPECT_TRUE(indexFilesOf("md1000").empty());
}

TEST(Tables, MissingTableOrIndexIsTracedWithItsCaller) {
  ServiceFixture f("2026-03-10 10:00:00");
  f.state->dat1 = f.data + "/office";
  // The frame's name appears in every error traced below it.
  CallFrame frame("TESTCALLER");
  EXPECT_TRUE(MTOPEN(*f.state, "zz1000").empty());
  // Its list names eight files but only 1001 to 1003 exist, so the first missing one, ks1004.NTX,
  // is the one reported.
  officeTable(f, "ks1000", {"a"}, 3);  // five of its eight index files are missing
  EXPECT_TRUE(MTOPEN(*f.state, "ks1000").empty());
  const auto trace = traceTexts(f.traceLog());
  ASSERT_EQ(trace.size(), 2u);
  EXPECT_EQ(trace[0].rfind("ERROR FILE zz1000.DBF - TESTCALLER(", 0), 0u) << trace[0];
  EXPECT_EQ(trace[1].rfind("ERROR FILE ks1004.NTX - TESTCALLER(", 0), 0u) << trace[1];
  EXPECT_EQ(workAreas().areaOf(threadAlias("ks1000")), 0) << "no area is left open";
}

TEST(Tables, TableHeldExclusivelyElsewhereGivesUpAfterFourTries) {
  ServiceFixture f("2026-03-10 10:00:00");
  f.state->dat1 = f.data + "/office";
  officeTable(f, "os1000", {"a"}, 0);
  platform::dbf::OpenOptions exclusive;
  exclusive.shared = false;
  // While this exclusive holder is open, every shared open fails.
  auto holder = Table::open(f.data + "/office/DATEN/OS1000.DBF", exclusive);
  EXPECT_TRUE(MTOPEN(*f.state, "os1000").empty());
  // Four tries: the report of the first, the other three counted.
  EXPECT_EQ(countOf(traceTexts(f.traceLog()), "Runtime error"), 1);
  // Writes the count of the suppressed repeats, three of the four tries, as one line.
  traceRepeatedErrors(*f.state);
  const auto trace = traceTexts(f.traceLog());
  EXPECT_EQ(trace.back().rfind("Runtime error repeated 3 times: Gencode: 21 ", 0), 0u) << trace.back();
  EXPECT_TRUE(f.state->networkError);
  holder->close();
  TableScope os(*f.state, "os1000");
  EXPECT_TRUE(os.open());
}

// Record locks go on the current record of the thread's current area.
TEST(Tables, RecordLockWaitsForAnotherHolder) {
  ServiceFixture f("2026-03-10 10:00:00");
  f.state->dat1 = f.data + "/office";
  officeTable(f, "os1000", {"a", "b"}, 0);
  auto other = Table::open(f.data + "/office/DATEN/OS1000.DBF");
  other->gotoRecord(1);
  ASSERT_TRUE(other->rlock());
  TableScope os(*f.state, "os1000");
  ASSERT_TRUE(os.open());
  EXPECT_FALSE(MTRLOCK(*f.state)) << "record 1 is held elsewhere";
  os.table().gotoRecord(2);
  EXPECT_TRUE(MTRLOCK(*f.state));
  // Record 2's lock is released here too, so only the other holder's release decides whether
  // record 1 can be locked next.
  os.table().unlock();
  other->unlock();
  os.table().gotoRecord(1);
  EXPECT_TRUE(MTRLOCK(*f.state));
}

TEST(Tables, TwoThreadsGetTheirOwnAreas) {
  ServiceFixture f("2026-03-10 10:00:00");
  f.state->dat1 = f.data + "/office";
  officeTable(f, "ks1000", {"b", "a"}, 8);
  std::string aliases[2];
  uint32_t records[2] = {0, 0};
  auto body = [&](int i) {
    // Each thread enters the error handler before it opens anything, and each open is given an
    // alias of that thread's own.
    ERRORSYS(*f.state, ThreadRole::kPrint);
    TableScope ks(*f.state, "ks1000");
    if (ks.open()) {
      aliases[i] = ks.handle().alias;
      records[i] = ks.table().recno();
    }
  };
  std::thread a(body, 0);
  std::thread b(body, 1);
  a.join();
  b.join();
  EXPECT_FALSE(aliases[0].empty());
  EXPECT_NE(aliases[0], aliases[1]);
  // Both threads see order 1 from its first key "a", which is record 2 of "b", "a".
  EXPECT_EQ(records[0], 2u);
  EXPECT_EQ(records[1], 2u);
}

TEST(Tables, FtpReadIsNeededOnlyForOrderingSuppliers) {
  // Each case lists the OS05 values of its records and whether TESTFTP must report an FTP read as
  // needed; the empty list checks a table with no records.
  for (const auto& [kinds, needed] : std::vector<std::pair<std::vector<std::string>, bool>>{
           {{" ", "X", "Q"}, false}, {{"X", " R"}, true}, {{"A"}, true}, {{"S"}, true}, {{"B"}, true}, {{}, false}}) {
    // Each case starts from a fresh fixture, so no table is left over from the case before.
    ServiceFixture f("2026-03-10 10:00:00");
    f.state->dat1 = f.data + "/office";
    std::filesystem::create_directories(f.data + "/office/DATEN");
    Table::create(f.data + "/office/DATEN/OS1000.DBF", {{"OS01", 'C', 5, 0, 0}, {"OS05", 'C', 2, 0, 0}});
    auto table = Table::open(f.data + "/office/DATEN/OS1000.DBF");
    for (const std::string& kind : kinds) {
      table->appendBlank();
      table->putField("OS05", Value::character(kind));
    }
    table->close();
    EXPECT_EQ(TESTFTP(*f.state), needed) << ::testing::PrintToString(kinds);
  }
}

}  // namespace
}  // namespace service
