// Wide-character runtime functions that the platform offers only for 8-bit
// text: file-name wrappers, case-insensitive comparison, case mapping and
// reversal, integer text, tokenizing and time texts.
//
// Paths and commands reach the OS through os_path.h (UTF-8). The time texts
// and atow widen byte by byte with sign extension, as callers of this face
// have always seen them.

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <locale.h>
#include <wctype.h>

#include "cu.h"
#include "os_path.h"
#include "utf8.h"

using cu::detail::kOsPathBytes;
using cu::detail::NarrowOsPath;

namespace {

using OsPath = char[kOsPathBytes];

// Runs call on the narrowed path; -1 with errno set when it is refused.
template <typename Call>
int WithPath(const wchar_t* path, Call call) {
  OsPath os;
  if (const int error = NarrowOsPath(path, os)) {
    errno = error;
    return -1;
  }
  return call(os);
}

// Both texts of an fopen-like call; a null in either is EFAULT before any other test.
int NarrowPathAndMode(const wchar_t* path, const wchar_t* mode, OsPath& osPath, OsPath& osMode) {
  if (path == nullptr || mode == nullptr) return EFAULT;
  if (const int error = NarrowOsPath(path, osPath)) return error;
  return NarrowOsPath(mode, osMode);
}

// Shared by wctime and wasctime; 26 units hold "Www Mmm dd hh:mm:ss yyyy\n".
wchar_t g_timeText[26];

wchar_t* WidenTimeText(const char* text) {
  if (text == nullptr) return nullptr;
  const size_t n = strnlen(text, sizeof g_timeText);
  if (n >= sizeof g_timeText) {
    errno = EOVERFLOW;
    return nullptr;
  }
  for (size_t i = 0; i < n; ++i) g_timeText[i] = static_cast<signed char>(text[i]);
  g_timeText[n] = 0;
  return g_timeText;
}

wchar_t* g_tokenPosition = nullptr;

}  // namespace

extern "C" {

CU_EXPORT FILE* wfopen(const wchar_t* path, const wchar_t* mode) {
  OsPath osPath, osMode;
  if (const int error = NarrowPathAndMode(path, mode, osPath, osMode)) {
    errno = error;
    return nullptr;
  }
  return fopen(osPath, osMode);
}

CU_EXPORT FILE* wfsopen(const wchar_t* path, const wchar_t* mode, ...) { return wfopen(path, mode); }

CU_EXPORT FILE* wfreopen(const wchar_t* path, const wchar_t* mode, FILE* stream) {
  OsPath osPath, osMode;
  if (const int error = NarrowPathAndMode(path, mode, osPath, osMode)) {
    errno = error;
    return nullptr;
  }
  return freopen(osPath, osMode, stream);
}

CU_EXPORT int wchdir(const wchar_t* path) {
  return WithPath(path, [](const char* p) { return chdir(p); });
}

CU_EXPORT int wremove(const wchar_t* path) {
  return WithPath(path, [](const char* p) { return remove(p); });
}

CU_EXPORT int wrmdir(const wchar_t* path) {
  return WithPath(path, [](const char* p) { return rmdir(p); });
}

CU_EXPORT int waccess(const wchar_t* path, int mode) {
  return WithPath(path, [mode](const char* p) { return access(p, mode); });
}

CU_EXPORT int wcstat(const wchar_t* path, struct stat* buf) {
  return WithPath(path, [buf](const char* p) { return stat(p, buf); });
}

CU_EXPORT int wopen(const wchar_t* path, int oflag) {
  // The face has no permission argument; the umask narrows 0666 as for fopen.
  return WithPath(path, [oflag](const char* p) { return open(p, oflag, 0666); });
}

CU_EXPORT int wrename(const wchar_t* from, const wchar_t* to) {
  if (from == nullptr || to == nullptr) {
    errno = EFAULT;
    return -1;
  }
  OsPath osFrom, osTo;
  int error = NarrowOsPath(from, osFrom);
  if (error == 0) error = NarrowOsPath(to, osTo);
  if (error != 0) {
    errno = error;
    return -1;
  }
  return rename(osFrom, osTo);
}

CU_EXPORT int wmkdir(const wchar_t* path) {
  OsPath os;
  // A refusal is answered as the error value itself, errno untouched.
  if (const int error = NarrowOsPath(path, os)) return error;
  return mkdir(os, 0755);
}

CU_EXPORT wchar_t* wgetcwd(wchar_t* buf, int size) {
  OsPath os;
  // A null buf with no size asks for a new copy of any length the OS buffer holds;
  // a real buf with no room leaves getcwd to refuse (EINVAL).
  size_t bound = kOsPathBytes;
  if (size > 0 && static_cast<size_t>(size) < kOsPathBytes) bound = static_cast<size_t>(size);
  if (size <= 0 && buf != nullptr) bound = 0;
  if (getcwd(os, bound) == nullptr) return nullptr;
  wchar_t* out = buf;
  if (out == nullptr) {
    const long count = cu::detail::Utf8Count(reinterpret_cast<const unsigned char*>(os), strlen(os));
    if (count < 0) {
      errno = EILSEQ;
      return nullptr;
    }
    out = static_cast<wchar_t*>(malloc((static_cast<size_t>(count) + 1) * sizeof(wchar_t)));
    if (out == nullptr) {
      errno = ENOMEM;
      return nullptr;
    }
  }
  // Never ERANGE: a name of n bytes decodes to at most n characters.
  if (const int error = cu::detail::WidenOsName(os, out, bound)) {
    if (out != buf) free(out);
    errno = error;
    return nullptr;
  }
  return out;
}

CU_EXPORT void wperror(const wchar_t* s) {
  const int saved = errno;
  if (s == nullptr || s[0] == 0) {
    perror(nullptr);
    return;
  }
  // A message, not a path: a unit the OS cannot take prints as U+FFFD.
  char* text = CuStrDupUTF8(s);
  if (text == nullptr) return;
  errno = saved;
  perror(text);
  free(text);
}

CU_EXPORT int wsystem(const wchar_t* command) {
  if (command == nullptr) return system(nullptr);
  int error = 0;
  char* text = cu::detail::NarrowOsText(command, &error);
  if (text == nullptr) {
    errno = error;
    return -1;
  }
  const int status = system(text);
  free(text);
  return status;
}

namespace {

// Case mapping must not depend on the process locale: hosts often run in the
// "C" locale, where towupper maps ASCII only. A Unicode locale object made once
// gives every caller the full wide mappings.
locale_t caseLocale() {
  static const locale_t locale = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return l != static_cast<locale_t>(0) ? l : newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
  }();
  return locale;
}

wchar_t upper(wchar_t c) { return static_cast<wchar_t>(towupper_l(static_cast<wint_t>(c), caseLocale())); }
wchar_t lower(wchar_t c) { return static_cast<wchar_t>(towlower_l(static_cast<wint_t>(c), caseLocale())); }

}  // namespace

