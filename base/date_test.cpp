/*
 * Tests the date text forms, arithmetic and parts against fixed expected values. Results are read
 * through dtos and dtoc, so the empty date shows as blanks. The first test also round-trips valid
 * cases through stod. The second pushes day and month counts to the int limits and to the ends of
 * years 1 and 9999.
 */
#include "base/date.h"

#include <gtest/gtest.h>

#include <limits>

namespace base {
namespace {

TEST(Date, TextFormsAndTheEpoch) {
  struct Case {
    const char* input;  // CTOD
    const char* dtos;   // "" for the empty date
    const char* dtoc;
  } cases[] = {
      {"14.12.26", "20261214", "14.12.26"},
      {"01.01.60", "19600101", "01.01.60"},
      {"31.12.59", "20591231", "31.12.59"},
      {"31.12.99", "19991231", "31.12.99"},
      {"01.01.00", "20000101", "01.01.00"},
      {"29.02.24", "20240229", "29.02.24"},
      {" 1.2.61 ", "19610201", "01.02.61"},
      {"14.12.2026", "20261214", "14.12.26"},
      {"14/12/26", "20261214", "14.12.26"},
      {"01.01.1959", "19590101", "01.01.59"},
      {"29.02.23", "", "  .  .  "},
      {"32.01.26", "", "  .  .  "},
      {"00.01.26", "", "  .  .  "},
      {"  .  .  ", "", "  .  .  "},
      {"", "", "  .  .  "},
      {"14.12", "", "  .  .  "},
      {"14.12.26x", "", "  .  .  "},
      {"1a.12.26", "", "  .  .  "},
  };
  for (const auto& c : cases) {
    Date d = ctod(c.input);
    // An empty expected dtos means eight blanks, the form of the empty date.
    EXPECT_EQ(dtos(d), *c.dtos ? std::string(c.dtos) : std::string(8, ' ')) << c.input;
    EXPECT_EQ(dtoc(d), c.dtoc) << c.input;
    // Only valid dates round-trip; blanks are checked among the bad inputs below.
    if (*c.dtos) {
      EXPECT_EQ(stod(c.dtos), d) << c.input;
    }
  }
  // Wrong lengths, a separator, month 13, 30 February, blanks that trim to nothing and letters
  // must all give the empty date.
  for (const char* bad : {"2026121", "202612144", "2026-12-1", "20261301", "20260230", "        ", "abcdefgh"}) {
    EXPECT_TRUE(stod(bad).empty()) << bad;
  }
  EXPECT_EQ(stod(" 20261214 "), Date::fromYmd(2026, 12, 14));
  EXPECT_EQ(dtocLong(Date::fromYmd(1999, 7, 5)), "05.07.1999");
}

TEST(Date, DayAndMonthArithmetic) {
  Date d = Date::fromYmd(2026, 12, 31);
  EXPECT_EQ(dtos(addDays(d, 1)), "20270101");
  EXPECT_EQ(dtos(addDays(Date::fromYmd(2024, 3, 1), -1)), "20240229");
  // 2026 is not a leap year, so the dates are 365 days apart.
  EXPECT_EQ(daysBetween(Date::fromYmd(2027, 1, 1), Date::fromYmd(2026, 1, 1)), 365);
  EXPECT_TRUE(addDays(Date(), 5).empty());
  EXPECT_EQ(daysBetween(Date(), d), 0);

  struct Case {
    const char* from;
    int months;
    const char* to;
  } cases[] = {
      {"20260131", 1, "20260228"},  {"20240131", 1, "20240229"},  {"20261215", 1, "20270115"},
      {"20260331", -1, "20260228"}, {"20260115", -1, "20251215"}, {"20260531", 13, "20270630"},
      {"20261231", 0, "20261231"},  {"20260228", 12, "20270228"}, {"20240229", -12, "20230228"},
  };
  for (const auto& c : cases) EXPECT_EQ(dtos(addMonths(stod(c.from), c.months)), c.to) << c.from << " " << c.months;
  // Days and months from settings or tables of any size: beyond year 1 to 9999 is the empty date.
  constexpr int kMax = std::numeric_limits<int>::max();
  constexpr int kMin = std::numeric_limits<int>::min();
  // From 31.12.2026, 3000000 days passes 31.12.9999, and -3000000 falls before year 1.
  for (int days : {kMax, kMin, 3000000, -3000000}) EXPECT_TRUE(addDays(d, days).empty()) << days;
  EXPECT_TRUE(addDays(stod("99991231"), 1).empty());
  // The first day of year 1 is still a date; the day before it is not.
  EXPECT_EQ(dtos(addDays(stod("00010102"), -1)), "00010101");
  EXPECT_TRUE(addDays(stod("00010101"), -1).empty());
  for (int months : {kMax, kMin, 100000, -100000}) EXPECT_TRUE(addMonths(d, months).empty()) << months;
  EXPECT_TRUE(addMonths(stod("99991215"), 1).empty());
  EXPECT_TRUE(addMonths(stod("00010115"), -1).empty());
  // Starting from index 12, adding 9998 * 12 + 11 reaches 9999 * 12 + 11, the last month allowed.
  EXPECT_EQ(dtos(addMonths(stod("00010115"), 9998 * 12 + 11)), "99991215");
  EXPECT_EQ(dtos(endOfMonth(stod("20240210"))), "20240229");
  EXPECT_EQ(daysInMonth(1900, 2), 28);
  EXPECT_EQ(daysInMonth(2000, 2), 29);
}

TEST(Date, PartsAndWeekday) {
  Date d = Date::fromYmd(2026, 12, 14);
  EXPECT_EQ(d.year(), 2026);
  EXPECT_EQ(d.month(), 12);
  EXPECT_EQ(d.day(), 14);
  // Under 1 = Sunday numbering, 14.12.2026 gives 2 and 01.01.2000 gives 7.
  EXPECT_EQ(d.weekday(), 2);  // Monday (1 = Sunday)
  EXPECT_EQ(Date::fromYmd(2000, 1, 1).weekday(), 7);
  EXPECT_EQ(Date().weekday(), 0);
  EXPECT_EQ(Date().year(), 0);
  // The empty date, julian 0, orders before every real date.
  EXPECT_LT(Date(), d);
}

}  // namespace
}  // namespace base
