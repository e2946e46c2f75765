// Small file helpers of the tool's jobs: whole-file reads, files replaced through a temporary file,
// and appends.
#pragma once

#include <string>
#include <string_view>

namespace tool {

// Reads a whole regular file (the path as it stands on disk); false when it cannot be opened or read.
bool readWholeFile(const std::string& path, std::string& content);

// Appends bytes at the end of a file, creating it when missing; false when it cannot.
bool appendToFile(const std::string& path, std::string_view bytes);

// A file that replaces another (or is new): written to a temporary file in the same folder and renamed
// over the target by commit(). Without a commit the temporary file is removed again and the target is
// untouched. The permissions of an existing target are kept.
class ReplacementFile {
 public:
  explicit ReplacementFile(std::string target);
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  ~ReplacementFile();

  bool ok() const { return fd_ >= 0; }
  bool write(std::string_view bytes);
  bool commit();
  const std::string& temporaryPath() const { return temp_; }

 private:
  std::string target_;
  std::string temp_;
  int fd_ = -1;
};

}  // namespace tool
