/*
 * Reads and writes single INI values, either by file name through GETINISTR and SETINISTR or from
 * an IniText that was already parsed. Every read passes through trimmed(), then through a
 * converter: an empty result gives the caller's default, numbers are clamped to the header's
 * limits, and dates are parsed by base::stod. Writes format a number or date with iniText() first,
 * so a written value reads back as the same type.
 */
#include "common/ini_access.h"

#include <algorithm>
#include <charconv>

#include "base/xbase_number.h"
#include "common/ini_strings.h"
#include "platform/ini/ini.h"

namespace common {

using base::Date;

namespace {

// A value cut at its first NUL byte and trimmed of blanks.
std::string trimmed(std::string buffer) {
  // Anything after a NUL byte is dropped before trimming, so a value written into a fixed-size
  // buffer loses its padding.
  size_t nul = buffer.find('\0');
  if (nul != std::string::npos) buffer.resize(nul);
  size_t b = 0;
  size_t e = buffer.size();
  while (b < e && buffer[b] == ' ') ++b;
  while (e > b && buffer[e - 1] == ' ') --e;
  // When the text is only blanks, b meets e and the result is empty.
  return buffer.substr(b, e - b);
}

// An empty value, whether missing or only blanks, is replaced by the default.
std::string withDefault(std::string value, std::string_view defaultValue) {
  return value.empty() ? std::string(defaultValue) : value;
}

int toInt(const std::string& v, int defaultValue) {
  // Clamps an out-of-range value, for example "-200000000" becomes -99999999. An empty text gives
  // the default, which is not clamped.
  return v.empty() ? defaultValue : std::clamp(base::valInt(v), -kIniWholeLimit, kIniWholeLimit);
}

double toDouble(const std::string& v, double defaultValue) {
  return v.empty() ? defaultValue : std::clamp(base::val(v), -kIniNumberLimit, kIniNumberLimit);
}

// The default is returned unchanged for empty text; any other text goes to base::stod.
Date toDate(const std::string& v, Date defaultValue) { return v.empty() ? defaultValue : base::stod(v); }

// The value as the file's reader gives it: missing, it is the text default (or nothing).
std::string heldValue(const platform::ini::IniText& ini, std::string_view section, std::string_view key,
                      std::optional<std::string_view> textDefault = std::nullopt) {
  // A key that is present keeps its value even when that value is empty; the text default applies
  // only when the key is missing.
  auto value = ini.value(section, key);
  if (value) return trimmed(std::move(*value));
  // The default is cut to kMaxValueLength bytes, then trimmed like a stored value.
  return trimmed(std::string(textDefault.value_or(std::string_view()).substr(0, platform::ini::kMaxValueLength)));
}

}  // namespace

std::string iniReadTrimmed(std::string_view file, std::string_view section, std::string_view key,
                           std::optional<std::string_view> textDefault) {
  std::string buffer;
  // The text default is handed to GETINISTR, which fills buffer.
  GETINISTR(section, key, textDefault, file, buffer);
  return trimmed(std::move(buffer));
}

std::string iniGet(std::string_view file, std::string_view section, std::string_view key) {
  return iniReadTrimmed(file, section, key);
}

std::string iniGet(std::string_view file, std::string_view section, std::string_view key,
                   std::string_view defaultValue) {
  // withDefault is applied again because a key that is present but blank trims to empty without
  // GETINISTR using the default.
  return withDefault(iniReadTrimmed(file, section, key, defaultValue), defaultValue);
}

int iniGet(std::string_view file, std::string_view section, std::string_view key, int defaultValue) {
  // No text default is handed on, so both a missing and a blank value reach toInt as empty and
  // give defaultValue.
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
  // Handles the same blank-but-present case as the file-name overload.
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
  // std::to_chars writes the shortest text that reads back as the same double, for example "0.1"
  // for 0.1.
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

// An empty date is written as an empty value, which later reads back as the caller's default.
std::string iniText(Date value) { return value.empty() ? std::string() : base::dtos(value); }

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
