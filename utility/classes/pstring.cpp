// Util::PString: a length-prefixed 8-bit string (length byte, up to 255
// characters, then a NUL) in one shared array, for interfaces that take
// that form and C strings alike.

#include <stdint.h>
#include <string.h>

#include <string>

#include "util.h"

namespace Util {

namespace {

const size_t kMaxChars = 255;

void checkLength(size_t n) {
  if (n > kMaxChars) throw BaseException(L"Unable to represent string of '%ld' characters", static_cast<long>(n));
}

}  // namespace

void PString::take(const unsigned char* chars, size_t n) {
  unsigned char* p = new unsigned char[n + 2];
  p[0] = static_cast<unsigned char>(n);
  if (n != 0) memcpy(p + 1, chars, n);
  p[n + 1] = 0;
  bytes = SharedArray<unsigned char>(p);
}

PString::PString(const wchar_t* s) {
  const size_t n = wcslen(s);
  checkLength(n);
  unsigned char chars[kMaxChars];
  for (size_t i = 0; i < n; ++i) {
    // Compared unsigned: a negative unit such as 0xFFFFFFFF is no byte either.
    const uint32_t unit = static_cast<uint32_t>(s[i]);
    if (unit > 0xFF) throw BaseException(L"Unable to represent non-ASCII character");
    chars[i] = static_cast<unsigned char>(unit);
  }
  take(chars, n);
}

PString::PString(const char* s) {
  const size_t n = strlen(s);
  checkLength(n);
  take(reinterpret_cast<const unsigned char*>(s), n);
}

PString::PString(const unsigned char* p) { take(p + 1, p[0]); }

char* PString::c_str() const { return reinterpret_cast<char*>(bytes.get() + 1); }

unsigned char* PString::p_str() const { return bytes.get(); }

void PString::PStringToC16(const unsigned char* p, std::wstring& out) {
  out.clear();
  out.reserve(p[0]);
  for (size_t i = 1; i <= p[0]; ++i) out.push_back(static_cast<wchar_t>(p[i]));
}

}  // namespace Util
