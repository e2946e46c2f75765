/*
 * Checks that masking leaves no fragment of a secret nested in a longer one, and ignores empty
 * secrets.
 */
#include "base/mask.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(Mask, LeavesNoPieceOfAnySecret) {
  EXPECT_EQ(maskSecrets("pw=ab\\c and ab\\c, ab\\cd", {"ab\\c", "ab\\cd", ""}), "pw=*** and ***, ***");
  EXPECT_EQ(maskSecrets("near 'x\\'y' x'y", {"x'y", "x\\'y"}), "near '***' ***");
  // The search resumes past each "***", so "aaaa" becomes two masks.
  EXPECT_EQ(maskSecrets("aaaa", {"aa"}), "******");
  EXPECT_EQ(maskSecrets("nothing here", {}), "nothing here");
}

}  // namespace
}  // namespace base
