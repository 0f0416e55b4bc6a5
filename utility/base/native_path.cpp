// Conversions between the system's native path form and the '/' form, which
// are the same on this platform: both are plain copies.
#include <wchar.h>

#include "cu.h"

namespace {

wchar_t* copyPath(const wchar_t* source, wchar_t* destination) {
  if (source == nullptr) source = L"";
  if (destination == nullptr) return CuStrDup(source);
  return wcscpy(destination, source);
}

}  // namespace

wchar_t* CuUnixToNativePath(const wchar_t* source, wchar_t* destination) {
  return copyPath(source, destination);
}

wchar_t* CuNativeToUnixPath(const wchar_t* source, wchar_t* destination) {
  return copyPath(source, destination);
}
