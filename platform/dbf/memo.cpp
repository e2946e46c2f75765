/*
 * Reads and writes memo texts in block-addressed FPT or DBT files. The first header word holds the
 * next free block, big-endian in FPT and little-endian in DBT. FPT also stores its block size in
 * bytes 6 and 7, while DBT blocks are always 512 bytes. write builds the whole padded block image
 * first. Then, under the memo lock, it either overwrites the old memo's blocks when they are large
 * enough or places the text at the next free block and advances the header. read finds the text
 * through an FPT block's 8-byte header and length, or, in a DBT, by scanning to the first 0x1A.
 */
#include "platform/dbf/memo.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "base/byte_order.h"
#include "platform/dbf/error.h"

namespace platform::dbf {

namespace {

constexpr uint32_t kHeaderSize = 512;
// The 64 MiB cap applies to texts written and to lengths accepted on read.
constexpr uint32_t kMaxMemo = 64U * 1024U * 1024U;

using base::getBe32;
using base::getLe32;
using base::putBe32;
using base::putLe32;

}  // namespace

std::unique_ptr<MemoFile> MemoFile::open(const std::string& path, MemoKind kind, bool readOnly,
                                         const LockLayout& layout) {
  File f(path, readOnly ? File::Mode::kReadOnly : File::Mode::kReadWrite);
  std::unique_ptr<MemoFile> m(new MemoFile(std::move(f), kind, layout));
  uint8_t h[8] = {};
  if (m->file_.readAt(0, h, sizeof h) < sizeof h) {
    throw DbfError(kEgCorruption, "Corruption detected (memo header)", path);
  }
  if (kind == MemoKind::kFpt) {
    // The block size is read from bytes 6 and 7, big-endian. A zero would break every block-offset
    // and block-count division.
    m->blockSize_ = static_cast<uint32_t>((h[6] << 8) | h[7]);
    if (m->blockSize_ == 0) throw DbfError(kEgCorruption, "Corruption detected (memo block size)", path);
  } else {
    m->blockSize_ = 512;
  }
  return m;
}

std::unique_ptr<MemoFile> MemoFile::create(const std::string& path, MemoKind kind, const LockLayout& layout,
                                           uint32_t fptBlockSize) {
  File f(path, File::Mode::kCreate);
  std::unique_ptr<MemoFile> m(new MemoFile(std::move(f), kind, layout));
  // A DBT ignores fptBlockSize.
  m->blockSize_ = kind == MemoKind::kFpt ? fptBlockSize : 512;
  if (m->blockSize_ < 32 || m->blockSize_ > 65535) throw DbfError(kEgArg, "Invalid memo block size", path);
  // The first free block is the first one wholly past the 512-byte header: 8 for 64-byte blocks, 1
  // for 512-byte blocks.
  m->writeHeader((kHeaderSize + m->blockSize_ - 1) / m->blockSize_);
  return m;
}

void MemoFile::writeHeader(uint32_t next) {
  std::string header(kHeaderSize, '\0');
  auto* h = reinterpret_cast<uint8_t*>(header.data());
  if (kind_ == MemoKind::kFpt) {
    putBe32(h, next);
    h[6] = static_cast<uint8_t>(blockSize_ >> 8);
    h[7] = static_cast<uint8_t>(blockSize_ & 0xFF);
  } else {
    putLe32(h, next);
    h[16] = 0x03;
  }
  file_.writeAt(0, header.data(), header.size());
}

uint32_t MemoFile::readNextFree() const {
  uint8_t h[4] = {};
  if (file_.readAt(0, h, 4) < 4) throw DbfError(kEgCorruption, "Corruption detected (memo header)", path());
  return kind_ == MemoKind::kFpt ? getBe32(h) : getLe32(h);
}

void MemoFile::writeNextFree(uint32_t next) {
  uint8_t h[4];
  if (kind_ == MemoKind::kFpt)
    putBe32(h, next);
  else
    putLe32(h, next);
  file_.writeAt(0, h, 4);
}

uint32_t MemoFile::blocksFor(size_t textSize) const {
  // FPT adds its 8-byte block header, and DBT adds two 0x1A bytes. For example, a 100-byte text in
  // 64-byte FPT blocks needs 108 bytes, which is 2 blocks.
  const uint64_t bytes = kind_ == MemoKind::kFpt ? textSize + 8 : textSize + 2;
  return static_cast<uint32_t>((bytes + blockSize_ - 1) / blockSize_);
}

std::string MemoFile::read(uint32_t block) const {
  if (block == 0) return {};
  const uint64_t offset = static_cast<uint64_t>(block) * blockSize_;
  const uint64_t fileSize = file_.size();
  // Block numbers that point into the header or past the end of the file are rejected.
  if (offset < kHeaderSize || offset >= fileSize) {
    throw DbfError(kEgCorruption, "Corruption detected (memo block " + std::to_string(block) + ")", path());
  }
  if (kind_ == MemoKind::kFpt) {
    uint8_t h[8];
    if (file_.readAt(offset, h, 8) < 8) throw DbfError(kEgCorruption, "Corruption detected (memo block)", path());
    const uint32_t len = getBe32(h + 4);
    if (len > kMaxMemo || offset + 8 + len > fileSize) {
      throw DbfError(kEgCorruption, "Corruption detected (memo length)", path());
    }
    std::string text(len, '\0');
    file_.readAt(offset + 8, text.data(), len);
    return text;
  }
  // DBT: the text runs up to the first 0x1A.
  std::string text;
  std::string chunk(blockSize_, '\0');
  uint64_t pos = offset;
  // Reading goes one block at a time until a 0x1A, the end of the file, or the point where the
  // text has reached the cap.
  while (pos < fileSize && text.size() < kMaxMemo) {
    const size_t n = file_.readAt(pos, chunk.data(), chunk.size());
    if (n == 0) break;
    const void* end = std::memchr(chunk.data(), 0x1A, n);
    if (end) {
      text.append(chunk.data(), static_cast<size_t>(static_cast<const char*>(end) - chunk.data()));
      return text;
    }
    text.append(chunk.data(), n);
    pos += n;
  }
  return text;
}

uint32_t MemoFile::allocatedBlocks(uint32_t block) const {
  if (block == 0) return 0;
  try {
    // The old memo's size is worked out from its current text, so any slack beyond the blocks that
    // text needs is not counted.
    return blocksFor(read(block).size());
  } catch (const DbfError&) {
    return 0;  // a broken old memo is never overwritten in place
  }
}

void MemoFile::lockHeader() {
  // The lock is tried up to 2000 times, one millisecond apart, before kEgAppendLock is thrown.
  for (int i = 0; i < 2000; ++i) {
    if (file_.tryLock(layout_.memoLockOffset, 1, true)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  throw DbfError(kEgAppendLock, "Memo lock failed", path());
}

uint32_t MemoFile::write(const std::string& text, uint32_t oldBlock) {
  if (text.empty()) return 0;
  if (text.size() > kMaxMemo) throw DbfError(kEgLimit, "Memo too long", path());
  // A 0x1A inside a DBT text would cut it short on read.
  if (kind_ == MemoKind::kDbt && text.find('\x1A') != std::string::npos) {
    throw DbfError(kEgDataType, "Memo text holds an end-of-text byte", path());
  }
  const uint32_t need = blocksFor(text.size());
  std::string data;
  data.reserve(static_cast<size_t>(need) * blockSize_);
  if (kind_ == MemoKind::kFpt) {
    uint8_t h[8];
    // The FPT block header is the type word 1, followed by the text length, both big-endian.
    putBe32(h, 1);
    putBe32(h + 4, static_cast<uint32_t>(text.size()));
    data.append(reinterpret_cast<const char*>(h), 8);
    data += text;
  } else {
    data += text;
    data += "\x1A\x1A";
  }
  // Zero padding makes the write cover every block the memo claims.
  data.resize(static_cast<size_t>(need) * blockSize_, '\0');

  // The lock, released by the HeldLock on every exit, covers both the in-place check and the
  // read-then-advance of the next free block, so two writers cannot claim the same blocks.
  lockHeader();
  HeldLock held(&file_, layout_.memoLockOffset, 1);
  if (oldBlock != 0 && allocatedBlocks(oldBlock) >= need) {
    file_.writeAt(static_cast<uint64_t>(oldBlock) * blockSize_, data.data(), data.size());
    return oldBlock;
  }
  uint32_t block = readNextFree();
  const uint32_t first = (kHeaderSize + blockSize_ - 1) / blockSize_;
  // A next-free value inside the header is moved to the first data block.
  if (block < first) block = first;
  // Data first, then the header, so that a crash in between loses only unreferenced blocks.
  file_.writeAt(static_cast<uint64_t>(block) * blockSize_, data.data(), data.size());
  // The header advances past the new blocks, so later writes start after them.
  writeNextFree(block + need);
  return block;
}

void MemoFile::clear() {
  lockHeader();
  HeldLock held(&file_, layout_.memoLockOffset, 1);
  const uint32_t first = (kHeaderSize + blockSize_ - 1) / blockSize_;
  // After the truncation, reading any earlier memo block throws, because its offset lies at or
  // past the end of the file.
  file_.truncate(static_cast<uint64_t>(first) * blockSize_);
  writeHeader(first);
}

}  // namespace platform::dbf
