// Dates in the runtime conventions of both programs: shown as dd.mm.yy, two-digit years read as
// 1960-2059, stored in settings and keys as YYYYMMDD. A Date is a julian day number (0 = the empty
// date), as the table engine stores dates. Today's date comes from a clock: common/clock_date.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace base {

class Date {
 public:
  Date() = default;  // the empty date
  static Date fromJulian(int32_t julian) {
    Date d;
    d.julian_ = julian < 0 ? 0 : julian;
    return d;
  }
  // Empty date for an invalid day.
  static Date fromYmd(int year, int month, int day);

  bool empty() const { return julian_ == 0; }
  int32_t julian() const { return julian_; }
  int year() const;  // 0 for the empty date
  int month() const;
  int day() const;
  int weekday() const;  // 1 = Sunday .. 7 = Saturday (DOW); 0 for the empty date

  auto operator<=>(const Date&) const = default;

 private:
  int32_t julian_ = 0;
};

// The first year that two-digit years are read into (SET EPOCH).
inline constexpr int kEpochYear = 1960;

// "dd.mm.yy" (DTOC); "  .  .  " for the empty date.
std::string dtoc(Date date);
// "dd.mm.yyyy".
std::string dtocLong(Date date);
// Reads "dd.mm.yy" or "dd.mm.yyyy" (CTOD; any of . / - as separator, blanks trimmed); a two-digit
// year is taken into 1960-2059. The empty date for anything else.
Date ctod(std::string_view text);
// "YYYYMMDD" (DTOS); eight blanks for the empty date.
std::string dtos(Date date);
// Reads exactly "YYYYMMDD" (STOD; blanks trimmed); the empty date for anything else.
Date stod(std::string_view text);

// Day arithmetic; the empty date stays empty.
Date addDays(Date date, int days);
// Difference in days (a - b); 0 when either is empty.
int daysBetween(Date a, Date b);
// The same day n months later (or earlier); a day beyond the target month's end becomes its last day
// (31.01. + 1 month = 28./29.02.).
Date addMonths(Date date, int months);
int daysInMonth(int year, int month);
Date endOfMonth(Date date);

}  // namespace base
