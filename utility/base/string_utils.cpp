// Small text operations of the function face in an 8-bit and a wide form:
// in-place case mapping, prefix and suffix tests, joining, and splitting at
// the matches of a regular expression.

#include <ctype.h>
#include <string.h>
#include <strings.h>
#include <wchar.h>

#include <string>
#include <utility>
#include <vector>

#include "cu.h"
#include "pregex.h"

namespace {

// Only bytes below 0x80 go to the classification: a byte from 0x80 up is a
// negative char, undefined for isupper, and never a letter here.
template <int (*Test)(int), int (*Map)(int)>
char* mapAscii(char* s) {
  for (char* p = s; *p != 0; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x80 && Test(c)) *p = static_cast<char>(Map(c));
  }
  return s;
}

template <typename Char, typename Compare>
int startsWith(const Char* prefix, const Char* s, size_t (*length)(const Char*), Compare same) {
  const size_t lp = length(prefix);
  const size_t ls = length(s);
  if (lp == 0) return ls == 0 ? 1 : 0;
  if (lp > ls) return 0;
  return same(prefix, s, lp) ? 1 : 0;
}

template <typename Char, typename Compare>
int endsWith(const Char* suffix, const Char* s, size_t (*length)(const Char*), Compare same) {
  const size_t lp = length(suffix);
  const size_t ls = length(s);
  if (lp > ls) return 0;
  return same(suffix, s + (ls - lp), lp) ? 1 : 0;
}

// The low bytes the matcher sees: up to the first unit whose low byte is 0,
// as CuPRegex narrows wide text. Sized first so the copy is one tight loop.
std::string lowBytes(const wchar_t* s, size_t n) {
  size_t end = 0;
  while (end < n && (s[end] & 0xFF) != 0) ++end;
  std::string out(end, '\0');
  for (size_t i = 0; i < end; ++i) out[i] = static_cast<char>(s[i] & 0xFF);
  return out;
}

bool sameBytes(const char* a, const char* b, size_t n) { return strncmp(a, b, n) == 0; }
bool sameBytesI(const char* a, const char* b, size_t n) { return strncasecmp(a, b, n) == 0; }
bool sameUnits(const wchar_t* a, const wchar_t* b, size_t n) { return wcsncmp(a, b, n) == 0; }
bool sameUnitsI(const wchar_t* a, const wchar_t* b, size_t n) { return wcsnicmp(a, b, n) == 0; }

}  // namespace

CU_EXPORT char* CuStrToLower(char* s) { return mapAscii<isupper, tolower>(s); }
CU_EXPORT char* CuStrToUpper(char* s) { return mapAscii<islower, toupper>(s); }
// The library's own Unicode mappings, the ones wcsicmp compares by.
CU_EXPORT wchar_t* CuStrToLower(wchar_t* s) { return wcslwr(s); }
CU_EXPORT wchar_t* CuStrToUpper(wchar_t* s) { return wcsupr(s); }

// The string objects end with a terminator, so the pointer forms stop at the
// first NUL and leave what follows an embedded one alone.
CU_EXPORT std::string& CuStringToLower(std::string& s) {
  CuStrToLower(&s[0]);
  return s;
}
CU_EXPORT std::string& CuStringToUpper(std::string& s) {
  CuStrToUpper(&s[0]);
  return s;
}
CU_EXPORT std::wstring& CuStringToLower(std::wstring& s) {
  CuStrToLower(&s[0]);
  return s;
}
CU_EXPORT std::wstring& CuStringToUpper(std::wstring& s) {
  CuStrToUpper(&s[0]);
  return s;
}

CU_EXPORT int CuStrStartsWith(const char* prefix, const char* s) { return startsWith(prefix, s, strlen, sameBytes); }
CU_EXPORT int CuStrStartsWith(const wchar_t* prefix, const wchar_t* s) {
  return startsWith(prefix, s, wcslen, sameUnits);
}
CU_EXPORT int CuStrStartsWithI(const char* prefix, const char* s) { return startsWith(prefix, s, strlen, sameBytesI); }
CU_EXPORT int CuStrStartsWithI(const wchar_t* prefix, const wchar_t* s) {
  return startsWith(prefix, s, wcslen, sameUnitsI);
}
CU_EXPORT int CuStrEndsWith(const char* suffix, const char* s) { return endsWith(suffix, s, strlen, sameBytes); }
CU_EXPORT int CuStrEndsWith(const wchar_t* suffix, const wchar_t* s) { return endsWith(suffix, s, wcslen, sameUnits); }
CU_EXPORT int CuStrEndsWithI(const char* suffix, const char* s) { return endsWith(suffix, s, strlen, sameBytesI); }
CU_EXPORT int CuStrEndsWithI(const wchar_t* suffix, const wchar_t* s) {
  return endsWith(suffix, s, wcslen, sameUnitsI);
}

CU_EXPORT const wchar_t* CuStrJoin(const std::vector<std::wstring>& parts, const wchar_t* sep, std::wstring& out) {
  // Built apart: out may be one of the parts.
  std::wstring joined;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i != 0) joined += sep;
    joined += parts[i];
  }
  out = std::move(joined);
  return out.c_str();
}

CU_EXPORT long CuStrSplit(const wchar_t* s, const wchar_t* pattern, std::vector<std::wstring>& out) {
  using cu::detail::RegexAccess;
  using cu::detail::RegexResult;
  try {
    const CuPRegex re(pattern, 0);
    // Narrowed once and searched in one pass, each search starting where the
    // last match ended: linear in the text, with no allocation per match.
    const size_t n = wcslen(s);
    const std::string narrow = lowBytes(s, n);
    std::vector<std::pair<int, int>> m;
    const RegexResult found = RegexAccess::SplitMatches(re, narrow.data(), narrow.size(), &m);
    out.reserve(out.size() + m.size() + 1);
    size_t pos = 0;
    for (const std::pair<int, int>& match : m) {
      // \K can put a match's begin before its search start or past its end.
      const size_t begin = match.first > 0 ? static_cast<size_t>(match.first) : 0;
      // Pieces come from the wide text, so characters above U+00FF survive.
      out.emplace_back(s + pos, s + (begin > pos ? begin : pos));
      pos = static_cast<size_t>(match.second);
    }
    // The pieces before a failed search stay.
    if (found == RegexResult::kError) return -1;
    out.emplace_back(s + pos, s + n);
    return static_cast<long>(out.size());
  } catch (const CuPRegex::exception&) {
    return -1;
  }
}
