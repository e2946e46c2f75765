/*
 * Implements Date and its text forms on top of julian day numbers. The parts are recomputed from
 * the julian number on each call. The parsers and addMonths build dates through fromYmd, which
 * validates the day first. Parsing and arithmetic give the empty date for malformed input or a
 * result outside years 1 to 9999.
 */
#include "base/date.h"

#include <cstdio>

#include "base/julian.h"

namespace base {
namespace {

// Only the ends are trimmed, so an inner blank makes ctod and stod fail.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

struct Ymd {
  int y = 0, m = 0, d = 0;
};

Ymd ymdOf(Date date) {
  Ymd r;
  if (!date.empty()) base::ymdFromJulian(date.julian(), r.y, r.m, r.d);
  return r;
}

}  // namespace

Date Date::fromYmd(int year, int month, int day) {
  // Every valid date is at least julianFromYmd(1, 1, 1) = 1721426, so a real date never collides
  // with the empty date 0.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return {};
  return fromJulian(base::julianFromYmd(year, month, day));
}

int Date::year() const { return ymdOf(*this).y; }
int Date::month() const { return ymdOf(*this).m; }
int Date::day() const { return ymdOf(*this).d; }

int Date::weekday() const {
  if (empty()) return 0;
  // 2451545 + 1 = 2451546, and 2451546 % 7 = 6, which gives 7.
  return static_cast<int>((julian_ + 1) % 7) + 1;  // julian 2451545 (1 Jan 2000) was a Saturday
}

int daysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return kDays[month - 1] + ((month == 2 && leap) ? 1 : 0);
}

namespace {

// "dd.mm.yy" or "dd.mm.yyyy"; blanks in place of the digits for the empty date.
std::string dayMonthYear(Date date, bool longYear) {
  if (date.empty()) return longYear ? "  .  .    " : "  .  .  ";
  Ymd r = ymdOf(date);
  char buf[16];
  if (longYear) {
    // Each field is reduced modulo its width, so the buffer holds at most 10 characters; in the
    // short form, 2026 prints as 26.
    std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", r.d % 100, r.m % 100, r.y % 10000);
  } else {
    std::snprintf(buf, sizeof buf, "%02d.%02d.%02d", r.d % 100, r.m % 100, r.y % 100);
  }
  return buf;
}

}  // namespace

std::string dtoc(Date date) { return dayMonthYear(date, false); }

std::string dtocLong(Date date) { return dayMonthYear(date, true); }

Date ctod(std::string_view text) {
  std::string_view t = trim(text);
  int parts[3] = {0, 0, 0};
  int digits[3] = {0, 0, 0};
  int k = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    char c = t[i];
    if (c >= '0' && c <= '9') {
      if (digits[k] >= 4) return {};
      parts[k] = parts[k] * 10 + (c - '0');
      ++digits[k];
    } else if ((c == '.' || c == '/' || c == '-') && k < 2 && digits[k] > 0) {
      ++k;
    } else {
      return {};
    }
  }
  if (k != 2 || digits[2] == 0 || digits[0] > 2 || digits[1] > 2) return {};
  int year = parts[2];
  // Only one- or two-digit years use the epoch: 61 becomes 1961, while 59 becomes 1959 and then
  // 2059.
  if (digits[2] <= 2) {
    year += 1900;
    if (year < kEpochYear) year += 100;
  }
  return Date::fromYmd(year, parts[1], parts[0]);
}

std::string dtos(Date date) {
  if (date.empty()) return "        ";
  return base::dtosFromJulian(date.julian());
}

Date stod(std::string_view text) {
  std::string_view t = trim(text);
  // Length is checked after trimming, so " 20261214 " is accepted and "2026121" is not.
  if (t.size() != 8) return {};
  for (char c : t) {
    if (c < '0' || c > '9') return {};
  }
  int y = (t[0] - '0') * 1000 + (t[1] - '0') * 100 + (t[2] - '0') * 10 + (t[3] - '0');
  int m = (t[4] - '0') * 10 + (t[5] - '0');
  int d = (t[6] - '0') * 10 + (t[7] - '0');
  return Date::fromYmd(y, m, d);
}

Date addDays(Date date, int days) {
  if (date.empty()) return date;
  // Days from a setting or a table may lie beyond any date: those give the empty date.
  const int64_t julian = static_cast<int64_t>(date.julian()) + days;
  if (julian < base::julianFromYmd(1, 1, 1) || julian > base::julianFromYmd(9999, 12, 31)) return {};
  return Date::fromJulian(static_cast<int32_t>(julian));
}

int daysBetween(Date a, Date b) {
  if (a.empty() || b.empty()) return 0;
  return a.julian() - b.julian();
}

Date addMonths(Date date, int months) {
  if (date.empty()) return date;
  Ymd r = ymdOf(date);
  // The month index counts from year 0: January 2026 plus 1 month gives 2026*12 + 1, which is year
  // 2026, month 2.
  const int64_t index = static_cast<int64_t>(r.y) * 12 + (r.m - 1) + months;
  // Months from a table may lie beyond any date: those give the empty date.
  if (index < 12 || index > 9999 * 12 + 11) return {};
  const int y = static_cast<int>(index / 12);
  const int m = static_cast<int>(index % 12) + 1;
  int d = r.d;
  // Clamps the day, so 31 January 2026 plus one month becomes 28 February.
  if (d > daysInMonth(y, m)) d = daysInMonth(y, m);
  return Date::fromYmd(y, m, d);
}

Date endOfMonth(Date date) {
  if (date.empty()) return date;
  Ymd r = ymdOf(date);
  return Date::fromYmd(r.y, r.m, daysInMonth(r.y, r.m));
}

}  // namespace base
