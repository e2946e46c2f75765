// What the NTX and CDX files share: the index file handle (positional I/O, OFD locks in the index
// lock pool, lock nesting) and little-endian/big-endian helpers.
#pragma once

#include <cstdint>
#include <cstring>
#include <exception>
#include <map>
#include <string>
#include <vector>

#include "platform/dbf/error.h"
#include "platform/dbf/lock_layout.h"

namespace platform::dbf::indexio {

inline uint16_t getLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t getLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline uint32_t getBe32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}
inline void putLe16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void putLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void putBe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

[[noreturn]] void throwCorrupt(const std::string& path, const std::string& what);

// One open index file: its own open file description, so that two handles on one file (threads,
// processes) exclude each other through the lock pool.
class IndexHandle {
 public:
  IndexHandle(const std::string& path, bool readOnly, bool create, const LockLayout& layout);
  ~IndexHandle();
  IndexHandle(const IndexHandle&) = delete;
  IndexHandle& operator=(const IndexHandle&) = delete;

  const std::string& path() const { return path_; }
  bool readOnly() const { return readOnly_; }

  // Reads exactly size bytes; a read past the end of the file is a corrupt index.
  void read(uint64_t offset, void* buffer, size_t size) const;
  void write(uint64_t offset, const void* data, size_t size);
  uint64_t size() const;
  void truncate(uint64_t size);
  void sync();

  // Lock nesting: the first lock takes the OS lock; a write lock asked for under a read lock
  // trades the reader byte for the whole pool. Returns true when the OS lock was (re)taken, so
  // that the caller checks the file's change marker.
  bool lockRead();
  bool lockWrite();
  // Returns true when this released the last level (the caller then writes its change marker
  // before calling release()).
  bool unlockLevel();
  void release();
  bool locked() const { return depth_ > 0; }
  // The table holds the file for itself: no other handle can change it, so locks take no OS lock
  // and the caller checks the change marker only once.
  void setExclusive() { exclusive_ = true; }
  // Writes the changes held back under exclusive use to the file.
  void writeBack();
  bool exclusive() const { return exclusive_; }
  // A failed check is repeated at the next lock.
  void recheck() { checkPending_ = true; }
  bool writeLocked() const { return depth_ > 0 && write_; }

 private:
  void osLock(bool write, uint64_t offset, uint64_t length);
  void readFile(uint64_t offset, void* buffer, size_t size) const;
  void writeFile(uint64_t offset, const void* data, size_t size);
  void osUnlock();

  std::string path_;
  bool readOnly_;
  LockLayout layout_;
  int fd_ = -1;
  int depth_ = 0;
  bool write_ = false;
  uint64_t lockedOffset_ = 0;
  uint64_t lockedLength_ = 0;
  uint32_t spread_;
  bool exclusive_ = false;
  bool checkPending_ = false;
  // Under exclusive use, changed blocks wait here (by block number) until writeBack.
  static constexpr uint64_t kBlock = 512;
  std::map<uint64_t, std::vector<uint8_t>> pending_;
  uint64_t logicalSize_ = 0;  // the file's size with the pending blocks
  uint64_t diskSize_ = 0;     // and without them
};

// Holds a lock on an index file for one call when the caller holds none, refuses a change made under
// a read lock, and drops the page cache when the call fails half way (the cached pages may then differ
// from the file) or the cache has grown past its limit.
template <typename Index, size_t CacheLimit>
class CallLock {
 public:
  CallLock(Index& f, bool write) : f_(f) {
    if (write && f.io_->readOnly()) throw DbfError(kEgReadOnly, "Index is read-only", f.path());
    if (!f.io_->locked()) {
      if (write) f.lockWrite();
      else f.lockRead();
      taken_ = true;
    } else if (write && !f.io_->writeLocked()) {
      throw DbfError(kEgUnlocked, "Index change without write lock", f.path());
    }
    if (f.cache_.size() > CacheLimit) f.dropCache();
  }
  ~CallLock() {
    if (std::uncaught_exceptions() > count_) f_.dropCache();
    if (taken_) {
      try {
        f_.unlock();
      } catch (...) {
      }
    }
  }
  CallLock(const CallLock&) = delete;
  CallLock& operator=(const CallLock&) = delete;

 private:
  Index& f_;
  bool taken_ = false;
  int count_ = std::uncaught_exceptions();
};

}  // namespace platform::dbf::indexio
