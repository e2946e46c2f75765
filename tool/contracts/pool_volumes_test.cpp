// PVAKT on office tables written with the table engine; the pool readings read back with python3-dbf.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tool/contracts/contracts.h"
#include "tool/contracts/contracts_test_support.h"

namespace tool::contracts {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;
using namespace testing;

Row meters(const std::string& model, std::vector<std::string> names) {
  Row row = {{"BZ04", text(model)}};
  for (size_t n = 0; n < names.size(); ++n) row.push_back({"BZ1" + std::to_string(n + 1), text(names[n])});
  return row;
}

Row contract(double id, const std::string& group, double first = 0, double second = 0) {
  return {{"TV04", number(id)}, {"TV05", text(group)}, {"TV23", number(first, 4)}, {"TV34", number(second, 4)}};
}

Row device(double id, double contractId, const std::string& model) {
  return {{"TS04", number(id)}, {"TS16", number(contractId)}, {"TS12", text(model)}, {"TS24", day(2026, 1, 1)}};
}

Row reading(double device, const char* kind, Value date, std::vector<double> values) {
  Row row = {{"AZ04", number(device)}, {"AZ05", text(kind)}, {"AZ06", date}};
  for (size_t n = 0; n < values.size(); ++n) row.push_back({"AZ1" + std::to_string(n + 1), number(values[n])});
  return row;
}

class PoolVolumesTest : public ContractsTest {
 protected:
  PoolVolumesTest() {
    // "POOL A": prices from the master's contract; a rule takes the scans twice onto the black
    // counter and off the colour counter.
    Row poolA = meters("POOL A  #001", {"Schwarz", "Farbe"});
    poolA.push_back({"BZ21", text("Scan")});
    poolA.push_back({"BZ31", number(1)});
    poolA.push_back({"BZ41", number(2, 2)});
    poolA.push_back({"BZ51", number(2)});
    meterDefinitions({meters("TWO", {"Schwarz", "Farbe"}), meters("THREE", {"Schwarz", "Farbe", "Scan"}),
                      meters("FOUR", {"Schwarz", "Farbe", "Fax"}), poolA,
                      meters("POOL M  #002", {"Schwarz", "Farbe", "Scan"}), meters("POOL X  #003", {"Schwarz"}),
                      meters("POOL G  #004", {"Gesamt", "Farbe"})});
    table("tv1000",
          {contract(100, "POOL A  #001-000", 0.05, 0.10), contract(101, "POOL A  #001-001"),
           contract(102, "POOL A  #001-002"), contract(103, "POOL A  #001-003", 0.5, 0.5),
           contract(200, "POOL M  #002-000"), contract(201, "POOL M  #002-001"), contract(202, "POOL M  #002-002"),
           contract(300, "POOL X  #003-000"), contract(301, "POOL X  #003-001", 0.99, 0.98),
           contract(400, "WARTUNG     -000", 1, 2), contract(401, "WARTUNG     -001", 0.7, 0.6),
           contract(500, "POOL G  #004-000", 0.01, 0.02), contract(501, "POOL G  #004-001")});
    // 3000 more black copies over 90 days: 1000 a month; 900 more colour copies: 300.
    auto rising = [](double id, double contractId) {
      Row row = device(id, contractId, "TWO");
      for (const auto& f : Row{{"TS23", number(1000)},
                               {"TS19", number(4000)},
                               {"TS28", number(500)},
                               {"TS21", number(1400)},
                               {"TS63", day(2026, 4, 1)}}) {
        row.push_back(f);
      }
      return row;
    };
    Row falling = device(503, 103, "TWO");
    for (const auto& f : Row{{"TS23", number(1000)}, {"TS19", number(900)}, {"TS63", day(2026, 4, 1)}}) {
      falling.push_back(f);
    }
    Row sameDay = device(601, 201, "TWO");
    for (const auto& f : Row{{"TS23", number(10)}, {"TS19", number(400)}, {"TS63", day(2026, 1, 1)}}) {
      sameDay.push_back(f);
    }
    // The "POOL G" member counts under the pool's own counter names.
    table("ts1000", {rising(501, 101), device(502, 102, "THREE"), falling, sameDay, device(602, 202, "FOUR"),
                     device(701, 301, "TWO"), device(801, 401, "TWO"), rising(901, 501)});
    // The three-counter devices' own price rows, and the "POOL M" pool's prices (alternative prices
    // where set).
    table("vz1000", {{{"VZ04", number(502)}},
                     {{"VZ04", number(602)}},
                     {{"VZ04", number(9000200)},
                      {"VZ07", text("E")},
                      {"VZ15", number(0.02, 4)},
                      {"VZ17", number(0.03, 4)},
                      {"VZ25", number(0.04, 4)}}});
    // Device 502 from 0/0/100 on 01.01. to 600/300/400 sixty days later: 300, 150, 150 a month; the
    // newest of the readings on one date is the first in index order.
    table("az1000", {reading(502, "I", day(2026, 1, 1), {0, 0, 100}), reading(502, "a", day(2026, 2, 1), {1, 1, 1}),
                     reading(502, "T", day(2026, 3, 2), {900, 900, 900}),
                     reading(502, "A", day(2026, 3, 2), {600, 300, 400}), reading(502, "M", day(2026, 4, 1), {5, 5, 5}),
                     reading(9000100, "D", Value::date(0), {7, 7, 7, 7, 7, 7, 7, 7, 7})});
  }

