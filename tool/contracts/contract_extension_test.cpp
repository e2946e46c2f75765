// TESTVV on a contract table written with the table engine, read back with python3-dbf.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tool/contracts/contracts.h"
#include "tool/contracts/contracts_test_support.h"

namespace tool::contracts {
namespace {

using ::testing::ElementsAre;
using namespace testing;

// One TV1000 record: TESTVV looks for an "ENDE" mark in TV00, adds twelve months to TV48 or TV12
// or moves the start TV13, and then sets TV14 to TV13 plus TV12 + TV48 months.
Row contract(double id, const char* origin, double term, double extension, Value start, Value end) {
  return {{"TV00", text(origin)},      {"TV04", number(id)}, {"TV12", number(term)},
          {"TV48", number(extension)}, {"TV13", start},      {"TV14", end}};
}

// Contract 1: 84 + 12 = 96 stays below 100, so the end becomes 2019-06-01 plus 120 months.
// Contract 2: 108 is too many, so the term becomes 36 and the end 2016-06-01 plus 132 months.
// Contract 3: both would reach 100, so the start moves to 2012-06-01 and the end lies 176 months
// after it.
TEST_F(ContractsTest, ContractsAboutToEndAreExtendedAndMarkedOnesGetTheirEnd) {
  // Today is 06.05.2026; 30 days ahead.
  useInstallation("0042", "[SONSTIGE]\r\nSET1=30\r\n");
  // A contract is due when today is past its end less SET1 days. Contract 5 ends 2026-07-01, which
  // less 30 days is 2026-06-01, still ahead. Contract 8 already ends on its marked date, so it is
  // left untraced.
  table("tv1000", {contract(1, "", 24, 84, day(2019, 6, 1), day(2026, 6, 1)),
                   contract(2, "", 24, 96, day(2016, 6, 1), day(2026, 5, 20)),
                   contract(3, "", 88, 88, day(2011, 6, 1), day(2026, 2, 1)),
                   contract(4, "ENDE 31.12.25", 12, 0, day(2024, 1, 1), day(2025, 1, 1)),
                   contract(5, "", 12, 0, day(2026, 1, 1), day(2026, 7, 1)),           // not due yet
                   contract(6, "", 12, 0, day(2026, 1, 1), Value::date(0)),            // no end: left
                   contract(7, "ENDE bald", 12, 0, day(2024, 1, 1), day(2025, 1, 1)),  // no date: left
                   contract(8, "ENDE 31.12.25", 12, 0, day(2024, 1, 1), day(2025, 12, 31))});
  TESTVV();
  EXPECT_THAT(
      rows("tv1000", "TV04,TV12,TV48,TV13,TV14"),
      ElementsAre("1|24|96|2019-06-01|2029-06-01", "2|36|96|2016-06-01|2027-06-01", "3|88|88|2012-06-01|2027-02-01",
                  "4|12|0|2024-01-01|2025-12-31", "5|12|0|2026-01-01|2026-07-01", "6|12|0|2026-01-01|",
                  "7|12|0|2024-01-01|2025-01-01", "8|12|0|2024-01-01|2025-12-31"));
  // The umlaut is the Windows code page's byte.
  EXPECT_THAT(traces(), ElementsAre("Vertragsverl\xE4ngerung 1 Typ 1 01.06.26 -> 01.06.29",
                                    "Vertragsverl\xE4ngerung 2 Typ 2 20.05.26 -> 01.06.27",
                                    "Vertragsverl\xE4ngerung 3 Typ 3 01.02.26 -> 01.02.27",
                                    "Vertragsverl\xE4ngerung 4 Typ 4 01.01.25 -> 31.12.25"));

  // The extended contracts are not due again; the marked one keeps its end.
  clearLogs();
  // Every new end lies in 2027 or later, and contract 4 now matches its mark.
  TESTVV();
  EXPECT_THAT(traces(), ElementsAre());
}

TEST_F(ContractsTest, ALockedContractIsLeftForTheNextRun) {
  useInstallation("0042", "[SONSTIGE]\r\nSET1=1\r\n");
  table("tv1000", {contract(1, "", 12, 0, day(2025, 1, 1), day(2026, 1, 1))});
  // A second shared handle holds the record lock, so the rlock in TESTVV fails and the contract is
  // skipped rather than waited for.
  platform::dbf::OpenOptions shared;
  auto other = platform::dbf::Table::open(tablePath("tv1000"), shared);
  other->gotoRecord(1);
  ASSERT_TRUE(other->rlock());
  TESTVV();
  EXPECT_THAT(rows("tv1000", "TV48,TV14"), ElementsAre("0|2026-01-01"));
  other->unlock();
  // Once unlocked, the contract is due under the one-day window: TV48 becomes 12 and the end
  // becomes 2025-01-01 plus 24 months.
  TESTVV();
  EXPECT_THAT(rows("tv1000", "TV48,TV14"), ElementsAre("12|2027-01-01"));
}

}  // namespace
}  // namespace tool::contracts
