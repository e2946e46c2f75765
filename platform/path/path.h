// Paths as the programs see them: settings and built paths may use '\' and any letter case, while the
// files of the office application on disk are mixed case. Every open of an existing file goes through
// resolve(), which matches each component exactly first and then case-insensitively (ASCII letters).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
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

// One reading of a folder, to resolve many names in it without reading the folder again for each:
// a name is found as resolve() finds it (exact first, then the first case-insensitive match in the
// listing's order). It shows the folder as it was when it was read, so it is taken for one piece of
// work (one scan, one search) and not kept: nothing can tell soundly when a folder has changed.
class FolderListing {
 public:
  FolderListing() = default;
  // Reads the folder (resolved; every entry, any type). Empty when it is missing or unreadable.
  explicit FolderListing(std::string_view folder);
  // Names the caller has already read from the folder (an on-disk folder path), in their order.
  FolderListing(std::string folder, std::vector<std::string> names);
  FolderListing(FolderListing&&) noexcept = default;
  FolderListing& operator=(FolderListing&&) noexcept = default;
  FolderListing(const FolderListing&) = delete;  // the index points into the names
  FolderListing& operator=(const FolderListing&) = delete;

  // The folder as on disk ("" when it was not found).
  const std::string& folder() const { return folder_; }
  // The name as it is on disk; nothing when the listing does not hold it in any letter case.
  std::optional<std::string> find(std::string_view name) const;
  // The path of a name in the folder: the name as on disk when listed, else as given (the name under
  // which a new file is created), as resolve() answers.
  std::string pathOf(std::string_view name) const;

 private:
  void index();

  std::string folder_;
  std::vector<std::string> names_;
  std::unordered_map<std::string_view, size_t> exact_;  // views into names_
  std::unordered_map<std::string, size_t> upperCase_;   // first name of each upper-cased form
};

// Names (without folder) of the regular files in a folder (resolved) that match the mask, sorted by
// name. An unreadable or missing folder gives an empty list.
std::vector<std::string> listFiles(std::string_view folder, std::string_view mask);

}  // namespace platform::path
