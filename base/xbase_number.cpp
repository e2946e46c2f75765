#include "base/xbase_number.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

namespace base {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A positive finite number as decimal digits d0 d1 d2 ... where the digit at index i stands for
// 10^(exponent - i), as to_chars writes it in scientific form (with `precision` digits after the
// first, or the shortest that reads back as the same double without one).
struct Digits {
  std::string digits;
  int exponent = 0;
};

Digits digitsOf(double magnitude, std::optional<int> precision) {
  char buf[64];
  const char* end = precision
                        ? std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific, *precision).ptr
                        : std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific).ptr;
  Digits out;
  const char* e = std::find(static_cast<const char*>(buf), end, 'e');
  for (const char* p = buf; p < e; ++p) {
    if (*p != '.') out.digits += *p;
  }
  const bool negative = e[1] == '-';
  std::from_chars(e + 2, end, out.exponent);
  if (negative) out.exponent = -out.exponent;
  return out;
}

// The digits down to 10^-decimals, the first one left out rounding the last half away from zero.
std::string roundedAt(Digits d, int decimals) {
  std::string& digits = d.digits;
  const int keep = d.exponent + decimals + 1;
  if (keep < 0) return {};
  if (keep >= static_cast<int>(digits.size())) {
    digits.append(static_cast<size_t>(keep) - digits.size(), '0');
    return digits;
  }
  const bool up = digits[static_cast<size_t>(keep)] >= '5';
  digits.resize(static_cast<size_t>(keep));
  if (up) {
    int i = keep - 1;
    for (; i >= 0; --i) {
      if (digits[static_cast<size_t>(i)] == '9') {
        digits[static_cast<size_t>(i)] = '0';
      } else {
        ++digits[static_cast<size_t>(i)];
        break;
      }
    }
    if (i < 0) digits.insert(digits.begin(), '1');
  }
  return digits;
}

// The digits of |number| rounded at `decimals` places, as an integer count of 10^-decimals units
// written in decimal; "" for zero. Where the rounding digit lies within the first 15 significant
// digits, rounding works on those 15, as xBase does, so that 1.005 is rounded as 1.005 and a product
// such as 2.50 * 1.19 (2.97499999999999964...) as 2.975. Where more digits are kept (12345678901234.125
// at two places), it works on the shortest text that reads back as the same double: every digit the
// double holds, and none of the binary noise beyond them.
std::string roundedUnits(double magnitude, int decimals) {
  if (magnitude >= 1e15) {
    char buf[700];  // 309 integer digits and up to 255 decimals
    const char* end = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::fixed, decimals).ptr;
    std::string out;
    for (const char* p = buf; p < end; ++p) {
      if (*p != '.') out += *p;
    }
    return out;
  }
  constexpr int kSignificant = 15;
  const Digits fifteen = digitsOf(magnitude, kSignificant - 1);
  if (fifteen.exponent + decimals + 1 < kSignificant) return roundedAt(fifteen, decimals);
  return roundedAt(digitsOf(magnitude, std::nullopt), decimals);
}

template <typename Whole>
Whole clampTo(double value) {
  if (std::isnan(value)) return 0;
  const double whole = std::trunc(value);
  // Compared as doubles: the limits of a 64-bit type are not exact in a double, so the upper end is
  // taken by >=, which its double value (2^63) already exceeds.
  if (whole >= static_cast<double>(std::numeric_limits<Whole>::max())) return std::numeric_limits<Whole>::max();
  if (whole <= static_cast<double>(std::numeric_limits<Whole>::min())) return std::numeric_limits<Whole>::min();
  return static_cast<Whole>(whole);
}

}  // namespace

LeadingNumber leadingNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  const size_t start = i;
  while (i < text.size() && isDigit(text[i])) ++i;
  const size_t integerEnd = i;
  LeadingNumber out;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && isDigit(text[i])) {
      ++i;
      ++out.decimals;
    }
  }
  const std::string_view number = text.substr(start, i - start);
  if (number.find_first_of("0123456789") == std::string_view::npos) return out;
  double magnitude = 0;
  if (std::from_chars(number.data(), number.data() + number.size(), magnitude).ec == std::errc::result_out_of_range) {
    // Beyond a double's range: far too large when the whole part has digits other than 0, else too small.
    const bool large = text.substr(start, integerEnd - start).find_first_not_of('0') != std::string_view::npos;
    magnitude = large ? std::numeric_limits<double>::max() : 0;
  }
  out.value = negative && magnitude != 0 ? -magnitude : magnitude;
  return out;
}

int clampToInt(double value) { return clampTo<int>(value); }
long clampToLong(double value) { return clampTo<long>(value); }

std::string fixedText(double number, int decimals) {
  if (!std::isfinite(number)) return {};
  decimals = decimals < 0 ? 0 : decimals > 255 ? 255 : decimals;  // the widest STR there is
  std::string units = roundedUnits(std::fabs(number), decimals);
  const size_t first = units.find_first_not_of('0');
  const bool zero = first == std::string::npos;
  units = zero ? std::string() : units.substr(first);
  const size_t d = static_cast<size_t>(decimals);
  if (units.size() < d + 1) units.insert(0, d + 1 - units.size(), '0');
  std::string out = (number < 0 && !zero) ? "-" : "";
  out += units.substr(0, units.size() - d);
  if (d > 0) {
    out += '.';
    out += units.substr(units.size() - d);
  }
  return out;
}

double xbaseRound(double number, int decimals) {
  if (!std::isfinite(number)) return number;
  if (decimals < 0) {
    const double scale = std::pow(10.0, -decimals);
    return xbaseRound(number / scale, 0) * scale;
  }
  const std::string text = fixedText(number, decimals);
  double value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

std::string wholeNumber(double number) {
  const std::string text = fixedText(number, 0);
  return text.empty() ? "0" : text;
}

std::string rightAligned(double number, int width) {
  const std::string text = wholeNumber(number);
  return width > static_cast<int>(text.size()) ? std::string(static_cast<std::size_t>(width) - text.size(), ' ') + text
                                               : text;
}

}  // namespace base
