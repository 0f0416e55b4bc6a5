// Internals of CuPRegex for the library's own users (the string filter): a
// match that tells "no match" from a PCRE error such as a match that ran out
// of backtracking room, which the public forms both report as no match.
#pragma once

#include <stddef.h>

#include <string>
#include <utility>
#include <vector>

#include "cu.h"

namespace cu::detail {

enum class RegexResult { kMatch, kNoMatch, kError };

struct RegexAccess {
  // One match over the len bytes at s from start; pairs into *out (emptied
  // first). Throws "match on unitialized expression" without a pattern.
  static RegexResult Match(const CuPRegex& re, const char* s, size_t len, unsigned start,
                           std::vector<std::pair<int, int>>* out);
  // The same on the low bytes of wide text (up to its first unit whose low
  // byte is 0).
  static RegexResult Match(const CuPRegex& re, const wchar_t* s, unsigned start,
                           std::vector<std::pair<int, int>>* out);
  // Every successive whole match over the len bytes at s; kError when PCRE
  // stopped with an error (the pairs found before it stay in *out).
  static RegexResult GMatch(const CuPRegex& re, const char* s, size_t len, std::vector<std::pair<int, int>>* out);
  // The whole matches a split cuts at: each search starts where the last
  // match ended, and they end at no match or at a match that ends where its
  // search began. kError as GMatch.
  static RegexResult SplitMatches(const CuPRegex& re, const char* s, size_t len,
                                  std::vector<std::pair<int, int>>* out);
};

// The low byte of each unit of s up to the first unit whose low byte is 0.
std::string NarrowLowBytes(const wchar_t* s, size_t n);

}  // namespace cu::detail
