// POSIX dirname and basename on wide paths, done on the wide text itself:
// the system's versions differ (GNU basename gives "" for "/a/b/") and may
// keep static storage.

#include <string.h>
#include <wchar.h>

#include <string>

#include "cu.h"

namespace {

// The POSIX results; '/' is the only separator.
std::wstring dirnameOf(const wchar_t* path) {
  std::wstring p = path != nullptr ? path : L"";
  if (p.empty()) return L".";
  size_t end = p.find_last_not_of(L'/');
  if (end == std::wstring::npos) return L"/";
  size_t slash = p.rfind(L'/', end);
  if (slash == std::wstring::npos) return L".";
  size_t keep = p.find_last_not_of(L'/', slash);
  if (keep == std::wstring::npos) return L"/";
  return p.substr(0, keep + 1);
}

std::wstring basenameOf(const wchar_t* path) {
  std::wstring p = path != nullptr ? path : L"";
  if (p.empty()) return L".";
  size_t end = p.find_last_not_of(L'/');
  if (end == std::wstring::npos) return L"/";
  size_t slash = p.rfind(L'/', end);
  size_t start = slash == std::wstring::npos ? 0 : slash + 1;
  return p.substr(start, end + 1 - start);
}

// Into out, cut to outLength - 1 characters and always terminated; a null
// out gets a new block.
wchar_t* deliver(const std::wstring& text, wchar_t* out, long outLength) {
  if (out == nullptr) return CuStrDup(text.c_str());
  if (outLength < 1) return out;
  size_t n = text.size();
  if (n > static_cast<size_t>(outLength - 1)) n = static_cast<size_t>(outLength - 1);
  wmemcpy(out, text.data(), n);
  out[n] = 0;
  return out;
}

}  // namespace

wchar_t* CuDirname(wchar_t* out, const wchar_t* path, long outLength) {
  return deliver(dirnameOf(path), out, outLength);
}

wchar_t* CuBasename(wchar_t* out, const wchar_t* path, long outLength) {
  return deliver(basenameOf(path), out, outLength);
}
