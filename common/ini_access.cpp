#include "common/ini_access.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "common/ini_strings.h"
#include "platform/ini/ini.h"

namespace common {

namespace {

// A value cut at its first NUL byte and trimmed of blanks.
std::string trimmed(std::string buffer) {
  size_t nul = buffer.find('\0');
  if (nul != std::string::npos) buffer.resize(nul);
  size_t b = 0;
  size_t e = buffer.size();
  while (b < e && buffer[b] == ' ') ++b;
  while (e > b && buffer[e - 1] == ' ') --e;
  return buffer.substr(b, e - b);
}

std::string withDefault(std::string value, std::string_view defaultValue) {
  return value.empty() ? std::string(defaultValue) : value;
}

int toInt(const std::string& v, int defaultValue) {
  if (v.empty()) return defaultValue;
  double d = std::trunc(iniLeadingNumber(v));
  if (d > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (d < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return static_cast<int>(d);
}

double toDouble(const std::string& v, double defaultValue) { return v.empty() ? defaultValue : iniLeadingNumber(v); }

Date toDate(const std::string& v, Date defaultValue) { return v.empty() ? defaultValue : common::stod(v); }

// The value as the file's reader gives it: missing, it is the text default (or nothing).
std::string heldValue(const platform::ini::IniText& ini, std::string_view section, std::string_view key,
                      std::optional<std::string_view> textDefault = std::nullopt) {
  auto value = ini.value(section, key);
  if (value) return trimmed(std::move(*value));
  return trimmed(std::string(textDefault.value_or(std::string_view()).substr(0, platform::ini::kMaxValueLength)));
}

}  // namespace

std::string iniReadTrimmed(std::string_view file, std::string_view section, std::string_view key,
                           std::optional<std::string_view> textDefault) {
  std::string buffer;
  GETINISTR(section, key, textDefault, file, buffer);
  return trimmed(std::move(buffer));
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
  return withDefault(iniReadTrimmed(file, section, key, defaultValue), defaultValue);
}

int iniGet(std::string_view file, std::string_view section, std::string_view key, int defaultValue) {
  return toInt(iniReadTrimmed(file, section, key), defaultValue);
}

double iniGet(std::string_view file, std::string_view section, std::string_view key, double defaultValue) {
  return toDouble(iniReadTrimmed(file, section, key), defaultValue);
}

Date iniGet(std::string_view file, std::string_view section, std::string_view key, Date defaultValue) {
  return toDate(iniReadTrimmed(file, section, key), defaultValue);
}

std::string iniGet(const platform::ini::IniText& ini, std::string_view section, std::string_view key) {
  return heldValue(ini, section, key);
}

std::string iniGet(const platform::ini::IniText& ini, std::string_view section, std::string_view key,
                   std::string_view defaultValue) {
  return withDefault(heldValue(ini, section, key, defaultValue), defaultValue);
}

int iniGet(const platform::ini::IniText& ini, std::string_view section, std::string_view key, int defaultValue) {
  return toInt(heldValue(ini, section, key), defaultValue);
}

double iniGet(const platform::ini::IniText& ini, std::string_view section, std::string_view key, double defaultValue) {
  return toDouble(heldValue(ini, section, key), defaultValue);
}

Date iniGet(const platform::ini::IniText& ini, std::string_view section, std::string_view key, Date defaultValue) {
  return toDate(heldValue(ini, section, key), defaultValue);
}

std::string iniText(int value) { return std::to_string(value); }

std::string iniText(double value) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

std::string iniText(Date value) { return value.empty() ? std::string() : common::dtos(value); }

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
