#include "common/ini_access.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "common/ini_strings.h"

namespace common {

std::string iniReadTrimmed(std::string_view file, std::string_view section, std::string_view key,
                           std::optional<std::string_view> textDefault) {
  std::string buffer;
  GETINISTR(section, key, textDefault, file, buffer);
  size_t nul = buffer.find('\0');
  if (nul != std::string::npos) buffer.resize(nul);
  size_t b = 0;
  size_t e = buffer.size();
  while (b < e && buffer[b] == ' ') ++b;
  while (e > b && buffer[e - 1] == ' ') --e;
  return buffer.substr(b, e - b);
}

double iniLeadingNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    negative = text[i] == '-';
    ++i;
  }
  double value = 0;
  bool point = false;
  double scale = 1;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c >= '0' && c <= '9') {
      if (point) {
        scale /= 10;
        value += (c - '0') * scale;
      } else {
        value = value * 10 + (c - '0');
      }
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  return negative ? -value : value;
}

std::string iniGet(std::string_view file, std::string_view section, std::string_view key) {
  return iniReadTrimmed(file, section, key);
}

std::string iniGet(std::string_view file, std::string_view section, std::string_view key,
                   std::string_view defaultValue) {
  std::string v = iniReadTrimmed(file, section, key, defaultValue);
  return v.empty() ? std::string(defaultValue) : v;
}

int iniGet(std::string_view file, std::string_view section, std::string_view key, int defaultValue) {
  std::string v = iniReadTrimmed(file, section, key);
  if (v.empty()) return defaultValue;
  double d = std::trunc(iniLeadingNumber(v));
  if (d > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (d < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return static_cast<int>(d);
}

double iniGet(std::string_view file, std::string_view section, std::string_view key, double defaultValue) {
  std::string v = iniReadTrimmed(file, section, key);
  return v.empty() ? defaultValue : iniLeadingNumber(v);
}

Date iniGet(std::string_view file, std::string_view section, std::string_view key, Date defaultValue) {
  std::string v = iniReadTrimmed(file, section, key);
  return v.empty() ? defaultValue : common::stod(v);
}

std::string iniText(int value) { return std::to_string(value); }

std::string iniText(double value) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

std::string iniText(Date value) {
  return value.empty() ? std::string() : common::dtos(value);
}

void iniSet(std::string_view file, std::string_view section, std::string_view key, std::string_view value) {
  SETINISTR(section, key, value, file);
}

void iniSet(std::string_view file, std::string_view section, std::string_view key, int value) {
  SETINISTR(section, key, iniText(value), file);
}

void iniSet(std::string_view file, std::string_view section, std::string_view key, double value) {
  SETINISTR(section, key, iniText(value), file);
}

void iniSet(std::string_view file, std::string_view section, std::string_view key, Date value) {
  SETINISTR(section, key, iniText(value), file);
}

}  // namespace common
