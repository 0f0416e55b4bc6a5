// Copies of text that change no encoding: plain duplicates of 8-bit and wide
// text, and the low-byte 8-bit form (each wide unit's low byte, no character
// set). The low-byte form is for callers that ask for it; paths reach the OS
// as UTF-8 (os_path.h).

#include <stdlib.h>
#include <string.h>

#include "cu.h"

namespace {

template <typename Char>
Char* DupCut(const Char* s, long max, size_t (*length)(const Char*, size_t)) {
  // Measure no further than needed: a cut copy of a huge text stays cheap.
  size_t n = 0;
  if (s != nullptr) n = length(s, max > 0 ? static_cast<size_t>(max) : static_cast<size_t>(-1));
  Char* out = static_cast<Char*>(malloc((n + 1) * sizeof(Char)));
  if (out == nullptr) return nullptr;
  if (n != 0) memcpy(out, s, n * sizeof(Char));
  out[n] = 0;
  return out;
}

size_t NarrowLength(const char* s, size_t max) { return strnlen(s, max); }
size_t WideLength(const wchar_t* s, size_t max) { return wcsnlen(s, max); }

inline void LowBytes(const wchar_t* s, size_t n, char* out) {
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<char>(s[i] & 0xFF);
}

}  // namespace

CU_EXPORT char* CuStrDup(const char* s, long max) { return DupCut(s, max, NarrowLength); }

CU_EXPORT wchar_t* CuStrDup(const wchar_t* s, long max) { return DupCut(s, max, WideLength); }

CU_EXPORT char* CuStrDup8(const wchar_t* s) {
  const size_t n = s != nullptr ? wcslen(s) : 0;
  char* out = static_cast<char*>(malloc(n + 1));
  if (out == nullptr) return nullptr;
  LowBytes(s, n, out);
  out[n] = 0;
  return out;
}

CU_EXPORT char* CuStrCpy8(char* dst, const wchar_t* s, long size, char) {
  if (dst == nullptr || size <= 0) return dst;
  if (s == nullptr) {
    dst[0] = 0;
    return dst;
  }
  // min(length + 1, size) units: the terminator only when the text fits.
  const size_t room = static_cast<size_t>(size);
  const size_t len = wcsnlen(s, room);
  LowBytes(s, len, dst);
  if (len < room) dst[len] = 0;
  return dst;
}

CU_EXPORT const char* CuStrCpy8(std::string& out, const wchar_t* s, char) {
  out.clear();
  if (s == nullptr) return out.c_str();
  const size_t n = wcslen(s);
  out.resize(n);
  LowBytes(s, n, &out[0]);
  return out.c_str();
}
