// Where the byte-range locks of a table and its indexes lie. Both programs use one layout, so that the
// service, the tool and the office application exclude each other on the same files.
#pragma once

#include <cstdint>

namespace platform::dbf {

struct LockLayout {
  uint64_t recordBase = 1000000000ULL;      // record n: one byte at recordBase + n
  uint64_t fileLockOffset = 1000000000ULL;  // whole-file lock: fileLockLength bytes from here
  uint64_t fileLockLength = 1000000000ULL;
  uint64_t appendLockOffset = 1000000000ULL;  // append (header) lock: one byte
  uint64_t indexLockOffset = 0xFFFEFFFFULL;   // index lock pool start
  uint32_t indexPoolSize = 65536;             // readers lock one byte in the pool, writers the whole pool
  uint64_t openModeOffset = 1ULL << 40;       // shared (read lock) / exclusive (write lock) open marker
};

}  // namespace platform::dbf
