// 32-bit byte-order conversions between this machine and the big-endian and
// little-endian memory images.

#include <stdint.h>

#include "cu.h"

namespace {

uint32_t Swap(uint32_t x) { return (x >> 24) | ((x >> 8) & 0xFF00u) | ((x << 8) & 0xFF0000u) | (x << 24); }

constexpr bool kLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

}  // namespace

CU_EXPORT unsigned long CuEndianNativeToBig(unsigned long x) {
  const uint32_t v = static_cast<uint32_t>(x);
  return kLittleEndian ? Swap(v) : v;
}

CU_EXPORT unsigned long CuEndianNativeToLittle(unsigned long x) {
  const uint32_t v = static_cast<uint32_t>(x);
  return kLittleEndian ? v : Swap(v);
}
