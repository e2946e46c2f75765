/*
 * Converts numbers and dates to and from the xBase text forms used by STR(), VAL(), DTOC() and
 * CTOD(). Both xbaseStr overloads end in the three-argument one. It rounds through fixedText, then
 * right-aligns the result or fills the width with asterisks. xbaseVal parses through leadingNumber
 * and only chooses the width it reports. Dates travel as Julian day numbers; a conversion that
 * fails shows as blanks or returns 0, the empty date.
 */
#include "platform/dbf/expr_format.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/julian.h"
#include "base/xbase_number.h"

namespace platform::dbf {

using base::fixedText;

std::string xbaseStr(double number, int width, int decimals) {
  if (width < 1) return {};
  if (decimals < 0) decimals = 0;
  // A width too small for the decimals keeps room for one digit and the point.
  if (decimals > 0 && decimals >= width - 1) decimals = width > 2 ? width - 2 : 0;
  // Example: width 3 with decimals 2 lowers decimals to 1, so STR(2.5, 3, 2) gives "2.5". For
  // width 4 and decimals 2, 1234.565 becomes "1234.57", which is seven characters, so the result
  // is "****".
  const std::string text = fixedText(number, decimals);
  const size_t w = static_cast<size_t>(width);
  if (text.empty() || text.size() > w) return std::string(w, '*');
  return std::string(w - text.size(), ' ') + text;
}

std::string xbaseStr(const Value& number) {
  if (number.width > 0) return xbaseStr(number.number, number.width, number.decimals);
  const int decimals = number.decimals > 0 ? number.decimals : 0;
  // With no width, the number gets 10 integer places, plus the point and the decimals: decimals 1
  // gives width 12, so 1.5 comes out as nine blanks then "1.5".
  return xbaseStr(number.number, 10 + (decimals > 0 ? decimals + 1 : 0), decimals);
}

Value xbaseVal(std::string_view text) {
  const base::LeadingNumber number = base::leadingNumber(text);
  // As wide as the text, so that STR(VAL(x)) is as long as x; at least three integer places.
  int width = static_cast<int>(text.size());
  const int minimum = 3 + (number.decimals > 0 ? number.decimals + 1 : 0);
  // Examples: VAL('-3') has size 2 and is raised to width 3. '  12.50xyz' has size 10, above the
  // minimum of 6, so it stays at width 10.
  if (width < minimum) width = minimum;
  return Value::numeric(number.value, width, number.decimals);
}

std::string xbaseDtoc(int32_t julian) {
  int y, m, d;
  if (!base::ymdFromJulian(julian, y, m, d)) return "  /  /  ";
  char buf[32];
  // Only the last two digits of the year are kept, so any century shows the same.
  std::snprintf(buf, sizeof buf, "%02d/%02d/%02d", m, d, y % 100);
  return buf;
}

int32_t xbaseCtod(std::string_view text) {
  int parts[3] = {0, 0, 0};
  int digits[3] = {0, 0, 0};
  int k = 0;
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  for (; i < text.size() && k < 3; ++i) {
    const char ch = text[i];
    if (ch >= '0' && ch <= '9') {
      if (++digits[k] > 4) return 0;
      parts[k] = parts[k] * 10 + (ch - '0');
    } else if (ch == '/' || ch == '.' || ch == '-') {
      if (digits[k] == 0) return 0;
      ++k;
    } else if (ch == ' ') {
      // A blank after year digits ends the scan. A blank after month or day digits rejects the
      // text. Blanks before a part's digits are skipped.
      if (digits[k] != 0 && k == 2) break;
      if (digits[k] != 0) return 0;
    } else {
      return 0;
    }
  }
  // Exactly three parts are needed, and month and day may have at most two digits. "01/02/03" has
  // a two-digit year and becomes 1903-01-02. "  /  /  " already failed at its first slash.
  if (k != 2 || digits[2] == 0 || digits[0] > 2 || digits[1] > 2) return 0;
  int year = parts[2];
  if (digits[2] <= 2) year += 1900;
  return base::julianFromYmd(year, parts[0], parts[1]);
}

}  // namespace platform::dbf
