// A file descriptor owned by one object, with whole-buffer positional reads and writes and OFD
// byte-range locks, through the file module's system calls (so that tests can make any of them fail
// or stop the process there). Each File is its own open file description, so two Files on one path
// (two threads, two processes) exclude each other through their locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "platform/file/file.h"

namespace platform::dbf {

// A read-only shared mapping of a file: it shows what other processes write as pread does. Pages
// beyond the file's end must never be touched (SIGBUS): File::view checks the size first.
class Mapping {
 public:
  Mapping() = default;
  Mapping(Mapping&& other) noexcept;
  Mapping& operator=(Mapping&& other) noexcept;
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
  ~Mapping();

  bool map(int fd, size_t length);  // replaces the old mapping; false when mmap fails
  const char* data() const { return data_; }
  size_t length() const { return length_; }

 private:
  void unmap();
  char* data_ = nullptr;
  size_t length_ = 0;
};

class File {
 public:
  enum class Mode { kReadOnly, kReadWrite, kCreate };  // kCreate: read-write, created or truncated

  File() = default;
  // Throws DbfError (kEgOpen, or kEgCreate for Mode::kCreate) with the OS error as osCode.
  File(const std::string& path, Mode mode);

  bool isOpen() const { return fd_.valid(); }
  const std::string& path() const { return path_; }
  int fd() const { return fd_.get(); }

  // Reads up to size bytes at offset; returns the count read (short only at the end of the file).
  size_t readAt(uint64_t offset, void* buffer, size_t size) const;
  // Reads exactly size bytes at offset; a shorter file is DbfError(kEgCorruption) naming `what`.
  void readExact(uint64_t offset, void* buffer, size_t size, const char* what) const;
  // The bytes [offset, offset + size) through a shared mapping of the file, without a system call;
  // nullptr when they lie beyond the end of the file (or the file cannot be mapped: then read them).
  // The file's size is checked again after each kViewCheckBytes bytes served and whenever a range
  // reaches beyond the size last seen, so that a file cut short elsewhere is noticed before its pages
  // are touched. The pointer is good until the next call.
  const char* view(uint64_t offset, size_t size);
  static constexpr uint64_t kViewCheckBytes = 64 * 1024;
  // The next view checks the file's size first (a walk starts, or its index was checked).
  void expireView() { served_ = kViewCheckBytes; }
  // Writes all bytes or throws DbfError(kEgWrite).
  void writeAt(uint64_t offset, const void* data, size_t size);
  uint64_t size() const;
  // Device and inode, for putting files in one order.
  std::pair<uint64_t, uint64_t> identity() const;
  void truncate(uint64_t size);
  void sync();  // throws DbfError(kEgWrite) when the data cannot be made durable
  void close();

  // Non-blocking OFD locks (F_OFD_SETLK). False when another description holds a conflicting lock.
  bool tryLock(uint64_t offset, uint64_t length, bool exclusive);
  void unlock(uint64_t offset, uint64_t length);

 private:
  platform::file::Fd fd_;
  std::string path_;
  Mapping mapping_;
  uint64_t checkedSize_ = 0;  // the file's size when it was last checked
  uint64_t served_ = 0;       // bytes served through the mapping since then
  bool unmappable_ = false;
};

// A byte range that tryLock locked, unlocked at the end of a scope (or by release); nothing for nullptr.
class HeldLock {
 public:
  HeldLock(File* file, uint64_t offset, uint64_t length) : file_(file), offset_(offset), length_(length) {}
  ~HeldLock() { release(); }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  void release() {
    if (file_) file_->unlock(offset_, length_);
    file_ = nullptr;
  }

 private:
  File* file_;
  uint64_t offset_;
  uint64_t length_;
};

// Whether a file exists at exactly this path.
bool fileExists(const std::string& path);
// The path itself when it exists; else the entry of its folder whose name matches case-insensitively;
// else an empty text.
std::string findCaseInsensitive(const std::string& path);
// The path with its extension (after the last dot of the last component) replaced by ext (".FPT").
std::string replaceExtension(const std::string& path, const std::string& ext);
// The path of a companion file (memo, structural index): ext (".FPT") in lower case when the file's
// own name has lower-case letters.
std::string companionPath(const std::string& path, std::string_view upperExt);
// The file's name without folder and extension, in upper case (an NTX file's order name).
std::string baseNameUpper(const std::string& path);

}  // namespace platform::dbf
