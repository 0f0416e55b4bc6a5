// Byte-order words: the memory image of the result is big- or little-endian,
// and only the low 32 bits count.

#include <string.h>

#include <gtest/gtest.h>

#include "cu.h"

namespace {

TEST(ByteOrder, MemoryImages) {
  const uint32_t big = static_cast<uint32_t>(CuEndianNativeToBig(0x11223344ul));
  unsigned char b[4];
  memcpy(b, &big, 4);
  EXPECT_EQ(b[0], 0x11);
  EXPECT_EQ(b[3], 0x44);
  const uint32_t little = static_cast<uint32_t>(CuEndianNativeToLittle(0x11223344ul));
  memcpy(b, &little, 4);
  EXPECT_EQ(b[0], 0x44);
  EXPECT_EQ(b[3], 0x11);
}

TEST(ByteOrder, TwiceGivesTheArgumentBack) {
  for (unsigned long x : {0ul, 1ul, 0x80000000ul, 0xFFFFFFFFul, 0xDEADBEEFul}) {
    EXPECT_EQ(CuEndianNativeToLittle(CuEndianNativeToLittle(x)), x);
    EXPECT_EQ(CuEndianNativeToBig(CuEndianNativeToBig(x)), x);
  }
}

TEST(ByteOrder, ThirtyTwoBitsOnly) {
  EXPECT_EQ(CuEndianNativeToBig(0x123456789Aul), 0x9A785634ul);
  EXPECT_EQ(CuEndianNativeToLittle(0x123456789Aul), 0x3456789Aul);
}

}  // namespace
