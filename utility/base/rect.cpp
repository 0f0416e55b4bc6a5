// CcRect, the bounding-box union of two rectangles.
#include <stdint.h>

#include <algorithm>

#include "cu.h"

namespace {

int32_t saturate(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

}  // namespace

void CcRect::Add(CcRect& other) {
  // Read other first: it may be this rectangle. Edges can pass 32 bits.
  const int64_t ox = other.x, oy = other.y;
  const int64_t oRight = ox + other.width, oBottom = oy + other.height;
  const int64_t right = std::max<int64_t>(int64_t{x} + width, oRight);
  const int64_t bottom = std::max<int64_t>(int64_t{y} + height, oBottom);
  const int64_t nx = std::min<int64_t>(x, ox);
  const int64_t ny = std::min<int64_t>(y, oy);
  x = static_cast<int32_t>(nx);
  y = static_cast<int32_t>(ny);
  width = saturate(right - nx);
  height = saturate(bottom - ny);
}
