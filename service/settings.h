// The service's typed access to its INI file <dataFolder>/<baseName>.ini (the folder as it is at the
// moment of the call).
#pragma once

#include <string>
#include <string_view>

#include "base/date.h"
#include "service/state.h"

namespace service {

// Reads a value (at most 255 characters, ending at a NUL byte) and trims blanks on both sides. An empty
// value gives the default as it stands; otherwise the default's type decides: a number is the value's
// leading number (0 when it has none), a date is the value read as YYYYMMDD (the empty date when it is
// not one), a text is the value.
std::string GETINI(const ServiceState& state, std::string_view section, std::string_view key);
std::string GETINI(const ServiceState& state, std::string_view section, std::string_view key,
                   std::string_view defaultValue);
int GETINI(const ServiceState& state, std::string_view section, std::string_view key, int defaultValue);
double GETINI(const ServiceState& state, std::string_view section, std::string_view key, double defaultValue);
base::Date GETINI(const ServiceState& state, std::string_view section, std::string_view key, base::Date defaultValue);

// Writes a value while holding the INI write lock: a number as its decimal text without blanks, a date
// as YYYYMMDD (the empty date as eight blanks, read back as empty), a text as it stands. Without a
// value the key is removed. A failed write leaves the file as it was and is traced.
void SETINI(ServiceState& state, std::string_view section, std::string_view key, std::string_view value);
void SETINI(ServiceState& state, std::string_view section, std::string_view key, const char* value);
void SETINI(ServiceState& state, std::string_view section, std::string_view key, int value);
void SETINI(ServiceState& state, std::string_view section, std::string_view key, double value);
void SETINI(ServiceState& state, std::string_view section, std::string_view key, base::Date value);
void SETINI(ServiceState& state, std::string_view section, std::string_view key);

}  // namespace service
