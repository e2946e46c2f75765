// Typed access to one INI value, the part that the service's and the tool's GETINI/SETINI share: each
// program only finds its own INI file. A value is read cut at its first NUL byte and trimmed of blanks;
// a missing or empty value yields the default unchanged; otherwise the text is converted to the
// default's type.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/date.h"
#include "platform/ini/ini.h"

namespace common {

// Numbers from settings are held within these bounds, whatever the file says: a whole number within
// eight digits (the widest whole numbers of the office tables, and a date as YYYYMMDD), so that a
// counter plus one, a negation or a sum of two stays within an int; a number with decimals within
// what a long holds exactly (shop ids are stored that way). A caller that multiplies bounds its own.
inline constexpr int kIniWholeLimit = 99'999'999;
inline constexpr double kIniNumberLimit = 999'999'999'999'999.0;

// The raw value through GETINISTR (the default handed on only when it is text), cut and trimmed.
std::string iniReadTrimmed(std::string_view file, std::string_view section, std::string_view key,
                           std::optional<std::string_view> textDefault = std::nullopt);

// Typed reads.
std::string iniGet(std::string_view file, std::string_view section, std::string_view key);
std::string iniGet(std::string_view file, std::string_view section, std::string_view key,
                   std::string_view defaultValue);
inline std::string iniGet(std::string_view file, std::string_view section, std::string_view key,
                          const char* defaultValue) {
  return iniGet(file, section, key, std::string_view(defaultValue));
}
int iniGet(std::string_view file, std::string_view section, std::string_view key, int defaultValue);
double iniGet(std::string_view file, std::string_view section, std::string_view key, double defaultValue);
base::Date iniGet(std::string_view file, std::string_view section, std::string_view key, base::Date defaultValue);

// The same typed reads on a file read once (platform::ini::readFile), for a reader of many values.
std::string iniGet(const platform::ini::IniText& ini, std::string_view section, std::string_view key);
std::string iniGet(const platform::ini::IniText& ini, std::string_view section, std::string_view key,
                   std::string_view defaultValue);
inline std::string iniGet(const platform::ini::IniText& ini, std::string_view section, std::string_view key,
                          const char* defaultValue) {
  return iniGet(ini, section, key, std::string_view(defaultValue));
}
int iniGet(const platform::ini::IniText& ini, std::string_view section, std::string_view key, int defaultValue);
double iniGet(const platform::ini::IniText& ini, std::string_view section, std::string_view key, double defaultValue);
base::Date iniGet(const platform::ini::IniText& ini, std::string_view section, std::string_view key,
                  base::Date defaultValue);

// Number, date and text as the INI file stores them: numbers as decimal text without blanks, dates as
// YYYYMMDD, text unchanged.
std::string iniText(int value);
std::string iniText(double value);
std::string iniText(base::Date value);

// Typed writes through SETINISTR.
void iniSet(std::string_view file, std::string_view section, std::string_view key, std::string_view value);
inline void iniSet(std::string_view file, std::string_view section, std::string_view key, const char* value) {
  iniSet(file, section, key, std::string_view(value));
}
void iniSet(std::string_view file, std::string_view section, std::string_view key, int value);
void iniSet(std::string_view file, std::string_view section, std::string_view key, double value);
void iniSet(std::string_view file, std::string_view section, std::string_view key, base::Date value);

}  // namespace common
