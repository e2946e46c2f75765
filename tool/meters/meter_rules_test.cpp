// The rules of the reading sheets that need no table: months, due dates, salutations, row texts.
#include "tool/meters/meter_rules.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tool::meters {
namespace {

using base::Date;
using ::testing::ElementsAre;

// Lists the months for which the rule holds with the given code or interval, so a test compares a
// whole year's pattern at once.
std::vector<int> monthsWhere(bool (*rule)(int, int), int value) {
  std::vector<int> months;
  for (int m = 1; m <= 12; ++m) {
    if (rule(value, m)) months.push_back(m);
  }
  return months;
}

TEST(MeterRules, ReadingAndBillingMonths) {
  EXPECT_THAT(monthsWhere(isReadingMonth, 1), ElementsAre(3, 6, 9, 12));
  EXPECT_THAT(monthsWhere(isReadingMonth, 2), ElementsAre(6, 12));
  EXPECT_THAT(monthsWhere(isReadingMonth, 3), ElementsAre(12));
  for (int other : {0, 4, 5, 9}) EXPECT_EQ(monthsWhere(isReadingMonth, other).size(), 12u) << other;
  EXPECT_THAT(monthsWhere(isBillingMonth, 3), ElementsAre(3, 6, 9, 12));
  EXPECT_THAT(monthsWhere(isBillingMonth, 6), ElementsAre(6, 12));
  EXPECT_THAT(monthsWhere(isBillingMonth, 12), ElementsAre(12));
  // Reading codes outside 1 to 3 and billing intervals other than 3, 6 and 12 give every month, so
  // the quarterly pattern is code 1 for reading but interval 3 for billing.
  for (int other : {0, 1, 2, 4}) EXPECT_EQ(monthsWhere(isBillingMonth, other).size(), 12u) << other;
}

TEST(MeterRules, DueWhenBothMonthsFitAndTheLimitLiesAfterTheBilledDate) {
  const Date june = Date::fromYmd(2026, 6, 15);
  const Date july = Date::fromYmd(2026, 7, 15);
  struct Case {
    DueCheck check;
    Date today;
    bool due;
  };
  // Each case is reading code, billing interval, billedToEndOfMonth and billed-until date, then
  // today and the expected answer. In the December case code 3 and interval 12 both take December,
  // and the limit, twelve months past the end of December 2026, is December 31, 2027, after
  // November 30, 2027.
  const Case cases[] = {
      // Reading code 1 with quarterly billing: June yes, July no.
      {{1, 3, false, Date::fromYmd(2026, 3, 31)}, june, true},
      {{1, 3, false, Date::fromYmd(2026, 3, 31)}, july, false},
      // Intervals 2 and 4 bill every month: every reading month counts.
      {{1, 2, false, {}}, june, true},
      {{1, 4, false, {}}, june, true},
      {{1, 4, false, {}}, july, false},
      // Limit three months on (end of September) against billed until.
      {{1, 3, false, Date::fromYmd(2026, 9, 29)}, june, true},
      {{1, 3, false, Date::fromYmd(2026, 9, 30)}, june, false},
      // "J": the limit is the end of this month.
      {{1, 3, true, Date::fromYmd(2026, 6, 29)}, june, true},
      {{1, 3, true, Date::fromYmd(2026, 6, 30)}, june, false},
      // Billing interval 0 counts as one month ahead.
      {{0, 0, false, Date::fromYmd(2026, 7, 30)}, june, true},
      {{0, 0, false, Date::fromYmd(2026, 7, 31)}, june, false},
      // A year's billing in December reaches into next year.
      {{3, 12, false, Date::fromYmd(2027, 11, 30)}, Date::fromYmd(2026, 12, 1), true},
  };
  // The message prints the DueCheck fields so a failing case can be told apart.
  for (const Case& c : cases) {
    EXPECT_EQ(isDue(c.check, c.today), c.due) << c.check.readingCode << " " << c.check.billingInterval << " "
                                              << c.check.billedToEndOfMonth << " " << dtos(c.check.billedUntil);
  }
}

TEST(MeterRules, SalutationByContact) {
  EXPECT_EQ(salutation(""), "Sehr geehrter Vertragskunde");
  EXPECT_EQ(salutation("   "), "Sehr geehrter Vertragskunde");
  // The blanks around the contact are trimmed and its bytes converted from code page 850, while
  // the greeting stays unchanged.
  EXPECT_EQ(salutation(" Frau Dr. M\x81ller  "), "Sehr geehrte Frau Dr. M\xfcller");
  EXPECT_EQ(salutation("Herr Meier"), "Sehr geehrter Herr Meier");
  EXPECT_EQ(salutation("Buchhaltung"), "Sehr geehrte(r) Buchhaltung");
  // Lower-case frau does not match the case-sensitive search, so the neutral greeting follows.
  EXPECT_EQ(salutation("frau klein"), "Sehr geehrte(r) frau klein");
}

TEST(MeterRules, RowTexts) {
  EXPECT_EQ(deviceText(" MP*2000*  ", " SN 1  "), "MP2000 #SN 1");
  // Equal location and contract customers give the detail alone; different ones give name, city
  // and detail, and a blank detail adds no trailing comma.
  EXPECT_EQ(locationText({100, 100, "Lager", "12345 Stadt", " Empfang "}), "Empfang");
  EXPECT_EQ(locationText({100, 300, " Lager ", " 12345 Stadt ", " 2. Stock "}), "Lager, 12345 Stadt, 2. Stock");
  EXPECT_EQ(locationText({100, 300, "Lager", "12345 Stadt", "  "}), "Lager, 12345 Stadt");
  EXPECT_EQ(meterText(2, "Farbe"), "Z2 Farbe");
  EXPECT_EQ(customerDigits(42), "0000042");
  EXPECT_EQ(periodOf(Date::fromYmd(2027, 1, 31)), "2701");
  // Customer, then model, then device, then meter.
  EXPECT_LT(sortKey(99, "ZZ", 1, 1), sortKey(100, "AA", 1, 1));
  // The model text decides before the device number: "AB 100" sorts before "C 300" though device
  // 900 is larger than 7.
  EXPECT_LT(sortKey(100, "AB 100", 900, 1), sortKey(100, "C 300", 7, 1));
  // Padded device numbers keep 9 before 10 even though the first row's meter is higher.
  EXPECT_LT(sortKey(100, "AB 100", 9, 2), sortKey(100, "AB 100", 10, 1));
}

TEST(MeterRules, MeterNames) {
  const std::vector<std::string> none(9, "");
  std::vector<std::string> names(9, "");
  names[0] = "S/W  ";
  names[2] = "Farbe";
  std::vector<std::string> rules(9, "");
  rules[0] = "Pool SW";
  rules[1] = "Pool Farbe";
  // Blank meter names are skipped and "S/W  " is trimmed, keeping the order of the rest.
  EXPECT_THAT(meterNames(names, {}, true, "0042"), ElementsAre("S/W", "Farbe"));
  // A non-blank first rule name makes the rule names replace the meter names completely.
  EXPECT_THAT(meterNames(names, rules, false, "0042"), ElementsAre("Pool SW", "Pool Farbe"));
  EXPECT_THAT(meterNames(none, {}, false, "0042"), ElementsAre("Kopien"));
  EXPECT_THAT(meterNames(none, {}, true, "0042"), ElementsAre("Kopien", "Format"));
  EXPECT_THAT(meterNames(none, {}, true, "0032"), ElementsAre("Kopien", "Farbe"));
  EXPECT_THAT(meterNames({}, {}, false, "0042"), ElementsAre("Kopien"));
}

}  // namespace
}  // namespace tool::meters
