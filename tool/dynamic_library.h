// Bridges to dynamic libraries: whether a library loads, and the one entry of the outside plug-in
// library telmic.so in the program folder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tool {

// True when the library loads (by name with the system's search, or by path); it is freed at once.
bool DLLTEST(std::string_view library);

// One value for the plug-in: a text goes as a zero-terminated character string, a number as a
// pointer-sized integer.
using PluginValue = std::variant<std::string, std::int64_t>;

// The plug-in library of this run: <program folder>/telmic.so.
std::string pluginLibrary();

// Calls the entry TELCALL (or else TELCALLA) of the plug-in library with 0 to 9 values in their order
// and answers its result (a C long). Nothing when the library or the entry is missing (a later call
// tries again), when others than root and this user may change the library (not loaded: reported by
// refuseProgram) or when more than nine values are given. The binding is kept for the process.
std::optional<long> TELCALL(const std::vector<PluginValue>& values);

}  // namespace tool
