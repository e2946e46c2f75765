// TFTVZEIT, TFTVDATE and EKFZAZ on office tables written with the table engine.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tool/contracts/contract_tables.h"
#include "tool/contracts/contracts.h"
#include "tool/contracts/contracts_test_support.h"

namespace tool::contracts {
namespace {

using base::Date;
using namespace testing;

Date on(int y, int m, int d) { return Date::fromYmd(y, m, d); }

TEST_F(ContractsTest, MonthsToTheNextBillingMonth) {
  // Today is 06.05.2026.
  struct Case {
    int interval;
    Date date;
    int months;
  };
  const Case cases[] = {
      {3, on(2025, 2, 10), 2}, {12, on(2025, 12, 1), 1}, {3, on(2026, 6, 1), 0},  {3, on(2026, 5, 6), 0},
      {2, on(2025, 1, 1), 2},  {4, on(2025, 1, 1), 4},   {6, on(2025, 2, 1), 5},  {1, on(2025, 2, 1), 1},
      {5, on(2025, 2, 1), 1},  {0, on(2025, 2, 1), 1},   {-3, on(2025, 2, 1), 1}, {3, Date(), 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TFTVZEIT(c.interval, c.date), c.months) << c.interval << " " << base::dtoc(c.date);
  }
}

TEST_F(ContractsTest, BillingOfAContractAndOfAPoolMemberThroughItsMaster) {
  table("tv1000", {{{"TV04", number(10)},
                    {"TV13", day(2025, 1, 1)},
                    {"TV16", number(3)},
                    {"TV17", number(0)},
                    {"TV29", day(2025, 10, 1)}},
                   {{"TV04", number(20)}, {"TV05", text("POOL A  #001-001")}},
                   {{"TV04", number(21)},
                    {"TV05", text("POOL A  #001-000")},
                    {"TV13", day(2024, 1, 1)},
                    {"TV16", number(7)},
                    {"TV17", number(1)},
                    {"TV29", day(2025, 3, 1)}},
                   {{"TV04", number(30)}, {"TV05", text("POOL B  #001-001")}, {"TV16", number(1)}},
                   {{"TV04", number(40)}, {"TV16", number(1)}}});
  auto billing = [](const BillingValues& v) {
    return base::dtoc(v.billedUntil) + " " + std::to_string(v.interval) + " " + wholeNumber(v.contract) + " " +
           base::dtoc(v.start) + " " + wholeNumber(v.serviceFlag);
  };
  // The date before the billed-until date bills up to the month before its own.
  EXPECT_EQ(billing(TFTVDATE(10, on(2027, 1, 31))), "01.10.25 3 10 01.01.25 0");
  EXPECT_EQ(billing(TFTVDATE(10, on(2025, 6, 15))), "01.05.25 3 10 01.01.25 0");
  // A member is billed through its master; an interval the office does not know bills monthly.
  EXPECT_EQ(billing(TFTVDATE(20, Date())), "01.03.25 1 21 01.01.24 1");
  // Defaults: no master, no billed-until date, no such contract, no contract.
  for (double contract : {30.0, 40.0, 99.0, 0.0}) {
    EXPECT_EQ(billing(TFTVDATE(contract, on(2025, 6, 15))), "01.06.25 1 0   .  .   0") << contract;
  }
}

TEST_F(ContractsTest, TravelChargeAndLabourRateOfACall) {
  table("la1000", {{{"LA04", number(1)}, {"LA05", text("ap")}, {"LA23", number(11, 2)}, {"LA33", number(40, 2)}},
                   {{"LA04", number(2)}, {"LA05", text("az")}, {"LA23", number(22, 2)}, {"LA33", number(60, 2)}},
                   {{"LA04", number(3)}, {"LA05", text("az_f")}, {"LA23", number(33, 2)}, {"LA33", number(80, 2)}},
                   {{"LA04", number(4)}, {"LA05", text("apx")}, {"LA23", number(99, 2)}, {"LA33", number(99, 2)}}});
  // Customer 7 has its own labour price; zones by post-code range and by place name.
  table("kp1000", {{{"KP04", number(1)}, {"KP05", number(3)}, {"KP07", number(44, 2)}},
                   {{"KP04", number(7)}, {"KP05", number(2)}, {"KP07", number(50, 2)}}});
  table("op1000", {{{"OP03", text("Zone 1")}, {"OP04", text("10000 19999")}, {"OP05", number(16, 2)}},
                   {{"OP03", text("Zone 2")}, {"OP04", text("23456")}, {"OP05", number(18, 2)}},
                   {{"OP03", text("Bad Vilbel")}, {"OP04", text("")}, {"OP05", number(30, 2)}},
                   {{"OP03", text("Bad")}, {"OP04", text("")}, {"OP05", number(24, 2)}}});
  table("tm1000",
        {{{"TM04", text("MX10")}, {"TM07", number(90, 2)}}, {{"TM04", text("MX1")}, {"TM07", number(70, 2)}}});
  struct Case {
    const char* id;
    double customer;
    const char* place;
    const char* kind;
    Date date;
    double travel;
    double labour;
  };
  const Case cases[] = {
      {"0042", 1, "12345 Irgendwo", "K", on(2025, 1, 1), 8, 35},     // zone 10000-19999; the model's rate
      {"0042", 1, "23456 Irgendwo", "K", on(2025, 1, 1), 9, 35},     // the zone of one code
      {"0042", 1, "23457 Bad Vilbel", "K", on(2025, 1, 1), 12, 35},  // the place's first word
      {"0016", 1, "23457 Bad Vilbel", "K", on(2025, 1, 1), 11, 22},  // purchase prices
      {"0042", 1, "      Hanau", "F", on(2025, 1, 1), 20, 22},       // no zone: list price; "az_f"
      {"0042", 7, "12345 Irgendwo", "K", on(2025, 1, 1), 8, 25},     // the customer's labour price
      {"0014", 1, "12345 Irgendwo", "K", on(2025, 1, 1), 0.01, 22},
      {"0032", 1, "12345 Irgendwo", "K", on(2008, 1, 15), 8, 2.40},
      {"0032", 1, "12345 Irgendwo", "K", on(2008, 2, 1), 8, 22},
      {"0054", 1, "12345 Irgendwo", "K", on(2008, 8, 31), 8, 2.95},
      {"0054", 1, "12345 Irgendwo", "K", Date(), 8, 22},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " " + c.place);
    useInstallation(c.id);
    const CallRates rates = EKFZAZ(c.customer, c.place, c.kind, "MX1", c.date);
    EXPECT_DOUBLE_EQ(rates.travel, c.travel);
    EXPECT_DOUBLE_EQ(rates.labour, c.labour);
  }
  // A model the table does not hold, though a longer one begins with its name: the list price.
  useInstallation("0042");
  EXPECT_DOUBLE_EQ(EKFZAZ(1, "12345 Irgendwo", "K", "MX", on(2025, 1, 1)).labour, 30);
  std::filesystem::remove(daten() + "/tm1000.dbf");
  const CallRates none = EKFZAZ(1, "12345 Irgendwo", "K", "MX1", on(2025, 1, 1));
  EXPECT_EQ(none.travel + none.labour, 0);
}

}  // namespace
}  // namespace tool::contracts
