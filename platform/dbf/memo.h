// Memo files: FoxPro FPT (block size from the header, typed and sized blocks) and dBase III DBT
// (512-byte blocks, text ended by 0x1A 0x1A).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/dbf/dbf_header.h"
#include "platform/dbf/lock_layout.h"
#include "platform/dbf/os_file.h"

namespace platform::dbf {

class MemoFile {
 public:
  static std::unique_ptr<MemoFile> open(const std::string& path, MemoKind kind, bool readOnly,
                                        const LockLayout& layout);
  static std::unique_ptr<MemoFile> create(const std::string& path, MemoKind kind, const LockLayout& layout,
                                          uint32_t fptBlockSize = 64);

  const std::string& path() const { return file_.path(); }
  MemoKind kind() const { return kind_; }
  uint32_t blockSize() const { return blockSize_; }

  // The text of the memo at block (0: empty text). Throws DbfError(kEgCorruption) for a block that
  // lies outside the file or a length that does not fit in it.
  std::string read(uint32_t block) const;
  // Stores text and returns its block: in place when it fits in the blocks of oldBlock, else in new
  // blocks at the end of the file. An empty text gives block 0.
  uint32_t write(const std::string& text, uint32_t oldBlock);
  void sync() { file_.sync(); }
  // Back to an empty memo file (zap).
  void clear();

 private:
  MemoFile(File file, MemoKind kind, const LockLayout& layout) : file_(std::move(file)), kind_(kind), layout_(layout) {}
  uint32_t readNextFree() const;
  void writeNextFree(uint32_t next);
  void writeHeader(uint32_t next);
  uint32_t blocksFor(size_t textSize) const;
  uint32_t allocatedBlocks(uint32_t block) const;  // blocks the memo at block occupies
  void lockHeader();                               // the append lock of the memo file, released by a HeldLock

  File file_;
  MemoKind kind_;
  LockLayout layout_;
  uint32_t blockSize_ = 512;
};

}  // namespace platform::dbf
