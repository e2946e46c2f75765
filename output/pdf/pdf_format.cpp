/*
 * Writes numbers into PDF text with no printf or locale: integers digit by digit, and decimals by
 * scaling to an integer and splitting that into whole and fraction parts. appendFixed2 always
 * keeps two decimals, and appendNumber keeps up to four, dropping trailing zeros and a bare point.
 * fixed2 and plainNumber wrap these into new strings.
 */
#include "output/pdf/pdf_format.h"

#include <cmath>
#include <cstdint>

#include "base/xbase_number.h"

namespace output::pdf {

namespace {

void appendScaled(std::string& out, double value, int decimals, bool trimZeros) {
  static constexpr long long kScale[] = {1, 10, 100, 1000, 10000};
  // Values that are not finite or lie beyond 1e12 are written as 0, which also keeps the scaled
  // product within long long.
  if (!std::isfinite(value) || std::fabs(value) > 1e12) value = 0;
  // llround rounds halves away from zero. For example, 1.25 with four decimals scales to 12500,
  // giving whole 1 and fraction 2500, written "1.25" once trimmed.
  long long scaled = std::llround(value * static_cast<double>(kScale[decimals]));
  if (scaled < 0) {
    out.push_back('-');
    scaled = -scaled;
  }
  long long whole = scaled / kScale[decimals];
  long long frac = scaled % kScale[decimals];
  appendInt(out, whole);
  if (decimals == 0) return;
  char digits[4];
  // Digits fill from the right so that leading zeros of the fraction stay: fraction 5 with two
  // decimals is written "05".
  for (int i = decimals - 1; i >= 0; --i) {
    digits[i] = static_cast<char>('0' + frac % 10);
    frac /= 10;
  }
  int used = decimals;
  if (trimZeros) {
    while (used > 0 && digits[used - 1] == '0') --used;
    // A fraction of all zeros drops the point too, so 3.0 is written "3".
    if (used == 0) return;
  }
  out.push_back('.');
  out.append(digits, static_cast<std::size_t>(used));
}

}  // namespace

void appendInt(std::string& out, long long value) {
  char buf[24];
  int n = 0;
  bool negative = value < 0;
  unsigned long long v =
      negative ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
  do {
    buf[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  if (negative) out.push_back('-');
  while (n > 0) out.push_back(buf[--n]);
}

void appendFixed2(std::string& out, double value) {
  // "-0.00" would read back the same, but the form without the sign is the usual one.
  if (std::fabs(value) < 0.005) value = 0;
  appendScaled(out, value, 2, false);
}

void appendNumber(std::string& out, double value) {
  if (std::fabs(value) < 0.00005) value = 0;
  appendScaled(out, value, 4, true);
}

std::string fixed2(double value) {
  std::string s;
  appendFixed2(s, value);
  return s;
}

std::string plainNumber(double value) {
  std::string s;
  appendNumber(s, value);
  return s;
}

double round2(double value) {
  if (!std::isfinite(value)) return 0;
  // Only infinity and NaN are handled here; all other values go to the xbase rounding.
  return base::xbaseRound(value, 2);
}

}  // namespace output::pdf
