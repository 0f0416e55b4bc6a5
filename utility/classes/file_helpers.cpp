// Whole-file helpers of the function face: write, append or print a file in
// one call through stdio, and copy or read a whole file through Util::File.
//
// The print helpers format into a wide string and write its UTF-8 bytes:
// the wide stdio functions would lose non-ASCII text in the "C" locale, and
// they fix a FILE's orientation.

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "cu.h"
#include "cu_threads.h"
#include "../base/os_path.h"
#include "stream_throw.h"
#include "util_streams.h"

namespace {

const long kCopyBlock = 65536;
// A text that still does not fit this many units is written cut.
const size_t kFormatMaxUnits = size_t{1} << 24;

FILE* openPath(const wchar_t* path, const char* mode) {
  char p[cu::detail::kOsPathBytes];
  if (cu::detail::NarrowOsPath(path, p) != 0) return nullptr;
  return fopen(p, mode);
}

void putBytes(const wchar_t* path, const char* mode, const void* data, unsigned long size) {
  FILE* f = openPath(path, mode);
  if (f == nullptr) return;
  if (size > 0) fwrite(data, size, 1, f);
  fclose(f);
}

// The whole formatted text, however long. vswprintf answers -1 both when
// the buffer is too small and for an argument it cannot convert; only the
// latter sets errno (EILSEQ), and growing would never help it.
bool formatWide(std::wstring& text, const wchar_t* format, va_list args) {
  const int saved = errno;
  std::vector<wchar_t> buf(1024);
  for (;;) {
    va_list copy;
    va_copy(copy, args);
    errno = 0;
    int n = vswprintf(buf.data(), buf.size(), format, copy);
    const int error = errno;
    errno = saved;
    va_end(copy);
    if (n >= 0) {
      text.assign(buf.data(), static_cast<size_t>(n));
      return true;
    }
    if (error != 0) return false;
    if (buf.size() >= kFormatMaxUnits) {
      buf.back() = 0;
      text.assign(buf.data());
      return true;
    }
    buf.resize(buf.size() * 2);
  }
}

// Formats before opening, so a failed format neither creates nor truncates
// the file, and nothing can throw while it is open.
void printTo(const wchar_t* path, const char* mode, const wchar_t* format, va_list args) {
  if (format == nullptr) return;
  std::wstring text;
  if (!formatWide(text, format, args)) return;
  std::unique_ptr<char, decltype(&CuFree)> utf8(CuStrDupUTF8(text.c_str()), &CuFree);
  if (utf8 == nullptr) return;
  FILE* f = openPath(path, mode);
  if (f == nullptr) return;
  fputs(utf8.get(), f);
  fclose(f);
}

}  // namespace

extern "C" {

void CuFileWrite(const wchar_t* path, void* data, unsigned long size) { putBytes(path, "w", data, size); }

void CuFileAppend(const wchar_t* path, void* data, unsigned long size) { putBytes(path, "a", data, size); }

void CuVFilePrintf(const wchar_t* path, const wchar_t* format, va_list args) { printTo(path, "w", format, args); }

void CuFilePrintf(const wchar_t* path, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  printTo(path, "w", format, args);
  va_end(args);
}

void CuVFileAppendf(const wchar_t* path, const wchar_t* format, va_list args) { printTo(path, "a", format, args); }

void CuFileAppendf(const wchar_t* path, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  printTo(path, "a", format, args);
  va_end(args);
}

}  // extern "C"

void CuFileCopy(const wchar_t* dest, const wchar_t* src) {
  Util::File in(src, L"r", Util::TypeBinary);
  // Copying a file onto itself would wait forever for its own lock.
  struct stat from, to;
  char p[cu::detail::kOsPathBytes];
  if (fstat(in.handle, &from) == 0 && cu::detail::NarrowOsPath(dest, p) == 0 && stat(p, &to) == 0 &&
      from.st_dev == to.st_dev && from.st_ino == to.st_ino)
    Util::detail::ThrowFile(L"Cannot copy file %ls onto itself.", dest);
  Util::File out(dest, L"w", Util::TypeBinary);
  std::unique_ptr<unsigned char[]> block(new unsigned char[kCopyBlock]);
  for (;;) {
    long n = in.BlockRead(block.get(), kCopyBlock);
    if (n < 1) return;
    out.BlockWrite(block.get(), n);
  }
}

std::string CuFileReadAll(const wchar_t* path) {
  Util::File in(path, L"r", Util::TypeBinary);
  std::string all;
  std::unique_ptr<char[]> block(new char[kCopyBlock]);
  for (;;) {
    long n = in.BlockRead(block.get(), kCopyBlock);
    if (n < 1) return all;
    all.append(block.get(), static_cast<size_t>(n));
  }
}
