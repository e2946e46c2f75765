/*
 * Polls a condition every 10 ms on the steady clock until a deadline, then tries it once more, so
 * even a zero limit checks it once.
 */
#include "tests/support/wait.h"

#include <thread>

namespace tests::support {

bool waitUntil(const std::function<bool()>& condition, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

}  // namespace tests::support
