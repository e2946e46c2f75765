#include "platform/dbf/expr_format.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/julian.h"

namespace platform::dbf {

namespace {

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

// "-12.50" style text of a rounded number; "" for a value that is not finite.
std::string fixedText(double number, int decimals) {
  if (!std::isfinite(number)) return {};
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

}  // namespace

double xbaseRound(double number, int decimals) {
  if (decimals < 0) {
    const double scale = std::pow(10.0, -decimals);
    return xbaseRound(number / scale, 0) * scale;
  }
  const std::string text = fixedText(number, decimals);
  if (text.empty()) return number;
  double value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

std::string xbaseStr(double number, int width, int decimals) {
  if (width < 1) return {};
  if (decimals < 0) decimals = 0;
  // A width too small for the decimals keeps room for one digit and the point.
  if (decimals > 0 && decimals >= width - 1) decimals = width > 2 ? width - 2 : 0;
  const std::string text = fixedText(number, decimals);
  const size_t w = static_cast<size_t>(width);
  if (text.empty() || text.size() > w) return std::string(w, '*');
  return std::string(w - text.size(), ' ') + text;
}

std::string xbaseStr(const Value& number) {
  if (number.width > 0) return xbaseStr(number.number, number.width, number.decimals);
  const int decimals = number.decimals > 0 ? number.decimals : 0;
  return xbaseStr(number.number, 10 + (decimals > 0 ? decimals + 1 : 0), decimals);
}

Value xbaseVal(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  std::string number;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) number += text[i++];
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') number += text[i++];
  int decimals = 0;
  if (i < text.size() && text[i] == '.') {
    number += text[i++];
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      number += text[i++];
      ++decimals;
    }
  }
  double value = 0;
  if (!number.empty()) {
    // from_chars takes no '+'; a lone sign or point is 0, as strtod reads it.
    const char* begin = number.data() + (number[0] == '+' ? 1 : 0);
    std::from_chars(begin, number.data() + number.size(), value);
  }
  // As wide as the text, so that STR(VAL(x)) is as long as x; at least three integer places.
  int width = static_cast<int>(text.size());
  const int minimum = 3 + (decimals > 0 ? decimals + 1 : 0);
  if (width < minimum) width = minimum;
  return Value::numeric(value, width, decimals);
}

std::string xbaseDtoc(int32_t julian) {
  int y, m, d;
  if (!base::ymdFromJulian(julian, y, m, d)) return "  /  /  ";
  char buf[32];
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
      if (digits[k] != 0 && k == 2) break;
      if (digits[k] != 0) return 0;
    } else {
      return 0;
    }
  }
  if (k != 2 || digits[2] == 0 || digits[0] > 2 || digits[1] > 2) return 0;
  int year = parts[2];
  if (digits[2] <= 2) year += 1900;
  return base::julianFromYmd(year, parts[0], parts[1]);
}

}  // namespace platform::dbf
