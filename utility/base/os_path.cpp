// Narrowing of wide paths and commands for the OS, and decoding of the names
// it hands back. Both directions use the library's own UTF-8 rules so nothing
// depends on the process locale.

#include "os_path.h"

#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "utf8.h"

namespace cu::detail {
namespace {

// Encoded length of the n units at text; false when a unit cannot go to the OS.
bool OsEncodedLength(const wchar_t* text, size_t n, size_t* len) {
  size_t total = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint32_t u = static_cast<uint32_t>(text[i]);
    if (u == 0 || u > 0xFFFF) return false;
    total += Utf8UnitLength(text[i]);
  }
  *len = total;
  return true;
}

}  // namespace

int NarrowOsPath(const wchar_t* path, char (&buf)[kOsPathBytes]) {
  if (path == nullptr) return EFAULT;
  // Refuse before copying anything.
  const size_t n = wcsnlen(path, kOsPathBytes);
  if (n >= kOsPathBytes) return ENAMETOOLONG;
  size_t len = 0;
  if (!OsEncodedLength(path, n, &len)) return EINVAL;
  if (len >= kOsPathBytes) return ENAMETOOLONG;
  unsigned char* out = reinterpret_cast<unsigned char*>(buf);
  *Utf8Encode(path, n, out) = 0;
  return 0;
}

char* NarrowOsText(const wchar_t* text, int* error) {
  const size_t n = wcslen(text);
  size_t len = 0;
  if (!OsEncodedLength(text, n, &len)) {
    *error = EINVAL;
    return nullptr;
  }
  unsigned char* out = static_cast<unsigned char*>(malloc(len + 1));
  if (out == nullptr) {
    *error = ENOMEM;
    return nullptr;
  }
  *Utf8Encode(text, n, out) = 0;
  return reinterpret_cast<char*>(out);
}

int WidenOsName(const char* name, wchar_t* buf, size_t size) {
  const unsigned char* u = reinterpret_cast<const unsigned char*>(name);
  const long count = Utf8Count(u, strlen(name));
  if (count < 0) return EILSEQ;
  if (static_cast<size_t>(count) >= size) return ERANGE;
  Utf8Decode(u, static_cast<size_t>(count), buf);
  buf[count] = 0;
  return 0;
}

}  // namespace cu::detail
