// The send journal's index at start: rebuilt from the records, or left as it is while another
// program has the journal open.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/dbf/dbf.h"
#include "service/journal.h"
#include "service/scan_test_support.h"

namespace service {
namespace {

using platform::dbf::Table;
using platform::dbf::Value;
using testing::countOf;
using testing::journalTypeTag;
using testing::ServiceFixture;
using testing::traceTexts;

// Opens the journal table, appends one blank record per type given and sets IDNR to that record's
// own number, so on an empty journal {2, 1, 9, 1} gets IDNR 1 to 4; closing the table lets the
// next TESTDAT see the records.
void appendTypes(const std::string& path, const std::vector<int>& types) {
  auto table = Table::open(path);
  for (int type : types) {
    table->appendBlank();
    table->putField("TYPE", Value::numeric(type, 1, 0));
    table->putField("IDNR", Value::numeric(table->recno(), 8, 0));
  }
  table->close();
}

TEST(Journal, IndexIsRebuiltFromTheRecordsAtStart) {
  ServiceFixture f("2026-03-10 10:00:00");
  std::filesystem::remove_all(f.data + "/dat");  // a new installation: the folder is made too
  ASSERT_TRUE(TESTDAT(*f.state));
  appendTypes(f.journal(2026), {2, 1, 9, 1});
  const std::string cdx = f.data + "/dat/buch2026.cdx";
  // Overwrites the index with text that is not an index, so the second TESTDAT has to build it
  // again from the four records rather than keep it.
  testing::ServiceFixture::write(cdx, "not an index");  // damaged
  ASSERT_TRUE(TESTDAT(*f.state));
  // Each tag is TYPE, a tab, then IDNR, sorted by type and then by number: type 1 holds records 2
  // and 4, type 2 holds record 1, and type 9 holds record 3.
  EXPECT_EQ(journalTypeTag(cdx), (std::vector<std::string>{"1\t2", "1\t4", "2\t1", "9\t3"}));
  const PendingWork pending = pendingWork(*f.state);
  EXPECT_TRUE(pending.fax);
  EXPECT_TRUE(pending.mail);
  EXPECT_FALSE(pending.receipt);
  EXPECT_FALSE(READEXT(*f.state));
}

TEST(Journal, IndexStaysWhileAnotherProgramHasTheJournalOpen) {
  ServiceFixture f("2026-03-10 10:00:00");
  ASSERT_TRUE(TESTDAT(*f.state));
  appendTypes(f.journal(2026), {5, 3});
  const std::string cdx = f.data + "/dat/buch2026.cdx";
  const std::string before = tests::support::readFile(cdx);
  // This second open stays held through the next TESTDAT, which still succeeds but must leave the
  // index byte for byte as it was and trace exactly one runtime error.
  auto other = Table::open(f.journal(2026));  // shared, as the tool opens it
  ASSERT_TRUE(TESTDAT(*f.state));
  EXPECT_EQ(tests::support::readFile(cdx), before);
  EXPECT_EQ(countOf(traceTexts(f.traceLog()), "Runtime error"), 1);
  other->close();
  // Only after the other handle closes does READEXT succeed, and the index then holds both
  // records: type 3 with IDNR 2 and type 5 with IDNR 1.
  EXPECT_TRUE(READEXT(*f.state));
  EXPECT_EQ(journalTypeTag(cdx), (std::vector<std::string>{"3\t2", "5\t1"}));
}

TEST(Journal, LastYearsEntriesStillAskForTheirJobsButHoldUpNoOutsideOrder) {
  ServiceFixture f("2026-12-31 23:59:00");
  ASSERT_TRUE(TESTDAT(*f.state));
  appendTypes(f.journal(2026), {5, 1});
  // The clock moves into 2027 while the two entries remain in the 2026 journal.
  f.clock.set(testing::at("2027-01-01 00:20:00"));
  ASSERT_TRUE(TESTDAT(*f.state));
  const PendingWork pending = pendingWork(*f.state);
  EXPECT_TRUE(pending.fax);
  EXPECT_TRUE(pending.receipt);
  EXPECT_FALSE(READEXT(*f.state)) << "the fax still with an outside program is last year's";
  // A type 5 entry in the new year's journal is what makes READEXT succeed.
  appendTypes(f.journal(2027), {5});
  EXPECT_TRUE(READEXT(*f.state));
}

}  // namespace
}  // namespace service
