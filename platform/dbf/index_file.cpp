/*
 * Implements the file handle that NTX and CDX indexes share, and the factory that picks the format
 * from the file's header. Under exclusive use, write holds changed 512-byte blocks in pending_ and
 * read overlays them on the disk contents; writeBack sends them out in consecutive runs, and
 * writeThrough reaches the disk at once while also patching any held copy. A read lock takes one
 * pseudo-randomly chosen byte of the lock pool, and a write lock the whole pool. depth_ counts
 * nested levels: lockRead and lockWrite return true only when the OS lock was newly taken, so the
 * caller rereads the header; unlockLevel followed by release ends the lock.
 */
#include "platform/dbf/index_file.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <unistd.h>

#include "base/byte_order.h"
#include "platform/dbf/cdx_file.h"
#include "platform/dbf/index.h"
#include "platform/dbf/ntx_file.h"
#include "platform/thread/thread.h"

namespace platform::dbf {
namespace indexio {

void throwCorrupt(const std::string& path, const std::string& what) {
  throw DbfError(kEgCorruption, "Corruption detected (" + what + ")", path);
}

// Without a NUL the text is cut at max bytes.
std::string cString(const uint8_t* p, size_t max) {
  size_t n = 0;
  while (n < max && p[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

// Create mode opens the file writable whatever readOnly says. spread_ mixes the process id with
// the handle's address, so handles in different processes, and in one process, start their reader
// byte at different places in the pool.
IndexHandle::IndexHandle(const std::string& path, bool readOnly, bool create, const LockLayout& layout)
    : file_(path, create ? File::Mode::kCreate : (readOnly ? File::Mode::kReadOnly : File::Mode::kReadWrite)),
      readOnly_(readOnly && !create),
      layout_(layout),
      spread_(static_cast<uint32_t>(::getpid()) * 2654435761U ^
              static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this))) {
  id_ = file_.identity();
}

// Pending blocks left at destruction are written here; a failure is swallowed because a destructor
// must not throw.
IndexHandle::~IndexHandle() {
  try {
    writeBack();
  } catch (...) {
    // Lost only when the disk fails; commit reports that.
  }
}

void IndexHandle::readFile(uint64_t offset, void* buffer, size_t size) const {
  file_.readExact(offset, buffer, size, "read past the end of the index");
}

void IndexHandle::writeFile(uint64_t offset, const void* data, size_t size) { file_.writeAt(offset, data, size); }

void IndexHandle::read(uint64_t offset, void* buffer, size_t size) const {
  if (pending_.empty()) {
    readFile(offset, buffer, size);
    return;
  }
  // With blocks held back, the disk may be shorter than the logical file, so the bound is checked
  // here rather than by the file read.
  if (offset + size > logicalSize_) throwCorrupt(path(), "read past the end of the index");
  auto* p = static_cast<uint8_t*>(buffer);
  uint64_t at = offset;
  const uint64_t end = offset + size;
  while (at < end) {
    // Example: offset 1000, size 100: block 1 ends at 1024, copying 24 bytes; then block 2
    // supplies 1024 to 1100.
    const uint64_t block = at / kBlock;
    const uint64_t blockEnd = std::min(end, (block + 1) * kBlock);
    auto it = pending_.find(block);
    if (it != pending_.end()) {
      std::memcpy(p + (at - offset), it->second.data() + (at - block * kBlock), blockEnd - at);
      at = blockEnd;
      continue;
    }
    // A run of blocks that are not held back is read in one go.
    auto next = pending_.lower_bound(block);
    // The current block is not held, so lower_bound finds the next held one strictly after it; the
    // run stops there or at end.
    const uint64_t runEnd = next == pending_.end() ? end : std::min(end, next->first * kBlock);
    // Between the end on disk and a block held back the file reads as zeros.
    const uint64_t onDisk = std::min(runEnd, std::max(at, diskSize_));
    if (onDisk > at) readFile(at, p + (at - offset), onDisk - at);
    if (runEnd > onDisk) std::memset(p + (onDisk - offset), 0, runEnd - onDisk);
    at = runEnd;
  }
}

void IndexHandle::write(uint64_t offset, const void* data, size_t size) {
  if (readOnly_) throw DbfError(kEgReadOnly, "Index is read-only", path());
  // Shared use, or a write of 32 KiB or more, goes straight to disk; held blocks are written
  // first, otherwise a later writeBack would overwrite these new bytes with an older held copy.
  if (!exclusive_ || size >= 64 * kBlock) {
    if (!pending_.empty()) writeBack();
    writeFile(offset, data, size);
    return;
  }
  // The first held block fixes both sizes at the file's current length.
  if (pending_.empty()) logicalSize_ = diskSize_ = this->size();
  const auto* p = static_cast<const uint8_t*>(data);
  uint64_t at = offset;
  const uint64_t end = offset + size;
  while (at < end) {
    const uint64_t block = at / kBlock;
    const uint64_t blockStart = block * kBlock;
    const uint64_t blockEnd = std::min(end, blockStart + kBlock);
    auto it = pending_.find(block);
    if (it == pending_.end()) {
      std::vector<uint8_t> bytes(kBlock, 0);
      // A block only partly written keeps the rest of what the file holds there.
      if ((at > blockStart || blockEnd < blockStart + kBlock) && blockStart < diskSize_) {
        readFile(blockStart, bytes.data(), std::min<uint64_t>(kBlock, diskSize_ - blockStart));
      }
      it = pending_.emplace(block, std::move(bytes)).first;
    }
    std::memcpy(it->second.data() + (at - blockStart), p + (at - offset), blockEnd - at);
    at = blockEnd;
  }
  logicalSize_ = std::max(logicalSize_, end);
  // At 8192 held blocks (4 MiB) everything is written out.
  if (pending_.size() >= 8192) writeBack();
}

void IndexHandle::writeThrough(uint64_t offset, const void* data, size_t size) {
  if (readOnly_) throw DbfError(kEgReadOnly, "Index is read-only", path());
  writeFile(offset, data, size);
  // The sizes matter only while blocks are held; otherwise size() asks the file.
  if (!pending_.empty()) {
    diskSize_ = std::max(diskSize_, offset + size);
    logicalSize_ = std::max(logicalSize_, offset + size);
  }
  const auto* p = static_cast<const uint8_t*>(data);
  for (uint64_t at = offset; at < offset + size;) {
    const uint64_t block = at / kBlock;
    const uint64_t blockEnd = std::min(offset + size, (block + 1) * kBlock);
    auto it = pending_.find(block);
    if (it != pending_.end()) std::memcpy(it->second.data() + (at - block * kBlock), p + (at - offset), blockEnd - at);
    at = blockEnd;
  }
}

void IndexHandle::writeBack() {
  if (pending_.empty()) return;
  // Consecutive blocks go out in one write; the last one only as far as the file reaches.
  std::vector<uint8_t> run;
  uint64_t runStart = 0;
  auto emit = [&] {
    if (run.empty()) return;
    // The last block is cut at logicalSize_, so the file is not padded to a block multiple.
    // Example: logicalSize_ 1300, run at 1024: 276 bytes are written.
    const uint64_t len = std::min<uint64_t>(run.size(), logicalSize_ - runStart);
    writeFile(runStart, run.data(), len);
    run.clear();
  };
  for (auto& [block, bytes] : pending_) {
    // A gap between blocks ends the current run.
    if (!run.empty() && runStart + run.size() != block * kBlock) emit();
    if (run.empty()) runStart = block * kBlock;
    run.insert(run.end(), bytes.begin(), bytes.end());
  }
  emit();
  pending_.clear();
}

uint64_t IndexHandle::size() const {
  if (!pending_.empty()) return logicalSize_;
  return file_.size();
}

void IndexHandle::truncate(uint64_t size) {
  writeBack();
  file_.truncate(size);
}

void IndexHandle::sync() {
  writeBack();
  if (!readOnly_) file_.sync();
}

void IndexHandle::osLock(bool write, uint64_t offset, uint64_t length) {
  // Polled rather than F_OFD_SETLKW, so that a killed thread leaves the wait at once. Index locks
  // are held for one update only, so the back-off stays short.
  std::chrono::milliseconds pause(1);
  while (!file_.tryLock(offset, length, write)) {
    platform::thread::sleepFor(pause);
    // The pause doubles, 1, 2, 4, 8, 16 ms, then stays at 20 ms.
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
  lockedOffset_ = offset;
  lockedLength_ = length;
}

void IndexHandle::osUnlock() {
  // Nothing to give back when no range is held.
  if (lockedLength_ == 0) return;
  file_.unlock(lockedOffset_, lockedLength_);
  lockedOffset_ = lockedLength_ = 0;
}

bool IndexHandle::lockRead() {
  // Any held level, read or write, nests a read without touching the OS lock.
  if (depth_ > 0) {
    ++depth_;
    return false;
  }
  // Exclusive use takes no OS lock; it reports true only when recheck() asked for the header to be
  // read again.
  if (exclusive_) {
    depth_ = 1;
    write_ = false;
    const bool check = checkPending_;
    checkPending_ = false;
    return check;
  }
  // Readers spread over the pool so that they seldom meet on one byte, only a writer waits for all.
  spread_ = spread_ * 1103515245U + 12345U;
  const uint64_t pool = layout_.indexPoolSize ? layout_.indexPoolSize : 1;
  osLock(false, layout_.indexLockOffset + (spread_ >> 8) % pool, 1);
  depth_ = 1;
  write_ = false;
  return true;
}

bool IndexHandle::lockWrite() {
  if (readOnly_) throw DbfError(kEgReadOnly, "Index is read-only", path());
  if (depth_ > 0 && write_) {
    ++depth_;
    return false;
  }
  if (exclusive_) {
    ++depth_;
    write_ = true;
    const bool check = checkPending_;
    checkPending_ = false;
    return check;
  }
  // The reader byte is dropped before the pool is taken, leaving a moment with no lock; returning
  // true makes the caller reread the header for changes made in between.
  if (depth_ > 0) osUnlock();  // trade the reader byte for the whole pool
  osLock(true, layout_.indexLockOffset, layout_.indexPoolSize ? layout_.indexPoolSize : 1);
  // An upgrade counts as one more level, so the outer read's unlock is needed too before the lock
  // ends.
  ++depth_;
  write_ = true;
  return true;
}

bool IndexHandle::unlockLevel() {
  if (depth_ == 0) return false;
  return --depth_ == 0;
}

void IndexHandle::release() {
  osUnlock();
  write_ = false;
}

}  // namespace indexio

namespace {

bool looksLikeNtx(const uint8_t* h, uint64_t size) {
  // Anything not accepted as NTX here goes to the CDX reader, which checks its own header.
  if (size < 1024) return false;
  const uint16_t sig = base::getLe16(h);
  const uint16_t itemSize = base::getLe16(h + 12);
  const uint16_t keySize = base::getLe16(h + 14);
  // A valid NTX item is the key plus 8 more bytes, so itemSize must be keySize + 8.
  return (sig & 0x0006) != 0 && (sig & 0x7800) == 0 && keySize > 0 && itemSize == keySize + 8;
}

}  // namespace

std::unique_ptr<IndexFile> IndexFile::open(const std::string& path, bool readOnly, const LockLayout& layout) {
  auto handle = std::make_unique<indexio::IndexHandle>(path, readOnly, false, layout);
  const uint64_t size = handle->size();
  // Checked before the 32-byte header read, so a short file reports a too-short index rather than
  // a read past the end.
  if (size < 1024) indexio::throwCorrupt(path, "index file too short");
  uint8_t head[32];
  handle->read(0, head, sizeof head);
  // A null definition and false tell the format classes to read an existing file instead of
  // creating one.
  if (looksLikeNtx(head, size)) return std::make_unique<NtxIndex>(std::move(handle), nullptr);
  return std::make_unique<CdxIndex>(std::move(handle), false);
}

std::unique_ptr<IndexFile> IndexFile::createNtx(const std::string& path, const TagDefinition& def,
                                                const LockLayout& layout) {
  auto handle = std::make_unique<indexio::IndexHandle>(path, false, true, layout);
  // Passing the definition makes NtxIndex write a new header for its one ordering.
  return std::make_unique<NtxIndex>(std::move(handle), &def);
}

std::unique_ptr<IndexFile> IndexFile::createCdx(const std::string& path, const LockLayout& layout) {
  auto handle = std::make_unique<indexio::IndexHandle>(path, false, true, layout);
  return std::make_unique<CdxIndex>(std::move(handle), true);
}

}  // namespace platform::dbf
