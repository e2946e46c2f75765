#include "base/xbase_number.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace base {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The digits of |number| rounded at `decimals` places, as an integer count of 10^-decimals units
// written in decimal; "" for zero. Rounding works on 15 significant digits, as a double carries no
// more, so that a value written as 1.005 is rounded as 1.005 and not as 1.00499999...
std::string roundedUnits(double magnitude, int decimals) {
  char buf[700];  // 309 integer digits and up to 255 decimals
  if (magnitude >= 1e15) {
    const char* end = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::fixed, decimals).ptr;
    std::string out;
    for (const char* p = buf; p < end; ++p) {
      if (*p != '.') out += *p;
    }
    return out;
  }
  // d.dddddddddddddde+XX, the digits printf's %.14e gives
  const char* end = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific, 14).ptr;
  std::string digits;
  digits += buf[0];
  digits.append(buf + 2, 14);
  int exponent = 0;
  const char* e = buf + 17;
  const bool negative = *e == '-';
  std::from_chars(e + 1, end, exponent);
  if (negative) exponent = -exponent;
  // The digit at index i stands for 10^(exponent - i); keep those down to 10^-decimals.
  const int keep = exponent + decimals + 1;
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
