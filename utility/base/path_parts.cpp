// POSIX dirname and basename on wide paths, done on the wide text itself:
// the system's versions differ (GNU basename gives "" for "/a/b/") and may
// keep static storage.

#include <string.h>
#include <wchar.h>

#include <string>

#include "cu.h"

namespace {

// The POSIX results; '/' is the only separator. The last component of p
// is [start, end); false for the empty text ("." for both) and for a path
// of separators only ("/" for both).
bool lastComponent(const std::wstring& p, size_t& start, size_t& end) {
  if (p.empty()) return false;
  size_t last = p.find_last_not_of(L'/');
  if (last == std::wstring::npos) return false;
  size_t slash = p.rfind(L'/', last);
  start = slash == std::wstring::npos ? 0 : slash + 1;
  end = last + 1;
  return true;
}

std::wstring dirnameOf(const wchar_t* path) {
  std::wstring p = path != nullptr ? path : L"";
  size_t start, end;
  if (!lastComponent(p, start, end)) return p.empty() ? L"." : L"/";
  if (start == 0) return L".";
  size_t keep = p.find_last_not_of(L'/', start - 1);
  if (keep == std::wstring::npos) return L"/";
  return p.substr(0, keep + 1);
}

std::wstring basenameOf(const wchar_t* path) {
  std::wstring p = path != nullptr ? path : L"";
  size_t start, end;
  if (!lastComponent(p, start, end)) return p.empty() ? L"." : L"/";
  return p.substr(start, end - start);
}

// Into out, cut to outLength - 1 characters and always terminated; 0 is no
// limit, as for CuStrCpy16, and the file search passes it. A null out gets a
// new block.
wchar_t* deliver(const std::wstring& text, wchar_t* out, long outLength) {
  if (out == nullptr) return CuStrDup(text.c_str());
  if (outLength < 0) return out;
  size_t n = text.size();
  if (outLength > 0 && n > static_cast<size_t>(outLength - 1)) n = static_cast<size_t>(outLength - 1);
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
