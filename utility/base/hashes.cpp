// Digest strings over bytes and identifiers made from wide strings: CRC-32
// and Adler-32 (zlib) as decimal digits, the client hash and the
// request-locator hash.

#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "cu.h"

namespace {

// zlib counts in uInt; longer blocks go in slices.
constexpr unsigned long kSlice = 1ul << 30;

using Checksum = uLong (*)(uLong, const Bytef*, uInt);

uint32_t Sum(Checksum sum, const unsigned char* data, unsigned long len) {
  uLong h = sum(0L, Z_NULL, 0);
  for (; len > 0 && data != nullptr;) {
    const unsigned long n = len < kSlice ? len : kSlice;
    h = sum(h, data, static_cast<uInt>(n));
    data += n;
    len -= n;
  }
  return static_cast<uint32_t>(h);
}

uint32_t Crc(const unsigned char* data, unsigned long len) { return Sum(crc32, data, len); }
uint32_t Adler(const unsigned char* data, unsigned long len) { return Sum(adler32, data, len); }

template <typename Char>
void Decimal(Char* out, unsigned long digits, uint32_t h) {
  for (unsigned long i = digits; i > 0; --i) {
    out[i - 1] = static_cast<Char>('0' + h % 10);
    h /= 10;
  }
  out[digits] = 0;
}

}  // namespace

CU_EXPORT void CuCRCHash(wchar_t* out, unsigned long digits, const unsigned char* data, unsigned long len) {
  if (out != nullptr) Decimal(out, digits, Crc(data, len));
}

CU_EXPORT void CuAdlerHash(wchar_t* out, unsigned long digits, const unsigned char* data, unsigned long len) {
  if (out != nullptr) Decimal(out, digits, Adler(data, len));
}

CU_EXPORT void CuClientHash(std::wstring& s) {
  std::string bytes;
  for (wchar_t c : s) {
    if ((c & 0xFF) == 0) break;
    bytes.push_back(static_cast<char>(c & 0xFF));
  }
  const unsigned char* data = reinterpret_cast<const unsigned char*>(bytes.data());
  char text[32];
  snprintf(text, sizeof text, "%lx%08lx", static_cast<unsigned long>(Crc(data, bytes.size())),
           static_cast<unsigned long>(Adler(data, bytes.size())));
  s.assign(text, text + strlen(text));
}

CU_EXPORT void CuQVTHash(std::wstring& s) {
  // Each character as the four bytes of its unit, most significant first,
  // built with shifts so the text is the same on any machine.
  std::vector<unsigned char> bytes;
  bytes.reserve(s.size() * 4);
  for (wchar_t c : s) {
    const uint32_t u = static_cast<uint32_t>(c);
    bytes.push_back(static_cast<unsigned char>(u >> 24));
    bytes.push_back(static_cast<unsigned char>(u >> 16));
    bytes.push_back(static_cast<unsigned char>(u >> 8));
    bytes.push_back(static_cast<unsigned char>(u));
  }
  char c10[11], a10[11];
  Decimal(c10, 10, Crc(bytes.data(), bytes.size()));
  Decimal(a10, 10, Adler(bytes.data(), bytes.size()));
  const std::string text = "/" + std::string(c10, 3) + "/" + std::string(c10 + 3, 3) + "/" + c10 + "_" + a10 + "_0";
  s.assign(text.begin(), text.end());
}
