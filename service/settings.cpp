/*
 * Typed INI access for the service. Each call resolves the file through state.dataFile(".ini") at
 * that moment. Reads go straight to common::iniGet, whose overloads pick the conversion from the
 * default's type. Writes all pass through writeText, which does the write under
 * state.locks.iniWrite and traces a failure. The number and date SETINI overloads first turn their
 * value into text with common::iniText, and the overload without a value removes the key by
 * passing no text.
 */
#include "service/settings.h"

#include <optional>

#include "common/ini_access.h"
#include "common/ini_strings.h"
#include "common/last_error.h"
#include "service/log.h"

namespace service {
namespace {

// Writes under the INI write lock; a failed write is traced (the file stays as it was).
void writeText(ServiceState& state, std::string_view section, std::string_view key,
               std::optional<std::string_view> value) {
  // The path is taken before the lock is held, so a folder change during the write cannot move it.
  const std::string file = state.dataFile(".ini");
  int error = 0;
  {
    std::lock_guard guard(state.locks.iniWrite);
    common::SETINISTR(section, key, value, file);
    // The error is read inside the lock, straight after the write it belongs to.
    error = common::GETLASTERROR();
  }
  // The trace is written after the lock is released, so the INI lock is never held while the log
  // is written.
  if (error != 0) {
    DEBBUCH(state, "ERROR INI SAVE " + file + " [" + std::string(section) + "] " + std::string(key));
  }
}

}  // namespace

// Reads take no lock; a read running beside a write sees the file either before or after that
// write.
std::string GETINI(const ServiceState& state, std::string_view section, std::string_view key) {
  return common::iniGet(state.dataFile(".ini"), section, key);
}

std::string GETINI(const ServiceState& state, std::string_view section, std::string_view key,
                   std::string_view defaultValue) {
  return common::iniGet(state.dataFile(".ini"), section, key, defaultValue);
}

int GETINI(const ServiceState& state, std::string_view section, std::string_view key, int defaultValue) {
  return common::iniGet(state.dataFile(".ini"), section, key, defaultValue);
}

double GETINI(const ServiceState& state, std::string_view section, std::string_view key, double defaultValue) {
  return common::iniGet(state.dataFile(".ini"), section, key, defaultValue);
}

base::Date GETINI(const ServiceState& state, std::string_view section, std::string_view key, base::Date defaultValue) {
  return common::iniGet(state.dataFile(".ini"), section, key, defaultValue);
}

void SETINI(ServiceState& state, std::string_view section, std::string_view key, std::string_view value) {
  writeText(state, section, key, value);
}

void SETINI(ServiceState& state, std::string_view section, std::string_view key, const char* value) {
  writeText(state, section, key, std::string_view(value));
}

void SETINI(ServiceState& state, std::string_view section, std::string_view key, int value) {
  writeText(state, section, key, common::iniText(value));
}

void SETINI(ServiceState& state, std::string_view section, std::string_view key, double value) {
  writeText(state, section, key, common::iniText(value));
}

void SETINI(ServiceState& state, std::string_view section, std::string_view key, base::Date value) {
  writeText(state, section, key, common::iniText(value));
}

// The empty optional tells SETINISTR to remove the key rather than store an empty text.
void SETINI(ServiceState& state, std::string_view section, std::string_view key) {
  writeText(state, section, key, std::nullopt);
}

}  // namespace service
