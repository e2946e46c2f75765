/*
 * Converts between calendar dates, julian day numbers and YYYYMMDD text, answering 0 or blanks for
 * invalid input. date.cpp builds on julianFromYmd, ymdFromJulian and dtosFromJulian.
 */
#include "base/julian.h"

#include <cstdio>

namespace base {

int32_t julianFromYmd(int year, int month, int day) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return 0;
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (day > kDays[month - 1] + (month == 2 && leap ? 1 : 0)) return 0;
  // Fliegel and Van Flandern
  const int a = (14 - month) / 12;
  const int y = year + 4800 - a;
  const int m = month + 12 * a - 3;
  // Counting years from March puts the leap day at the end; 1 January 2000 gives 2451545.
  return day + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 - 32045;
}

bool ymdFromJulian(int32_t julian, int& year, int& month, int& day) {
  if (julian <= 0) {
    year = month = day = 0;
    return false;
  }
  // 64-bit intermediates keep 4 * a from overflowing for large julian numbers.
  const int64_t a = static_cast<int64_t>(julian) + 32044;
  const int64_t b = (4 * a + 3) / 146097;
  const int64_t c = a - 146097 * b / 4;
  const int64_t d = (4 * c + 3) / 1461;
  const int64_t e = c - 1461 * d / 4;
  const int64_t m = (5 * e + 2) / 153;
  day = static_cast<int>(e - (153 * m + 2) / 5 + 1);
  month = static_cast<int>(m + 3 - 12 * (m / 10));
  year = static_cast<int>(100 * b + d - 4800 + m / 10);
  return true;
}

int32_t julianFromDtos(std::string_view s) {
  // Only the first eight characters are read; anything after them is ignored.
  if (s.size() < 8) return 0;
  int v[3] = {0, 0, 0};
  const int len[3] = {4, 2, 2};
  size_t pos = 0;
  for (int k = 0; k < 3; ++k) {
    for (int i = 0; i < len[k]; ++i, ++pos) {
      const char ch = s[pos];
      if (ch < '0' || ch > '9') return 0;
      v[k] = v[k] * 10 + (ch - '0');
    }
  }
  return julianFromYmd(v[0], v[1], v[2]);
}

std::string dtosFromJulian(int32_t julian) {
  int y, m, d;
  // A year above 9999 would need a fifth digit, so it gives blanks like the empty date.
  if (!ymdFromJulian(julian, y, m, d) || y > 9999) return std::string(8, ' ');
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", y, m, d);
  return buf;
}

}  // namespace base
