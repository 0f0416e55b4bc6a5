// Canonical file names: one wide text with '/' as the only separator, "."
// and ".." folded, always absolute, and accessors that split it into
// directory, name and extension without touching the file system.
//
// All ".." folding is done before any "." is folded, so a "." directly in
// front of a ".." is the component that ".." removes ("/a/./.." is "/a").

#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <wctype.h>

#include <string>
#include <vector>

#include "../base/os_path.h"
#include "stream_throw.h"
#include "util_streams.h"

namespace Util {

namespace {

bool isSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

// A letter, then letters or digits, then ':'.
bool startsWithVolume(const wchar_t* p) {
  if (!iswalpha(static_cast<wint_t>(*p))) return false;
  ++p;
  while (iswalnum(static_cast<wint_t>(*p))) ++p;
  return *p == L':';
}

// The working directory as wide text, decoded as UTF-8 like every name that
// comes back from the OS. Unreadable or undecodable, it throws rather than
// resolve the path against "/" as if nothing happened.
std::wstring workingDirectory(const wchar_t* path) {
  char* dir = getcwd(nullptr, 0);
  std::wstring wide;
  if (dir != nullptr) {
    std::vector<wchar_t> buf(strlen(dir) + 1);
    if (cu::detail::WidenOsName(dir, buf.data(), buf.size()) == 0) wide = buf.data();
    free(dir);
  }
  if (wide.empty()) detail::ThrowBase(L"Illegal path: %ls", path);
  return wide;
}

[[noreturn]] void illegal(const std::wstring& text) { detail::ThrowBase(L"Illegal path: %ls", text.c_str()); }

void foldDotDot(std::wstring& s) {
  size_t from = 0;
  for (;;) {
    size_t at = s.find(L"/..", from);
    if (at == std::wstring::npos) return;
    size_t after = at + 3;
    if (after < s.size() && s[after] != L'/') {
      from = at + 1;
      continue;
    }
    if (at == 0) illegal(s);
    size_t prev = s.rfind(L'/', at - 1);
    if (prev == std::wstring::npos) illegal(s);
    s.erase(prev, after - prev);
    from = 0;
  }
}

void foldDot(std::wstring& s) {
  for (;;) {
    size_t at = s.find(L"/./");
    if (at != std::wstring::npos) {
      s.erase(at + 1, 2);
      continue;
    }
    if (s.size() >= 2 && s.compare(s.size() - 2, 2, L"/.") == 0) {
      s.erase(s.size() - 1);
      continue;
    }
    return;
  }
}

}  // namespace

std::wstring Filename::canonical(const wchar_t* path, bool fromCwd) {
  if (path == nullptr) return std::wstring();
  std::wstring out;
  const wchar_t* rest = path;
  if (!isSeparator(path[0]) && !startsWithVolume(path)) {
    if (fromCwd) {
      if (rest[0] == L'.' && rest[1] == 0) {
        rest += 1;
      } else if (rest[0] == L'.' && isSeparator(rest[1])) {
        rest += 2;
      }
      out = workingDirectory(path);
      if (out.back() != L'/') out.push_back(L'/');
    } else {
      out = L"/";
    }
  }

  bool afterSeparator = !out.empty();
  out.reserve(out.size() + wcslen(rest) + 2);
  for (; *rest != 0; ++rest) {
    wchar_t c = *rest;
    if (isSeparator(c)) {
      if (!afterSeparator) {
        out.push_back(L'/');
        afterSeparator = true;
      }
    } else if (c == L':') {
      out.append(L":/");
      afterSeparator = true;
    } else {
      out.push_back(c);
      afterSeparator = false;
    }
  }

  foldDotDot(out);
  foldDot(out);

  if (out.empty()) {
    out = L"/";
  } else if (out.back() == L':') {
    out.push_back(L'/');
  } else if (out.size() > 1 && out.back() == L'/' && out[out.size() - 2] != L':') {
    out.pop_back();
  }
  return out;
}

Filename::Filename() {}

Filename::Filename(const wchar_t* p, bool fromCwd) : path(canonical(p, fromCwd)) {}

void Filename::Assign(const wchar_t* p) { path = canonical(p, false); }

Filename& Filename::Append(const wchar_t* part) {
  if (part == nullptr) return *this;
  if (!isSeparator(part[0]) && (path.empty() || !isSeparator(path.back()))) path.push_back(L'/');
  path.append(part);
  path = canonical(path.c_str(), false);
  return *this;
}

std::wstring Filename::GetPath() const {
  size_t slash = path.rfind(L'/');
  if (slash == std::wstring::npos) return L".";
  if (slash == 0 || path[slash - 1] == L':') return path.substr(0, slash + 1);
  return path.substr(0, slash);
}

std::wstring Filename::GetNameAndExt() const {
  size_t slash = path.rfind(L'/');
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

std::wstring Filename::GetName() const {
  std::wstring last = GetNameAndExt();
  size_t dot = last.rfind(L'.');
  return dot == std::wstring::npos ? last : last.substr(0, dot);
}

std::wstring Filename::GetExtension() const {
  size_t dot = path.rfind(L'.');
  if (dot == std::wstring::npos) return std::wstring();
  if (path.find(L'/', dot) != std::wstring::npos) return std::wstring();
  return path.substr(dot);
}

std::wstring Filename::PopNameAndExt(long count) {
  std::wstring removed;
  while (count >= 1 && !path.empty()) {
    if (!removed.empty()) removed.push_back(L'/');
    size_t slash = path.rfind(L'/');
    if (slash != std::wstring::npos) {
      removed.append(path, slash + 1, std::wstring::npos);
      path.erase(slash);
    } else {
      removed.append(path);
      path.clear();
    }
    --count;
  }
  return removed;
}

wchar_t Filename::GetSeparator() { return L'/'; }

}  // namespace Util
