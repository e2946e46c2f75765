/*
 * Turns paths written with '\' and in any letter case into paths as they exist on disk, and lists
 * and matches folder entries. resolve() walks a path component by component, keeping each one that
 * stat finds and otherwise taking the first case-insensitive name from readdir; once a component
 * is not found, the rest stay as given. resolveExisting, exists and isFolder add a final stat to
 * resolve. FolderListing reads a folder once and indexes its names for the same
 * exact-then-case-insensitive lookup, and listFiles filters a folder by mask and file type.
 */
#include "platform/path/path.h"

#include "base/ascii.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>

namespace platform::path {
namespace {

bool statExists(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0;
}

// The name in folder that equals name case-insensitively, first in directory order; "" when none.
std::string findNoCase(const std::string& folder, std::string_view name) {
  // An empty folder means the current directory.
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return {};
  std::string found;
  while (dirent* e = ::readdir(dir)) {
    std::string_view n(e->d_name);
    if (n == "." || n == "..") continue;
    // The first match in readdir order wins, not the closest one.
    if (base::equalsNoCase(n, name)) {
      found.assign(n);
      break;
    }
  }
  ::closedir(dir);
  return found;
}

// '?' matches any one character, and letters compare after lowerAscii. On a mismatch, the last '*'
// takes one more character and matching restarts after it. For "abcabd" against "*abd", the '*'
// first takes nothing and fails at 'c', then eventually takes "abc", and "abd" matches the rest.
bool maskMatch(std::string_view name, std::string_view mask) {
  // Iterative wildcard match with backtracking on the last '*'.
  size_t n = 0, m = 0, starM = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (m < mask.size() && (mask[m] == '?' || base::lowerAscii(mask[m]) == base::lowerAscii(name[n]))) {
      ++n;
      ++m;
    } else if (m < mask.size() && mask[m] == '*') {
      starM = m++;
      starN = n;
    } else if (starM != std::string_view::npos) {
      m = starM + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  // Once the name is used up, only trailing '*'s may be left in the mask.
  return m == mask.size();
}

}  // namespace

std::string toSlashes(std::string_view path) {
  std::string s(path);
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

bool isNetworkPath(std::string_view path) {
  // Any mix of the two slash kinds counts, so "\/server" is a network path too.
  return path.size() >= 2 && (path[0] == '\\' || path[0] == '/') && (path[1] == '\\' || path[1] == '/');
}

std::string join(std::string_view a, std::string_view b) {
  std::string left = toSlashes(a);
  std::string right = toSlashes(b);
  if (left.empty()) return right;
  if (right.empty()) return left;
  while (left.size() > 1 && left.back() == '/') left.pop_back();
  size_t skip = 0;
  while (skip < right.size() && right[skip] == '/') ++skip;
  // A left part still ending in '/' can only be the root "/", which is kept so that "/" and "tmp"
  // give "/tmp" rather than "//tmp".
  if (left.back() == '/') return left + right.substr(skip);
  return left + "/" + right.substr(skip);
}

std::string join(std::string_view a, std::string_view b, std::string_view c) { return join(join(a, b), c); }

std::string folderOf(std::string_view path) {
  std::string p = toSlashes(path);
  size_t pos = p.find_last_of('/');
  // No separator gives "", and a separator only at the start gives the root.
  if (pos == std::string::npos) return {};
  if (pos == 0) return "/";
  return p.substr(0, pos);
}

std::string fileNameOf(std::string_view path) {
  std::string p = toSlashes(path);
  size_t pos = p.find_last_of('/');
  return pos == std::string::npos ? p : p.substr(pos + 1);
}

std::string resolve(std::string_view path) {
  std::string p = toSlashes(path);
  size_t pos = 0;
  while (pos < p.size() && p[pos] == '/') ++pos;
  // A path that exists as written is its own answer: one stat instead of one per component. Only for
  // a path the walk below would give back unchanged (no empty component).
  if (pos < p.size() && p.find("//", pos) == std::string::npos && statExists(p)) return p;
  std::string out = p.substr(0, pos);  // "/" or a network path's "//", kept as they are
  bool onDisk = true;                  // every component so far exists
  while (pos < p.size()) {
    size_t end = p.find('/', pos);
    if (end == std::string::npos) end = p.size();
    std::string comp = p.substr(pos, end - pos);
    pos = end + 1;
    // Empty components from repeated slashes are dropped.
    if (comp.empty()) continue;
    // base is the path built so far. under() puts one '/' between it and a name, and the first
    // component of a relative path stands alone.
    std::string base = out;
    auto under = [&base](const std::string& name) {
      if (base.empty()) return name;
      return base.back() == '/' ? base + name : base + "/" + name;
    };
    std::string candidate = under(comp);
    // "." and ".." are kept as written. A component is searched by name only when stat fails, so
    // an exact name always wins, and after one miss no further directory is read.
    if (onDisk && comp != "." && comp != ".." && !statExists(candidate)) {
      // For the first component of a relative path, the search is in the current directory.
      std::string match = findNoCase(base.empty() ? std::string(".") : base, comp);
      if (match.empty()) {
        onDisk = false;
      } else {
        candidate = under(match);
      }
    }
    out = candidate;
  }
  // A trailing slash from the input is put back, since the walk drops the empty last component.
  if (p.size() > 1 && p.back() == '/' && !out.empty() && out.back() != '/') out += '/';
  return out;
}

std::optional<std::string> resolveExisting(std::string_view path) {
  std::string r = resolve(path);
  // resolve can return a path with missing components; only a final stat tells whether all of it
  // exists.
  if (r.empty() || !statExists(r)) return std::nullopt;
  return r;
}

bool exists(std::string_view path) { return resolveExisting(path).has_value(); }

bool isFolder(std::string_view path) {
  auto r = resolveExisting(path);
  if (!r) return false;
  struct stat st;
  // Needs a second stat to test the type; stat follows links.
  return ::stat(r->c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool matchesMask(std::string_view name, std::string_view mask) {
  if (mask == "*.*" || mask == "*") return true;
  return maskMatch(name, mask);
}

FolderListing::FolderListing(std::string_view folder) {
  // As in resolve, an empty folder means the current directory. folder_ is set only once the
  // folder has opened, so a missing folder leaves it "".
  auto dirPath = resolveExisting(folder.empty() ? std::string_view(".") : folder);
  if (!dirPath) return;
  DIR* dir = ::opendir(dirPath->c_str());
  if (dir == nullptr) return;
  folder_ = *dirPath;
  while (dirent* e = ::readdir(dir)) {
    std::string_view n(e->d_name);
    if (n != "." && n != "..") names_.emplace_back(n);
  }
  ::closedir(dir);
  index();
}

FolderListing::FolderListing(std::string folder, std::vector<std::string> names)
    : folder_(std::move(folder)), names_(std::move(names)) {
  index();
}

void FolderListing::index() {
  // Reserving for every name up front keeps the maps from rehashing during the loop.
  exact_.reserve(names_.size());
  upperCase_.reserve(names_.size());
  for (size_t i = 0; i < names_.size(); ++i) {
    exact_.emplace(names_[i], i);
    // emplace keeps the first entry for a key, so among names that upper-case alike the earliest
    // in listing order is found, as findNoCase finds it.
    upperCase_.emplace(base::upperAscii(names_[i]), i);
  }
}

std::optional<std::string> FolderListing::find(std::string_view name) const {
  if (const auto it = exact_.find(name); it != exact_.end()) return names_[it->second];
  // The exact map is tried first, so when both KS1001.NTX and ks1001.ntx are listed, each finds
  // itself.
  if (const auto it = upperCase_.find(base::upperAscii(name)); it != upperCase_.end()) return names_[it->second];
  return std::nullopt;
}

std::string FolderListing::pathOf(std::string_view name) const {
  const std::optional<std::string> found = find(name);
  // When no folder was found, folder_ is empty and join returns the name alone.
  return join(folder_, found ? std::string_view(*found) : name);
}

std::vector<std::string> listFiles(std::string_view folder, std::string_view mask) {
  std::vector<std::string> names;
  auto dirPath = resolveExisting(folder.empty() ? std::string_view(".") : folder);
  if (!dirPath) return names;
  DIR* dir = ::opendir(dirPath->c_str());
  if (dir == nullptr) return names;
  while (dirent* e = ::readdir(dir)) {
    std::string_view n(e->d_name);
    // The mask is checked before the type, so names that cannot match never cost a stat.
    if (n == "." || n == ".." || !matchesMask(n, mask)) continue;
    // The entry's type where the folder gives it; a link (followed, as before) or an unknown type
    // asks stat: a folder of thousands of files is listed without a stat for each.
    if (e->d_type == DT_REG) {
      names.emplace_back(n);
      continue;
    }
    // Folders, devices and any other type that d_type reports are skipped without a stat.
    if (e->d_type != DT_LNK && e->d_type != DT_UNKNOWN) continue;
    struct stat st;
    std::string full = join(*dirPath, n);
    // stat follows a link, so a link counts when it leads to a regular file.
    if (::stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.emplace_back(n);
  }
  ::closedir(dir);
  // The sort is bytewise on the names, so "001a.job" comes before "002X.JOB" by their digits.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace platform::path
