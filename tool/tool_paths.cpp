/*
 * Maps a path as a user gives it to the path the tool uses on disk. Each component is trimmed
 * around its name and extension, backslashes become slashes through toSlashes, and empty
 * components are dropped. The joined result then goes through platform::path::resolve. The longest
 * prefix of that result that lstat finds is kept as resolve spelled it, and each later component
 * is upper-cased by toolFileName, except "." and "..".
 */
#include "tool/tool_paths.h"

#include <sys/stat.h>

#include <vector>

#include "base/ascii.h"
#include "platform/path/path.h"

namespace tool {

using base::trimBlanks;

namespace {

// lstat does not follow a symlink, so a link counts as present even when its target is missing.
bool existsExactly(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// A name without the blanks around it and around its extension.
std::string trimName(std::string_view name) {
  std::string n = trimBlanks(name);
  size_t dot = n.rfind('.');
  // dot > 0 keeps a leading-dot name such as ".profile" whole. Example: "  abc .txt " trims to
  // "abc .txt", its dot is at 4, and the result is "abc" + "." + "txt" = "abc.txt".
  if (dot != std::string::npos && dot > 0 && n != "..") {
    n = trimBlanks(std::string_view(n).substr(0, dot)) + "." + trimBlanks(std::string_view(n).substr(dot + 1));
  }
  return n;
}

}  // namespace

std::string toolFileName(std::string_view name) { return base::upperAscii(trimName(name)); }

std::string toolPath(std::string_view path) {
  std::string slashed = platform::path::toSlashes(trimBlanks(path));
  bool absolute = !slashed.empty() && slashed[0] == '/';
  std::vector<std::string> parts;
  size_t start = 0;
  // The <= visits the text after the last slash too, and start = size + 1 ends the loop. Example:
  // "/a//b/" gives the parts a and b, and absolute is true.
  while (start <= slashed.size()) {
    size_t end = slashed.find('/', start);
    if (end == std::string::npos) end = slashed.size();
    std::string part = trimName(std::string_view(slashed).substr(start, end - start));
    if (!part.empty()) parts.push_back(part);
    start = end + 1;
  }
  std::string joined = absolute ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) joined += '/';
    joined += parts[i];
  }
  // With no components, "/" stays "/", while an empty or all-blank path gives ".".
  if (parts.empty()) return joined.empty() ? std::string(".") : joined;

  // Existing components take their on-disk names; the components from the first missing one on are
  // the new names, which the tool creates in upper case.
  std::string resolved = platform::path::resolve(joined);
  std::vector<std::string> rparts;
  // For an absolute path, the leading slash of the resolved text is skipped.
  start = absolute ? 1 : 0;
  while (start <= resolved.size()) {
    size_t end = resolved.find('/', start);
    if (end == std::string::npos) end = resolved.size();
    if (end > start) rparts.push_back(resolved.substr(start, end - start));
    start = end + 1;
  }
  size_t existing = rparts.size();
  auto prefix = [&](size_t n) {
    std::string p = absolute ? "/" : "";
    for (size_t i = 0; i < n; ++i) {
      if (i > 0) p += '/';
      p += rparts[i];
    }
    return p;
  };
  while (existing > 0 && !existsExactly(prefix(existing))) --existing;
  std::string out = prefix(existing);
  for (size_t i = existing; i < rparts.size(); ++i) {
    // This avoids a doubled slash after the root "/", and it adds no leading slash to a relative
    // path whose first component is new.
    if (!out.empty() && out.back() != '/') out += '/';
    std::string name = rparts[i];
    out += (name == "." || name == "..") ? name : toolFileName(name);
  }
  return out.empty() ? std::string(".") : out;
}

}  // namespace tool
