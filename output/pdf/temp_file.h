// A file written under a temporary name beside its target and renamed over it at the end, so that a
// reader never sees half a file and a failed run leaves nothing that looks finished.
#pragma once

#include <string>
#include <string_view>

namespace output::pdf {

class TempFile {
 public:
  TempFile() = default;
  ~TempFile();  // discards an uncommitted file
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  // Creates the temporary file beside target (resolved case-insensitively); false when that fails.
  bool create(std::string_view target);
  // Appends; a failed write marks the file as failed (commit() then removes it).
  void write(std::string_view data);
  // Bytes written so far.
  long long size() const { return size_; }
  bool failed() const { return failed_; }
  bool isOpen() const { return fd_ >= 0; }
  const std::string& target() const { return target_; }
  // Flushes, closes and renames onto the target; false (and nothing left behind) on any failure.
  bool commit();
  // Closes and removes the temporary file.
  void discard();

 private:
  void flush();

  int fd_ = -1;
  bool failed_ = false;
  long long size_ = 0;
  std::string target_;
  std::string temp_;
  std::string buffer_;
};

}  // namespace output::pdf
