/*
 * Reads and writes INI strings through platform::ini, recording each outcome in the thread's last
 * error. With a key, GETINISTR returns the stored value, or the default when none is found (error
 * 2). Without a key, it lists the section's key names. SETINISTR writes a key or deletes a
 * section, turning errno into the error code.
 */
#include "common/ini_strings.h"

#include <cerrno>

#include "common/last_error.h"
#include "platform/ini/ini.h"

namespace common {

void GETINISTR(std::string_view section, std::optional<std::string_view> key,
               std::optional<std::string_view> defaultValue, std::string_view fileName, std::string& buffer) {
  constexpr size_t kMax = platform::ini::kMaxValueLength;
  if (!key) {
    buffer.clear();
    for (const auto& k : platform::ini::readKeys(fileName, section)) {
      buffer += k;
      // Each name is followed by a NUL byte, so "a" and "b" become "a\0b\0".
      buffer += '\0';
    }
    if (buffer.size() > kMax) buffer.resize(kMax);
    setLastError(0);
    return;
  }
  auto value = platform::ini::readValue(fileName, section, *key);
  if (value) {
    buffer = *value;
    setLastError(0);
  } else {
    // A missing default becomes an empty string, and any default is cut to kMax characters.
    buffer = std::string(defaultValue.value_or(std::string_view()).substr(0, kMax));
    setLastError(kErrorFileNotFound);
  }
}

void SETINISTR(std::string_view section, std::optional<std::string_view> key, std::optional<std::string_view> value,
               std::string_view fileName) {
  bool ok =
      key ? platform::ini::writeValue(fileName, section, *key, value) : platform::ini::deleteSection(fileName, section);
  // errno is read right after the platform call so that nothing in between can change it.
  setLastError(ok ? 0 : lastErrorFromErrno(errno));
}

}  // namespace common
