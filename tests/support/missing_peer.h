// What a test does when the real peer or outside reader it needs cannot run on this machine: outside
// CI it is skipped, visibly, with the reason; in CI (KORVAN_REQUIRE_PEERS=1, set by scripts/test.sh,
// which installs every peer) it fails. A test never passes because its peer is missing.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace tests::support {

inline bool inCi() {
  const char* ci = std::getenv("KORVAN_REQUIRE_PEERS");
  return ci != nullptr && std::strcmp(ci, "1") == 0;
}

}  // namespace tests::support

// Skips (or in CI fails) the test when the reason is not empty. For SetUp or a test body.
#define KORVAN_NEED_PEER(missingReason)                     \
  do {                                                      \
    const std::string korvanWhy = (missingReason);          \
    if (!korvanWhy.empty()) KORVAN_MISSING_PEER(korvanWhy); \
  } while (0)

// Use in a test body or SetUp(); it returns from it.
#define KORVAN_MISSING_PEER(reason)                               \
  do {                                                            \
    if (::tests::support::inCi()) {                               \
      GTEST_FAIL() << "peer missing in CI: " << (reason);         \
    } else {                                                      \
      GTEST_SKIP() << "peer missing, test skipped: " << (reason); \
    }                                                             \
  } while (0)
