// Util::StringFilter: include and exclude rules, one regular expression
// each, applied in order to decide whether a text passes.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cu.h"
#include "../base/pregex.h"
#include "util.h"

namespace Util {

struct Pattern {
  Pattern(const wchar_t* expression, long include) : regex(expression, 0), include(include) {}
  CuPRegex regex;
  long include;
};

StringFilter::StringFilter(const wchar_t* rules) : rejectByDefault(0), patterns(nullptr) {
  // No rules at all: rejectByDefault stays 0 and every text passes.
  if (rules == nullptr || *rules == 0) return;
  rejectByDefault = 1;
  std::vector<std::wstring> items;
  CuStrSplit(rules, L",", items);
  try {
    for (const std::wstring& item : items) {
      if (item == L"+" || item == L"-") {
        // A lone sign sets the default and drops the rules before it, so "+,-tmp" passes
        // everything except texts that match tmp.
        rejectByDefault = item == L"-" ? 1 : 0;
        clear();
        continue;
      }
      const bool marked = !item.empty() && (item[0] == L'+' || item[0] == L'-');
      // An item without a sign is an include rule; a sign is stripped before the expression is
      // compiled.
      const long include = marked && item[0] == L'-' ? 0 : 1;
      SharedPtr<Pattern> rule(new Pattern(item.c_str() + (marked ? 1 : 0), include));
      // The list exists only once there is a rule, so null means that the default alone decides.
      if (patterns == nullptr) patterns = new std::vector<SharedPtr<Pattern>>;
      patterns->push_back(rule);
    }
  } catch (...) {
    // The destructor does not run for a constructor that throws.
    clear();
    throw;
  }
}

StringFilter::~StringFilter() { clear(); }

void StringFilter::clear() {
  delete patterns;
  patterns = nullptr;
}

bool StringFilter::Match(const wchar_t* text) const {
  bool result = rejectByDefault == 0;
  if (patterns == nullptr) return result;
  // Narrowed once for all the rules; null is the empty text.
  const std::string narrow = cu::detail::NarrowLowBytes(text, text != nullptr ? wcslen(text) : 0);
  std::vector<std::pair<int, int>> m;
  for (const SharedPtr<Pattern>& rule : *patterns) {
    const cu::detail::RegexResult r =
        cu::detail::RegexAccess::Match(rule->regex, narrow.data(), narrow.size(), 0, &m);
    if (rule->include != 0) {
      result = result || r == cu::detail::RegexResult::kMatch;
    } else {
      result = result && r == cu::detail::RegexResult::kNoMatch;
    }
  }
  return result;
}

}  // namespace Util