CU_EXPORT int wcsicmp(const wchar_t* a, const wchar_t* b) {
  for (;; ++a, ++b) {
    const wchar_t ua = upper(*a);
    const wchar_t ub = upper(*b);
    if (ua != ub) return ua < ub ? -1 : 1;
    if (ua == 0) return 0;
  }
}

CU_EXPORT int wcsnicmp(const wchar_t* a, const wchar_t* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const wchar_t ua = upper(a[i]);
    const wchar_t ub = upper(b[i]);
    if (ua != ub) return ua < ub ? -1 : 1;
    if (ua == 0) return 0;
  }
  return 0;
}

CU_EXPORT wchar_t* wcslwr(wchar_t* s) {
  for (wchar_t* p = s; *p != 0; ++p) *p = lower(*p);
  return s;
}

CU_EXPORT wchar_t* wcsupr(wchar_t* s) {
  for (wchar_t* p = s; *p != 0; ++p) *p = upper(*p);
  return s;
}

CU_EXPORT wchar_t* wcsrev(wchar_t* s) {
  size_t n = wcslen(s);
  for (size_t i = 0; n > 1 && i < n - 1 - i; ++i) {
    const wchar_t t = s[i];
    s[i] = s[n - 1 - i];
    s[n - 1 - i] = t;
  }
  return s;
}

CU_EXPORT long watoi(const wchar_t* s) { return wcstol(s, nullptr, 10); }

CU_EXPORT wchar_t* ltow(long value, wchar_t* buf, int radix) {
  if (buf == nullptr) return nullptr;
  if (radix < 2 || radix > 36) {
    buf[0] = 0;
    return buf;
  }
  // An unsigned magnitude keeps LONG_MIN exact in every radix.
  unsigned long magnitude = value < 0 ? 0UL - static_cast<unsigned long>(value)
                                      : static_cast<unsigned long>(value);
  size_t n = 0;
  do {
    const unsigned r = static_cast<unsigned>(magnitude % static_cast<unsigned>(radix));
    buf[n++] = static_cast<wchar_t>(r < 10 ? L'0' + r : L'A' + (r - 10));
    magnitude /= static_cast<unsigned>(radix);
  } while (magnitude != 0);
  if (value < 0) buf[n++] = L'-';
  buf[n] = 0;
  return wcsrev(buf);
}

CU_EXPORT void wtoa(char* dst, const wchar_t* src) {
  // The low byte of every unit, up to the first one whose low byte is 0.
  do {
    *dst = static_cast<char>(*src++ & 0xFF);
  } while (*dst++ != 0);
}

CU_EXPORT void atow(wchar_t* dst, const char* src) {
  do {
    *dst++ = static_cast<signed char>(*src);
  } while (*src++ != 0);
}

CU_EXPORT wchar_t* wcstok2(wchar_t* s, const wchar_t* delim) {
  if (s == nullptr && g_tokenPosition == nullptr) return nullptr;
  return wcstok(s, delim, &g_tokenPosition);
}

CU_EXPORT wchar_t* wctime(const time_t* t) {
  if (t == nullptr) return nullptr;
  // ctime_r into our own room: ctime's result can be longer than 26 bytes
  // (years from 10000) and ctime itself may answer null.
  char text[64];
  return WidenTimeText(ctime_r(t, text));
}

CU_EXPORT wchar_t* wasctime(const struct tm* t) {
  if (t == nullptr) return nullptr;
  char text[64];
  return WidenTimeText(asctime_r(t, text));
}

}  // extern "C"
