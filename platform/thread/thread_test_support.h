// What the thread tests share: a mark that a killed thread's stack was unwound past it, and a wait for
// a flag another thread sets. For the tests only.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>

namespace platform::thread::test_support {

// Records that the stack was unwound past it.
struct Unwound {
  explicit Unwound(std::atomic<bool>& f) : flag(f) {}
  ~Unwound() { flag = true; }
  std::atomic<bool>& flag;
};

inline void waitFor(const std::atomic<bool>& flag) {
  while (!flag) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace platform::thread::test_support
