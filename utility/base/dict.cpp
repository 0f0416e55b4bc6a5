// CuDict: the function face's sorted dictionary of wide strings, optionally
// case-insensitive in its keys, with a fallback chain of subordinates.
//
// The face is C and reports nothing, so no C++ exception (a failed
// allocation inside the map) may leave it: each entry point catches and
// leaves the dictionary as it was.

#include <locale.h>
#include <stdint.h>
#include <stdio.h>
#include <wchar.h>

#include <map>
#include <new>
#include <string>

#include "cu.h"

namespace {

// wcsicmp's order, with ASCII folded here: the Unicode mapping it uses maps
// ASCII the same way, and header names are nearly always ASCII.
int CompareIgnoringCase(const wchar_t* a, const wchar_t* b) {
  for (;; ++a, ++b) {
    const uint32_t ua = static_cast<uint32_t>(*a), ub = static_cast<uint32_t>(*b);
    if (ua >= 0x80 || ub >= 0x80) return wcsicmp(a, b);
    const uint32_t fa = ua - 'a' < 26 ? ua - 32 : ua, fb = ub - 'a' < 26 ? ub - 32 : ub;
    if (fa != fb) return fa < fb ? -1 : 1;
    if (fa == 0) return 0;
  }
}

// Transparent, so a lookup compares the caller's key in place instead of
// building a string object from it.
struct TestCaseLess {
  using is_transparent = void;
  bool caseInsensitive;
  bool Less(const wchar_t* a, const wchar_t* b) const {
    return (caseInsensitive ? CompareIgnoringCase(a, b) : wcscmp(a, b)) < 0;
  }
  bool operator()(const std::wstring& a, const std::wstring& b) const { return Less(a.c_str(), b.c_str()); }
  bool operator()(const std::wstring& a, const wchar_t* b) const { return Less(a.c_str(), b); }
  bool operator()(const wchar_t* a, const std::wstring& b) const { return Less(a, b.c_str()); }
};

using Entries = std::map<std::wstring, std::wstring, TestCaseLess>;

// "%f" in the C locale, whatever the process locale; any length.
std::wstring FixedSix(double value) {
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  const locale_t old = uselocale(cLocale);
  char small[64];
  std::string text;
  const int n = snprintf(small, sizeof small, "%f", value);
  if (n >= 0 && static_cast<size_t>(n) < sizeof small) {
    text = small;
  } else if (n > 0) {
    text.resize(static_cast<size_t>(n) + 1);
    snprintf(&text[0], text.size(), "%f", value);
    text.resize(static_cast<size_t>(n));
  }
  uselocale(old);
  return std::wstring(text.begin(), text.end());
}

}  // namespace

struct CuDict {
  Entries* entries;
  CuDict* subordinate;
};

extern "C" {

CU_EXPORT CuDict* CuDictNew(long caseInsensitive) {
  CuDict* d = static_cast<CuDict*>(CuMalloc(sizeof(CuDict)));
  if (d == nullptr) return nullptr;
  d->entries = new (std::nothrow) Entries(TestCaseLess{caseInsensitive != 0});
  d->subordinate = nullptr;
  if (d->entries == nullptr) {
    CuFree(d);
    return nullptr;
  }
  return d;
}

CU_EXPORT void CuDictSet(CuDict* d, const wchar_t* key, const wchar_t* value) {
  if (d == nullptr || key == nullptr || value == nullptr) return;
  try {
    // find first: an existing key keeps the spelling it was first written in.
    auto it = d->entries->find(key);
    if (it != d->entries->end()) {
      it->second = value;
    } else {
      d->entries->emplace(key, value);
    }
  } catch (...) {
  }
}

CU_EXPORT void CuDictSetS32(CuDict* d, const wchar_t* key, long value) {
  wchar_t text[32];
  swprintf(text, 32, L"%ld", value);
  CuDictSet(d, key, text);
}

CU_EXPORT void CuDictSetDouble(CuDict* d, const wchar_t* key, double value) {
  try {
    CuDictSet(d, key, FixedSix(value).c_str());
  } catch (...) {
  }
}

CU_EXPORT const wchar_t* CuDictGetD(CuDict* d, const wchar_t* key, const wchar_t* fallback) {
  if (key == nullptr) return fallback;
  for (; d != nullptr; d = d->subordinate) {
    auto it = d->entries->find(key);
    if (it != d->entries->end()) return it->second.c_str();
  }
  return fallback;
}

CU_EXPORT const wchar_t* CuDictGet(CuDict* d, const wchar_t* key) { return CuDictGetD(d, key, nullptr); }

CU_EXPORT long CuDictGetSize(CuDict* d) { return d != nullptr ? static_cast<long>(d->entries->size()) : 0; }

CU_EXPORT void CuDictEnumerate(CuDict* d, void (*callback)(const wchar_t*, const wchar_t*, void*), void* context) {
  if (d == nullptr || callback == nullptr) return;
  for (const auto& e : *d->entries) callback(e.first.c_str(), e.second.c_str(), context);
}

CU_EXPORT void CuDictEnumerateAll(CuDict* d, void (*callback)(const wchar_t*, const wchar_t*, void*),
                                  void* context) {
  for (; d != nullptr; d = d->subordinate) CuDictEnumerate(d, callback, context);
}

CU_EXPORT void CuDictClear(CuDict* d) {
  if (d != nullptr) d->entries->clear();
}

CU_EXPORT void CuDictKill(CuDict* d) {
  if (d == nullptr) return;
  delete d->entries;
  CuFree(d);
}

CU_EXPORT CuDict* CuDictCopy(const CuDict* d) {
  // Walks the chain instead of recursing, so a long chain costs no stack.
  CuDict* head = nullptr;
  CuDict** link = &head;
  for (; d != nullptr; d = d->subordinate) {
    CuDict* copy = static_cast<CuDict*>(CuMalloc(sizeof(CuDict)));
    if (copy != nullptr) {
      copy->subordinate = nullptr;
      copy->entries = new (std::nothrow) Entries(d->entries->key_comp());
      if (copy->entries != nullptr) {
        try {
          *copy->entries = *d->entries;
        } catch (...) {
          delete copy->entries;
          copy->entries = nullptr;
        }
      }
      if (copy->entries == nullptr) {
        CuFree(copy);
        copy = nullptr;
      }
    }
    if (copy == nullptr) {
      while (head != nullptr) {
        CuDict* next = head->subordinate;
        CuDictKill(head);
        head = next;
      }
      return nullptr;
    }
    *link = copy;
    link = &copy->subordinate;
  }
  return head;
}

CU_EXPORT void CuDictSetSubordinate(CuDict* d, CuDict* subordinate) {
  if (d == nullptr) return;
  // Chains are kept free of cycles, so this walk ends; a link back to d would
  // make every miss (and every copy) run forever.
  for (CuDict* s = subordinate; s != nullptr; s = s->subordinate) {
    if (s == d) return;
  }
  d->subordinate = subordinate;
}

CU_EXPORT CuDict* CuDictGetSubordinate(CuDict* d) { return d != nullptr ? d->subordinate : nullptr; }

}  // extern "C"
