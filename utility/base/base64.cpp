// Base64 of RFC 4648 into 8-bit or wide text and back. Each direction is one
// template over the character type.
//
// Decoders look a unit up only after checking it as an unsigned value below
// 0x80: a negative char or a wide unit above the table would otherwise index
// outside it.

#include <limits.h>
#include <stdint.h>

#include <new>
#include <string>

#include "cu.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Value of each byte in the alphabet; -1 for the others (all from 0x80).
struct DecodeTable {
  int8_t value[256];
  constexpr DecodeTable() : value() {
    for (int i = 0; i < 256; ++i) value[i] = -1;
    for (int i = 0; i < 64; ++i) value[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
  }
};
constexpr DecodeTable kDecode;

// The alphabet value of a unit, -1 for any other; the unit is checked as an
// unsigned value before it indexes the table.
inline int ValueOf(char c) { return kDecode.value[static_cast<unsigned char>(c)]; }
inline int ValueOf(wchar_t c) {
  const uint32_t u = static_cast<uint32_t>(c);
  return u < 0x80 ? kDecode.value[u] : -1;
}

template <typename Char>
Char* Encode(const unsigned char* src, long n, Char* out) {
  if (src == nullptr || out == nullptr || CuBase64EncodedLength(n) == 0) return out;
  Char* o = out;
  long i = 0;
  for (; n - i >= 3; i += 3) {
    const uint32_t v = (uint32_t{src[i]} << 16) | (uint32_t{src[i + 1]} << 8) | src[i + 2];
    o[0] = static_cast<Char>(kAlphabet[v >> 18]);
    o[1] = static_cast<Char>(kAlphabet[(v >> 12) & 63]);
    o[2] = static_cast<Char>(kAlphabet[(v >> 6) & 63]);
    o[3] = static_cast<Char>(kAlphabet[v & 63]);
    o += 4;
  }
  if (n - i == 2) {
    const uint32_t v = (uint32_t{src[i]} << 16) | (uint32_t{src[i + 1]} << 8);
    o[0] = static_cast<Char>(kAlphabet[v >> 18]);
    o[1] = static_cast<Char>(kAlphabet[(v >> 12) & 63]);
    o[2] = static_cast<Char>(kAlphabet[(v >> 6) & 63]);
    o[3] = static_cast<Char>('=');
  } else if (n - i == 1) {
    const uint32_t v = uint32_t{src[i]} << 16;
    o[0] = static_cast<Char>(kAlphabet[v >> 18]);
    o[1] = static_cast<Char>(kAlphabet[(v >> 12) & 63]);
    o[2] = static_cast<Char>('=');
    o[3] = static_cast<Char>('=');
  }
  return out;
}

template <typename Char>
short Decode(const Char* in, unsigned char* out, long* len) {
  if (len == nullptr) return -2;
  const long room = out != nullptr && *len > 0 ? *len : 0;
  long written = 0;
  uint32_t acc = 0;
  int k = 0;
  static const Char kEmpty[1] = {0};
  const Char* p = in != nullptr ? in : kEmpty;
  for (;;) {
    // Whole groups of four alphabet units, the common case, in one step each.
    // Each unit is looked at only once the one before it was not the end.
    while (k == 0 && room - written >= 3) {
      const int a = ValueOf(p[0]);
      if (a < 0) break;
      const int b = ValueOf(p[1]);
      if (b < 0) break;
      const int c = ValueOf(p[2]);
      if (c < 0) break;
      const int d = ValueOf(p[3]);
      if (d < 0) break;
      const uint32_t v = (static_cast<uint32_t>(a) << 18) | (static_cast<uint32_t>(b) << 12) |
                         (static_cast<uint32_t>(c) << 6) | static_cast<uint32_t>(d);
      out[written] = static_cast<unsigned char>(v >> 16);
      out[written + 1] = static_cast<unsigned char>(v >> 8);
      out[written + 2] = static_cast<unsigned char>(v);
      written += 3;
      p += 4;
    }
    const Char u = *p++;
    if (u == 0 || u == '=') break;
    if (u == '\n' || u == '\r' || u == ' ' || u == '\t') continue;
    const int v = ValueOf(u);
    if (v < 0) return -1;
    if (k < 3) {
      acc |= static_cast<uint32_t>(v) << (18 - 6 * k);
      ++k;
      continue;
    }
    if (room - written < 3) return -2;
    acc |= static_cast<uint32_t>(v);
    out[written++] = static_cast<unsigned char>(acc >> 16);
    out[written++] = static_cast<unsigned char>(acc >> 8);
    out[written++] = static_cast<unsigned char>(acc);
    acc = 0;
    k = 0;
  }
  if (k >= 1) {
    if (written >= room) return -2;
    out[written++] = static_cast<unsigned char>(acc >> 16);
  }
  if (k == 3) {
    if (written >= room) return -2;
    out[written++] = static_cast<unsigned char>(acc >> 8);
  }
  if (written < room) out[written] = 0;
  *len = written;
  return 0;
}

}  // namespace

CU_EXPORT long CuBase64EncodedLength(long n) {
  // 64-bit arithmetic throughout; a count whose length would pass LONG_MAX
  // cannot be a real buffer and gets 0, so the encoders write nothing for it.
  if (n <= 0 || n / 3 > LONG_MAX / 4 - 1) return 0;
  return (n / 3 + (n % 3 != 0 ? 1 : 0)) * 4;
}

CU_EXPORT char* CuBase64Encode(const unsigned char* src, long n, char* out) { return Encode(src, n, out); }

CU_EXPORT wchar_t* CuBase64EncodeC16(const unsigned char* src, long n, wchar_t* out) { return Encode(src, n, out); }

CU_EXPORT void CuBase64EncodeWString(const unsigned char* src, long n, std::wstring& out) {
  try {
    out.assign(static_cast<size_t>(src != nullptr ? CuBase64EncodedLength(n) : 0), L'\0');
    Encode(src, n, &out[0]);
  } catch (const std::exception&) {
    out.clear();
  }
}

CU_EXPORT short CuBase64Decode(const char* in, unsigned char* out, long* len) {
  return Decode(in, out, len);
}

CU_EXPORT short CuBase64DecodeC16(const wchar_t* in, unsigned char* out, long* len) {
  return Decode(in, out, len);
}
