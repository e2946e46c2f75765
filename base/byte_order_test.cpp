#include "base/byte_order.h"

#include <gtest/gtest.h>

namespace base {
namespace {

// The same value written and read back in both orders, with the bytes where the formats expect them.
TEST(ByteOrder, PutsAndGetsInBothOrders) {
  uint8_t b[8] = {};
  putLe32(b, 0x11223344);
  EXPECT_EQ(b[0], 0x44);
  EXPECT_EQ(b[3], 0x11);
  EXPECT_EQ(getLe32(b), 0x11223344u);
  EXPECT_EQ(getLe16(b), 0x3344u);
  putBe32(b, 0x11223344);
  EXPECT_EQ(b[0], 0x11);
  EXPECT_EQ(getBe32(b), 0x11223344u);
  EXPECT_EQ(getBe16(b + 2), 0x3344u);
  putLe64(b, 0x8877665544332211ull);
  EXPECT_EQ(b[7], 0x88);
  EXPECT_EQ(getLe64(b), 0x8877665544332211ull);
  putBe16(b, 0xFFFF);
  EXPECT_EQ(getBe16(b), 0xFFFFu);
}

}  // namespace
}  // namespace base
