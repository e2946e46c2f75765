// Byte-range locks of another process, taken the way a program outside ours takes them: plain POSIX
// record locks from /usr/bin/python3 (tests/support/posix_locks.py). Linux sets them against our OFD
// locks, so they stand in for another program on the same file.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tests::support {

using ByteRange = std::pair<uint64_t, uint64_t>;  // offset, length

// Exclusive locks on the ranges, held by a process of their own until release or the end of the scope.
class ForeignLocks {
 public:
  ForeignLocks(const std::string& file, const std::vector<ByteRange>& ranges);
  ~ForeignLocks() { release(); }
  ForeignLocks(const ForeignLocks&) = delete;
  ForeignLocks& operator=(const ForeignLocks&) = delete;

  // Whether every range was locked; else what the process said.
  bool held() const { return held_; }
  const std::string& answer() const { return answer_; }
  void release();

 private:
  pid_t pid_ = -1;
  int input_ = -1;  // the process's standard input: it lets go when this closes
  bool held_ = false;
  std::string answer_;
};

// For each range, whether a process other than a new one holds a lock on a byte of it (F_GETLK from
// a process of its own); an empty list when the probe could not run.
std::vector<bool> foreignLockView(const std::string& file, const std::vector<ByteRange>& ranges);

}  // namespace tests::support
