// The printf family of the library: wide and 8-bit formatting into a caller's
// buffer, a string object or a stdio stream.
//
// These run on every script event, so each call formats into a small stack
// buffer first and takes the 16,384-unit heap scratch only for long texts.
// glibc's vswprintf answers -1 on overflow and leaves the buffer unterminated,
// so every formatted write is terminated here, and a va_list that may be
// formatted twice is copied first.

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>

#include "cu.h"
#include "utf8.h"

namespace {

constexpr size_t kStackUnits = 512;
// A cut text keeps 16,383 units and its terminator.
constexpr size_t kScratchUnits = 16384;
constexpr size_t kSwprintf2StackUnits = 1024;
constexpr size_t kSwprintf2HeapUnits = 32768;
// The stream forms grow their buffer up to this many units before giving up.
constexpr size_t kStreamMaxUnits = size_t{1} << 24;

// vswprintf that always leaves a terminated text in buf (size > 0); on
// overflow that is the first size - 1 units. args is not consumed.
int FormatWide(wchar_t* buf, size_t size, const wchar_t* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  const int r = vswprintf(buf, size, format, copy);
  va_end(copy);
  if (r < 0) buf[size - 1] = 0;
  return r;
}

int FormatNarrow(char* buf, size_t size, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));
int FormatNarrow(char* buf, size_t size, const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  const int r = vsnprintf(buf, size, format, copy);
  va_end(copy);
  if (r < 0) buf[0] = 0;  // nothing dependable was written
  return r;
}

int WideToString(std::wstring& out, bool append, const wchar_t* format, va_list args) {
  wchar_t small[kStackUnits];
  int r = FormatWide(small, kStackUnits, format, args);
  const wchar_t* text = small;
  std::unique_ptr<wchar_t[]> scratch;
  if (r < 0) {
    scratch.reset(new wchar_t[kScratchUnits]);
    r = FormatWide(scratch.get(), kScratchUnits, format, args);
    text = scratch.get();
  }
  if (append) {
    out.append(text);
  } else {
    out.assign(text);
  }
  return r;
}

int NarrowToString(std::string& out, bool append, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));
int NarrowToString(std::string& out, bool append, const char* format, va_list args) {
  char small[kStackUnits];
  const int r = FormatNarrow(small, kStackUnits, format, args);
  const char* text = small;
  std::unique_ptr<char[]> scratch;
  if (r >= 0 && static_cast<size_t>(r) >= kStackUnits) {
    scratch.reset(new char[kScratchUnits]);
    FormatNarrow(scratch.get(), kScratchUnits, format, args);
    text = scratch.get();
  }
  if (append) {
    out.append(text);
  } else {
    out.assign(text);
  }
  return r;
}

// Formats the whole text with no cut (stream output has no room limit). The
// buffer grows until the text fits; an error that is not an overflow sets
// errno, which ends the growing.
int WideWhole(std::wstring& text, const wchar_t* format, va_list args) {
  const int saved = errno;
  size_t size = kStackUnits;
  for (;;) {
    text.resize(size - 1);  // data() holds size units with the terminator
    errno = 0;
    const int r = FormatWide(&text[0], size, format, args);
    const int error = errno;
    errno = saved;
    if (r >= 0) {
      text.resize(static_cast<size_t>(r));
      return r;
    }
    if (error != 0 || size >= kStreamMaxUnits) return -1;
    size *= 4;
  }
}

int WideToStream(FILE* f, const wchar_t* format, va_list args) {
  if (f == nullptr || format == nullptr) return -1;
  std::wstring text;
  const int r = WideWhole(text, format, args);
  if (r < 0) return r;
  // Bytes, never the wide stdio functions: a FILE's orientation is fixed by
  // its first use, and mixed output would be lost.
  std::string bytes(cu::detail::Utf8EncodedLength(text.data(), text.size()), '\0');
  cu::detail::Utf8Encode(text.data(), text.size(), reinterpret_cast<unsigned char*>(&bytes[0]));
  if (fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) return -1;
  return r;
}

}  // namespace

extern "C" {

CU_EXPORT long vswprintf2(wchar_t* dst, const wchar_t* format, va_list args) {
  wchar_t small[kSwprintf2StackUnits];
  const wchar_t* text = small;
  std::unique_ptr<wchar_t, decltype(&free)> heap(nullptr, &free);
  if (FormatWide(small, kSwprintf2StackUnits, format, args) < 0) {
    // Without the heap buffer the first, cut text is what the caller gets.
    heap.reset(static_cast<wchar_t*>(malloc(kSwprintf2HeapUnits * sizeof(wchar_t))));
    if (heap != nullptr) {
      FormatWide(heap.get(), kSwprintf2HeapUnits, format, args);
      text = heap.get();
    }
  }
  const size_t n = wcslen(text);
  wmemcpy(dst, text, n + 1);
  return static_cast<long>(n);
}

CU_EXPORT long swprintf2(wchar_t* dst, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  const long r = vswprintf2(dst, format, args);
  va_end(args);
  return r;
}

CU_EXPORT int CuSPrintf(wchar_t* buffer, long size, const wchar_t* format, ...) {
  if (buffer == nullptr || size <= 0) return -1;
  va_list args;
  va_start(args, format);
  const int r = FormatWide(buffer, static_cast<size_t>(size), format, args);
  va_end(args);
  return r;
}

CU_EXPORT int CuFPrintf(FILE* f, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  const int r = WideToStream(f, format, args);
  va_end(args);
  return r;
}

CU_EXPORT int CuPrintf(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  const int r = WideToStream(stdout, format, args);
  va_end(args);
  return r;
}

}  // extern "C"

CU_EXPORT int CuSPrintf(std::wstring& out, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  const int r = WideToString(out, false, format, args);
  va_end(args);
  return r;
}

CU_EXPORT int CuSPrintf(std::string& out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int r = NarrowToString(out, false, format, args);
  va_end(args);
  return r;
}

CU_EXPORT int CuSAppendf(std::string& out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int r = NarrowToString(out, true, format, args);
  va_end(args);
  return r;
}

namespace Util {

CU_EXPORT int VPrintf(std::wstring& out, const wchar_t* format, va_list args) {
  return WideToString(out, false, format, args);
}

CU_EXPORT int Printf(std::wstring& out, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  const int r = WideToString(out, false, format, args);
  va_end(args);
  return r;
}

CU_EXPORT int VAppendf(std::wstring& out, const wchar_t* format, va_list args) {
  return WideToString(out, true, format, args);
}

CU_EXPORT int VPrintf(std::string& out, const char* format, va_list args) {
  return NarrowToString(out, false, format, args);
}

CU_EXPORT int Printf(std::string& out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int r = NarrowToString(out, false, format, args);
  va_end(args);
  return r;
}

CU_EXPORT int VAppendf(std::string& out, const char* format, va_list args) {
  return NarrowToString(out, true, format, args);
}

}  // namespace Util
