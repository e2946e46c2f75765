// BZINFO and MZTXT on office tables written with the table engine.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/ascii.h"
#include "tool/portal/portal.h"
#include "tool/portal/portal_test_support.h"

namespace tool::portal {
namespace {

using ::testing::ElementsAre;
using namespace testing;

// Names come back trimmed, so the expectations need no padding for the fixed-width fields.
std::vector<std::string> namesOf(const CounterEntries& entries) {
  std::vector<std::string> names;
  for (const CounterEntry& e : entries) names.push_back(base::trimBlanks(e.name));
  return names;
}
std::vector<double> valuesOf(const CounterEntries& entries) {
  std::vector<double> values;
  for (const CounterEntry& e : entries) values.push_back(e.value);
  return values;
}

// A BZ1000 row: BZ04 holds the model, and BZ11, BZ12 and onward hold the meter names in order.
Row meters(const std::string& model, std::vector<std::string> names) {
  Row row = {{"BZ04", text(model)}};
  for (size_t n = 0; n < names.size(); ++n) row.push_back({"BZ1" + std::to_string(n + 1), text(names[n])});
  return row;
}

class CountersTest : public PortalTest {
 protected:
  CountersTest() {
    // Rule n of POOL 9 gets BZ3n = n % 3, BZ4n = n * 0.5 and BZ5n = 2 only for n = 4. Rule 4
    // therefore reads addTo 1, factor 2 and subtractFrom 2, and rule 2 has no name.
    Row pool = meters("POOL 9", {"Gesamt", "Farbe", "SW"});
    for (int n = 1; n <= 9; ++n) {
      const std::string d = std::to_string(n);
      pool.push_back({"BZ2" + d, text(n == 2 ? "" : "Regel " + d)});
      pool.push_back({"BZ3" + d, number(n % 3)});
      pool.push_back({"BZ4" + d, number(n * 0.5, 2)});
      pool.push_back({"BZ5" + d, number(n == 4 ? 2 : 0)});
    }
    // HALB names a second rule but leaves BZ21 blank, and a blank BZ21 means no rules are read.
    Row halfRules = meters("HALB", {"A", "B", "C"});
    halfRules.push_back({"BZ22", text("zweite Regel")});
    meterDefinitions({meters("MPC2000", {"Schwarz", "Farbe", "Scan"}), meters("NONAME", {"", "Zweiter", "Dritter"}),
                      meters("ZWEI", {"Kopien", "A3"}), pool, halfRules});
    // Device 7 has dated readings of kinds A, a, t and m plus an undated t. Device 70 shares
    // device 7's leading digit, and device 8 has two m readings that differ in letter case.
    readings({
        {{"AZ04", number(7)}, {"AZ05", text("A")}, {"AZ06", day(2026, 3, 1)}, {"AZ11", number(100)}},
        {{"AZ04", number(7)}, {"AZ05", text("a")}, {"AZ06", day(2026, 4, 1)}, {"AZ11", number(200)}},
        {{"AZ04", number(7)}, {"AZ05", text("t")}, {"AZ06", day(2026, 4, 1)}, {"AZ11", number(250)}},
        {{"AZ04", number(7)}, {"AZ05", text("m")}, {"AZ06", day(2026, 5, 1)}, {"AZ11", number(300)}},
        {{"AZ04", number(7)}, {"AZ05", text("t")}, {"AZ11", number(999)}},  // undated
        {{"AZ04", number(70)}, {"AZ05", text("t")}, {"AZ06", day(2026, 6, 1)}, {"AZ11", number(7000)}},
        {{"AZ04", number(8)},
         {"AZ05", text("M")},
         {"AZ06", day(2026, 2, 1)},
         {"AZ11", number(11)},
         {"AZ19", number(12.5, 1)}},
        {{"AZ04", number(8)}, {"AZ05", text("m")}, {"AZ06", day(2026, 1, 1)}, {"AZ11", number(5)}},
    });
  }
};

TEST_F(CountersTest, NamesByModelWithTheDefaultsOfTheInstallation) {
  struct Case {
    const char* id;
    const char* model;
    std::vector<std::string> names;
  };
  const std::string none;
  const Case cases[] = {
      // The star goes, the blanks go, the case does not matter; the seek takes the first model that
      // begins with the key.
      {"0042", "MP*C2000   ", {"Schwarz", "Farbe", "Scan", none, none, none, none, none, none}},
      {"0042", "mpc", {"Schwarz", "Farbe", "Scan", none, none, none, none, none, none}},
      // Without a first name the defaults replace the second name too.
      {"0042", "NONAME", {"Kopien", "Kopien Format", "Dritter", none, none, none, none, none, none}},
      {"0024", "NONAME", {"Kopien", "Kopien Format A3", "Dritter", none, none, none, none, none, none}},
      {"0032", "unbekannt", {"Kopien", "Kopien Farbe", none, none, none, none, none, none, none}},
  };
  // setIni sets the installation number, which decides the default second name.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " " + c.model);
    setIni("", c.id);
    const ModelCounters counters = BZINFO(c.model);
    std::vector<std::string> names;
    for (const std::string& n : counters.names) names.push_back(base::trimBlanks(n));
    EXPECT_EQ(names, c.names);
    EXPECT_TRUE(counters.rules.empty());
  }
}

TEST_F(CountersTest, PoolRulesOnlyWhenTheFirstRuleHasAName) {
  const ModelCounters pool = BZINFO("pool 9");
  ASSERT_EQ(pool.rules.size(), 9u);
  EXPECT_EQ(base::trimBlanks(pool.rules[0].name), "Regel 1");
  EXPECT_EQ(base::trimBlanks(pool.rules[1].name), "");  // empty rules count too
  EXPECT_EQ(pool.rules[3].addTo, 1);
  EXPECT_EQ(pool.rules[3].factor, 2);
  EXPECT_EQ(pool.rules[3].subtractFrom, 2);
  EXPECT_TRUE(BZINFO("HALB").rules.empty());

  // Mode 3 names the entries after the rules, even with a third meter name.
  const CounterEntries entries = MZTXT(0, "POOL 9");
  EXPECT_THAT(namesOf(entries),
              ElementsAre("Regel 1", "", "Regel 3", "Regel 4", "Regel 5", "Regel 6", "Regel 7", "Regel 8", "Regel 9"));
}

TEST_F(CountersTest, LatestReadingOfTheKindsOfTheMode) {
  // Mode 2 (a third name): kinds t and a, dated; on the latest date the first in index order wins;
  // kind m and the undated reading are passed over; device 70 (same leading digit) is another device.
  EXPECT_THAT(valuesOf(MZTXT(7, "MPC2000")), ElementsAre(200, 0, 0, 0, 0, 0, 0, 0, 0));
  // Mode 3 (rules): only kind m, whatever its letter case; the decimals of the field come along.
  const CounterEntries pool = MZTXT(8, "POOL 9");
  // For device 8, the M reading of February is later than the m of January. Its AZ11 of 11 and
  // AZ19 of 12.5 therefore fill the first and ninth entries.
  EXPECT_THAT(valuesOf(pool), ElementsAre(11, 0, 0, 0, 0, 0, 0, 0, 12.5));
  EXPECT_EQ(pool[8].decimals, 1);
  EXPECT_THAT(valuesOf(MZTXT(7, "POOL 9")), ElementsAre(300, 0, 0, 0, 0, 0, 0, 0, 0));
  // No readings of the wanted kind, or names only.
  EXPECT_THAT(valuesOf(MZTXT(8, "MPC2000")), ElementsAre(0, 0, 0, 0, 0, 0, 0, 0, 0));
  // Device 0 returns before any reading is looked up.
  EXPECT_THAT(valuesOf(MZTXT(0, "MPC2000")), ElementsAre(0, 0, 0, 0, 0, 0, 0, 0, 0));
}

// ZWEI has no third name, so mode 1 applies. The values are TS19 and TS21 of the record the
// caller's TS1000 area stands on, not of a search by device number.
TEST_F(CountersTest, ModeOneReadsTheDeviceRecordTheCallerStandsOn) {
  devices({{{"TS04", number(7)}, {"TS19", number(1500)}, {"TS21", number(40)}},
           {{"TS04", number(9)}, {"TS19", number(2500)}, {"TS21", number(60)}}});
  const std::vector<long> ts = DBFOPEN("TS1000");
  ASSERT_EQ(ts.size(), 1u);
  // Record 2 holds TS19 2500 and TS21 60, the values expected below.
  workAreas().current().gotoRecord(2);
  const CounterEntries entries = MZTXT(9, "ZWEI");
  EXPECT_THAT(namesOf(entries), ElementsAre("Kopien", "A3", "", "", "", "", "", "", ""));
  EXPECT_THAT(valuesOf(entries), ElementsAre(2500, 60, 0, 0, 0, 0, 0, 0, 0));
  DBFCLOSE(ts);
}

// The caller's BZ1000 has tag BZ1001 set and stands on its last record, and AZ1000, opened last,
// is the selected area; MZTXT must leave all of this as it was.
TEST_F(CountersTest, TheCallersTableKeepsItsOrderAndRecord) {
  const std::vector<long> mine = DBFOPEN("BZ1000");
  ASSERT_EQ(mine.size(), 1u);
  ASSERT_TRUE(attachIndexes(workAreas().current(), {"BZ1001"}));
  workAreas().current().goBottom();
  const uint32_t where = workAreas().current().recno();
  const std::vector<long> other = DBFOPEN("AZ1000");
  ASSERT_EQ(other.size(), 1u);

  EXPECT_EQ(base::trimBlanks(MZTXT(7, "MPC2000")[0].name), "Schwarz");
  EXPECT_EQ(workAreas().selected(), other[0]) << "the caller's area is selected again";
  platform::dbf::Table& bz = *workAreas().table(static_cast<int>(mine[0]));
  EXPECT_EQ(bz.recno(), where);
  EXPECT_EQ(bz.order(), 1);
  EXPECT_NE(workAreas().areaOf("AZ1000"), 0) << "a table the caller opened stays open";
  DBFCLOSE(other);
  DBFCLOSE(mine);
}

TEST_F(CountersTest, WithoutTheMeterTableNoNamesButMztxtGivesTheDefaults) {
  // Without bz1000.dbf, BZINFO returns no names at all, while MZTXT fills nine entries with the
  // installation's defaults.
  std::filesystem::remove(daten() + "/bz1000.dbf");
  const ModelCounters counters = BZINFO("MPC2000");
  EXPECT_TRUE(counters.names.empty());
  EXPECT_TRUE(counters.rules.empty());
  EXPECT_THAT(namesOf(MZTXT(7, "MPC2000")), ElementsAre("Kopien", "Kopien Format", "", "", "", "", "", "", ""));
}

}  // namespace
}  // namespace tool::portal
