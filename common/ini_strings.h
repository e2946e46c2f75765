// One INI value read or written, over platform::ini (profile rules, locked read-modify-write).
// File names may use '\' and any letter case.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace common {

// The value of section/key cut to 255 characters into buffer; a missing key gives the default, or ""
// when there is none. With no key, buffer gets the section's key names, each ended by a NUL byte
// (as the Windows call lists them), cut to 255 bytes.
void GETINISTR(std::string_view section, std::optional<std::string_view> key,
               std::optional<std::string_view> defaultValue, std::string_view fileName, std::string& buffer);

// Writes section/key=value; no value deletes the key, no key deletes the whole section.
// GETLASTERROR() is 0 on success, else the reason.
void SETINISTR(std::string_view section, std::optional<std::string_view> key, std::optional<std::string_view> value,
               std::string_view fileName);

}  // namespace common
