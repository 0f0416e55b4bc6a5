// The exceptions of the stream classes, formatted in one place.

#include "stream_throw.h"

#include <stdarg.h>

#include "util.h"

namespace Util {
namespace detail {

void ThrowBase(const wchar_t* format, ...) {
  BaseException e;
  va_list args;
  va_start(args, format);
  e.print(format, args);
  va_end(args);
  throw e;
}

void ThrowFile(const wchar_t* format, ...) {
  FileException e(L"%ls", L"");
  va_list args;
  va_start(args, format);
  e.print(format, args);
  va_end(args);
  throw e;
}

void ThrowSocket(const wchar_t* format, ...) {
  SocketException e;
  va_list args;
  va_start(args, format);
  e.print(format, args);
  va_end(args);
  throw e;
}

}  // namespace detail
}  // namespace Util