  std::vector<std::string> poolReadings() { return rows("az1000", "AZ04,AZ05,AZ11,AZ12,AZ13,AZ14,AZ19"); }
  std::vector<std::string> prices() { return rows("tv1000", "TV04,TV23,TV34"); }
};

TEST_F(PoolVolumesTest, MembersTakeThePoolPricesAndTheirVolumesAddUpInThePoolReading) {
  PVAKT(false);
  // POOL A: 1000 + 300 + 2 x 150 black, 300 + 150 - 2 x 150 colour, the old values replaced. POOL M:
  // a reading without days adds nothing, three counters leave AZ14 to AZ19 at 0. No reading for the
  // pool without prices, nor for a group that is no pool.
  EXPECT_THAT(poolReadings(), Contains("9000100|D|1600|150|0|0|0"));
  EXPECT_THAT(poolReadings(), Contains("9000200|D|0|0|0|0|0"));
  EXPECT_THAT(poolReadings(), Contains("9000500|D|1000|300|0|0|0"));
  EXPECT_EQ(poolReadings().size(), 8u);
  EXPECT_THAT(prices(), ElementsAre("100|0.05|0.1", "101|0.05|0.1", "102|0.0|0.0", "103|0.05|0.1", "200|0.0|0.0",
                                    "201|0.03|0.04", "202|0.0|0.0", "300|0.0|0.0", "301|0.99|0.98", "400|1.0|2.0",
                                    "401|0.7|0.6", "500|0.01|0.02", "501|0.01|0.02"));
  // Three-counter members keep their prices in their own price row: the scan counter at the price of
  // the counter its rule adds to.
  EXPECT_THAT(rows("vz1000", "VZ04,VZ15,VZ25,VZ35"),
              ElementsAre("502|0.05|0.1|0.05", "602|0.03|0.04|", "9000200|0.02|0.04|"));
  EXPECT_THAT(traces(), ElementsAre("PVAKT START", "PVAKT STOP"));

  // A second run recomputes the same sums.
  PVAKT(false);
  EXPECT_THAT(poolReadings(), Contains("9000100|D|1600|150|0|0|0"));
  EXPECT_EQ(poolReadings().size(), 8u);
}

TEST_F(PoolVolumesTest, TheTraceRunTellsEveryVolumeAndEveryCounterThePoolDoesNotKnow) {
  PVAKT(true);
  const std::vector<std::string> lines = traces();
  EXPECT_THAT(lines, Contains("POOL A  #001-001 schwarz 1000.00"));
  EXPECT_THAT(lines, Contains("POOL A  #001-002 scan 300.00"));
  EXPECT_THAT(lines, Contains("POOL A  #001-002 scan -300.00"));
  EXPECT_THAT(lines, Contains("POOL M  #002-002 fax NICHT GEFUNDEN!!!"));
  // Name in 20 columns, price in 10 with four decimals, volume in 10.
  EXPECT_THAT(lines,
              Contains(std::string("POOL A  #001 schwarz") + std::string(13, ' ') + "    0.0500" + "      1600"));
  EXPECT_THAT(lines, Contains(std::string("POOL M  #002 scan") + std::string(16, ' ') + "    0.0000" + "         0"));
  EXPECT_THAT(lines, Not(Contains(::testing::HasSubstr("WARTUNG"))));
}

TEST_F(PoolVolumesTest, AMissingTableChangesNothing) {
  std::filesystem::remove(daten() + "/vz1000.dbf");
  PVAKT(true);
  EXPECT_THAT(poolReadings(), Contains("9000100|D|7|7|7|7|7"));
  EXPECT_THAT(traces(), ElementsAre("PVAKT START", "PVAKT STOP"));
}

TEST_F(PoolVolumesTest, ALockedMemberIsLeftForTheNextRun) {
  platform::dbf::OpenOptions shared;
  auto other = platform::dbf::Table::open(tablePath("tv1000"), shared);
  other->gotoRecord(3);  // contract 102, the three-counter member
  ASSERT_TRUE(other->rlock());
  PVAKT(false);
  EXPECT_THAT(poolReadings(), Contains("9000100|D|1000|300|0|0|0"));
  EXPECT_THAT(rows("vz1000", "VZ04,VZ15"), Contains("502|"));
}

}  // namespace
}  // namespace tool::contracts
