// Pixel formats: the fixed table of format descriptions (pixel_formats.def)
// and the lookups by number, by name and of the main names. Rows belong to the
// library; callers get pointers to them and never release them.

#include <string>

#include "cu.h"

namespace {

#define CU_PIXEL_EXPAND(...) __VA_ARGS__
#define CU_PIXEL_FORMAT(id, bits, bytes, samples, family, color, alpha, working, alphaByte, \
                        withAlpha, withoutAlpha, channels, names)                           \
  {id, bits, bytes, samples, family, color, alpha, working, alphaByte, withAlpha,          \
   withoutAlpha, {CU_PIXEL_EXPAND channels}, {0, 0, 0, 0}, {CU_PIXEL_EXPAND names}},

const CuPixelInfo sPixelInfo[] = {
#include "pixel_formats.def"
};

#undef CU_PIXEL_FORMAT
#undef CU_PIXEL_EXPAND

constexpr long kRows = static_cast<long>(sizeof sPixelInfo / sizeof sPixelInfo[0]);
static_assert(kRows == 15, "the table has fifteen rows");

}  // namespace

CU_EXPORT const CuPixelInfo* CuPixelInfoGet(long id) {
  return id >= 1 && id < kRows ? &sPixelInfo[id] : &sPixelInfo[0];
}

CU_EXPORT const CuPixelInfo* CuPixelInfoGetByName(const wchar_t* name) {
  if (name == nullptr || *name == 0) return &sPixelInfo[0];
  for (const CuPixelInfo& row : sPixelInfo) {
    for (const wchar_t* n : row.names) {
      if (n == nullptr) break;
      if (wcsicmp(n, name) == 0) return &row;
    }
  }
  return &sPixelInfo[0];
}

CU_EXPORT void CuPixelInfoGetFormatNames(std::wstring* out, const wchar_t* sep) {
  if (out == nullptr) return;
  out->clear();
  bool first = true;
  for (const CuPixelInfo& row : sPixelInfo) {
    if (row.names[0] == nullptr) continue;
    if (!first && sep != nullptr) out->append(sep);
    out->append(row.names[0]);
    first = false;
  }
}
