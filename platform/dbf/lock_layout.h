// Where the byte-range locks of a table and its indexes lie. Both programs use one layout, so that the
// service, the tool and the office application exclude each other on the same files; tables of
// another program are locked at that program's bytes (visualFoxPro()).
#pragma once

#include <cstdint>

namespace platform::dbf {

// The bytes of one table's locks in its DBF file.
struct TableLocks {
  enum class Records : uint8_t {
    kAfterBase,   // record n: recordBase + n
    kBeforeBase,  // record n: recordBase - n
    kAtData,      // record n: recordBase + the offset of the record's data in the file
  };
  Records records = Records::kAfterBase;
  uint64_t recordBase = 0;
  uint32_t headerLength = 0;  // kAtData
  uint32_t recordLength = 0;  // kAtData
  uint64_t fileOffset = 0;    // whole-file lock: fileLength bytes from here
  uint64_t fileLength = 0;
  uint64_t appendOffset = 0;  // append (header) lock: one byte

  uint64_t record(uint32_t recno) const {
    switch (records) {
      case Records::kBeforeBase: return recordBase - recno;
      case Records::kAtData: return recordBase + headerLength + static_cast<uint64_t>(recno - 1) * recordLength;
      case Records::kAfterBase: break;
    }
    return recordBase + recno;
  }
};

struct LockLayout {
  enum class Scheme : uint8_t {
    kOffsets,       // the fields below
    kVisualFoxPro,  // the record, file and append locks of Visual FoxPro (see forTable)
  };
  Scheme scheme = Scheme::kOffsets;
  uint64_t recordBase = 1000000000ULL;      // record n: one byte at recordBase + n
  uint64_t fileLockOffset = 1000000000ULL;  // whole-file lock: fileLockLength bytes from here
  uint64_t fileLockLength = 1000000000ULL;
  uint64_t appendLockOffset = 1000000000ULL;  // append (header) lock: one byte
  uint64_t memoLockOffset = 1000000000ULL;    // memo file: one byte held while blocks are allocated
  uint64_t indexLockOffset = 0xFFFEFFFFULL;   // index lock pool start
  uint32_t indexPoolSize = 65536;             // readers lock one byte in the pool, writers the whole pool
  // Shared (read lock) / exclusive (write lock) open marker. Beyond 4 GiB, so that no layout's
  // record or file lock ever reaches it.
  uint64_t openModeOffset = 1ULL << 40;

  // Visual FoxPro's layout, as the xBase drivers that share tables with it lock them. A table without
  // a structural CDX: append lock at 0x40000000, record n at 0x40000000 plus the offset of the record
  // in the file, the file lock over the 0x3FFFFFFD bytes after the append byte. A table with one:
  // append lock at 0x7FFFFFFE, record n at 0x7FFFFFFE - n, the file lock over the 0x07FFFFFF bytes
  // below the append byte. Index files: one byte at 0x7FFFFFFE, shared by readers, exclusive for a
  // writer. Memo files: byte 0 while blocks are allocated.
  static LockLayout visualFoxPro() {
    LockLayout l;
    l.scheme = Scheme::kVisualFoxPro;
    l.recordBase = l.fileLockOffset = l.fileLockLength = l.appendLockOffset = 0;
    l.memoLockOffset = 0;
    l.indexLockOffset = 0x7FFFFFFEULL;
    l.indexPoolSize = 0;
    return l;
  }

  // The locks of a table with these header and record lengths, with or without a structural CDX.
  TableLocks forTable(uint32_t headerLength, uint32_t recordLength, bool structuralIndex) const {
    TableLocks t;
    if (scheme == Scheme::kOffsets) {
      t.recordBase = recordBase;
      t.fileOffset = fileLockOffset;
      t.fileLength = fileLockLength;
      t.appendOffset = appendLockOffset;
      return t;
    }
    if (structuralIndex) {
      t.records = TableLocks::Records::kBeforeBase;
      t.recordBase = t.appendOffset = 0x7FFFFFFEULL;
      t.fileLength = 0x07FFFFFFULL;
      t.fileOffset = t.appendOffset - t.fileLength;
    } else {
      t.records = TableLocks::Records::kAtData;
      t.recordBase = t.appendOffset = 0x40000000ULL;
      t.headerLength = headerLength;
      t.recordLength = recordLength;
      t.fileOffset = t.appendOffset + 1;
      t.fileLength = 0x3FFFFFFDULL;
    }
    return t;
  }
};

}  // namespace platform::dbf
