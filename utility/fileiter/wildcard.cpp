// The wildcard match of the file iterators: '?' one character, '*' a run of
// characters where at least one is left.
//
// Iterative with one remembered star: a later star can absorb whatever an
// earlier one would have taken, so only the last star is ever retried and
// patterns like "*a*a*a*a*b" cost no more than the product of the lengths.
#include "util_streams.h"

namespace kf {

bool iswild(const wchar_t* pattern, const wchar_t* name) {
  const wchar_t* p = pattern;
  const wchar_t* n = name;
  const wchar_t* starP = nullptr;  // just after the last star met
  const wchar_t* starN = nullptr;  // where that star's run ends for now
  while (*n != 0) {
    if (*p == L'*') {
      // Reached with a character left, so the star may stand here.
      if (p[1] == 0) return true;
      starP = ++p;
      starN = n;
    } else if (*p != 0 && (*p == L'?' || *p == *n)) {
      ++p;
      ++n;
    } else if (starP != nullptr) {
      p = starP;
      n = ++starN;
    } else {
      return false;
    }
  }
  // The name has ended: a star here would need one more character.
  return *p == 0;
}

}  // namespace kf
