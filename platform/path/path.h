// Paths as the programs see them: settings and built paths may use '\' and any letter case, while the
// files of the office application on disk are mixed case. Every open of an existing file goes through
// resolve(), which matches each component exactly first and then case-insensitively (ASCII letters).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::path {

// '\' becomes '/'.
std::string toSlashes(std::string_view path);

// A path beginning with "\\" or "//" (a network path in the settings).
bool isNetworkPath(std::string_view path);

// a + "/" + b with exactly one separator between them; either may use '\'. An empty a gives b.
std::string join(std::string_view a, std::string_view b);
std::string join(std::string_view a, std::string_view b, std::string_view c);

// The folder part ("" when none) and the last component of a path ('\' or '/').
std::string folderOf(std::string_view path);
std::string fileNameOf(std::string_view path);

// The on-disk form of a path: '\' -> '/', and each component that exists under another letter case
// takes the name found on disk (exact match first, then the first case-insensitive match in directory
// order). From the first component that does not exist on, the given names are kept, so the result is
// also the name under which a new file is created ("a new file takes the given name unless a case
// variant already exists").
std::string resolve(std::string_view path);

// resolve() when the whole path exists (file or folder), else nothing.
std::optional<std::string> resolveExisting(std::string_view path);

// True when resolve() finds the path on disk (any type).
bool exists(std::string_view path);
bool isFolder(std::string_view path);

// A file mask with '*' and '?' matched against a name, case-insensitively. "*.*" matches every name,
// also names without a dot, as on the office application's platform.
bool matchesMask(std::string_view name, std::string_view mask);

// Names (without folder) of the regular files in a folder (resolved) that match the mask, sorted by
// name. An unreadable or missing folder gives an empty list.
std::vector<std::string> listFiles(std::string_view folder, std::string_view mask);

}  // namespace platform::path
