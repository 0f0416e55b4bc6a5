// The description half of the format-string argument parser: how a variadic
// description becomes a list of arg_form records, the reset before a parse,
// the usage listing and the release.
//
// The description is read word by word as x86-64 passes variadic arguments:
// format strings, variable addresses, handlers and markers are all
// pointer-width words, and a null pointer ends the list. A documentation
// string's own arguments follow it with their real types (int, long, double,
// pointers) and are read with those types.

#include "arg_forms.h"

#include <stdint.h>
#include <string.h>
#include <wchar.h>

#include <string>

#include "cu.h"

extern "C" {
CU_EXPORT int arg_warning = 1;
CU_EXPORT int arg_doccol = 24;
CU_EXPORT int arg_debug = 0;
}

namespace cu::detail {

void (*sUsageProc)() = nullptr;

namespace {

// A documentation text keeps at most this many characters once formatted.
constexpr size_t kDocMax = 255;
// Widths and precisions in documentation texts above this are taken as this:
// the text is cut at kDocMax anyway, and a huge width must not cost time.
constexpr long kDocFieldMax = 1000;

const wchar_t kBar[] = L"==================================================\n";

// Marker words are small constants with bit 31 set; no object of this
// process lives in that first page above 2 GiB.
bool IsMarker(const void* word) {
  const uintptr_t v = reinterpret_cast<uintptr_t>(word);
  return v >= 0x80000000u && v < 0x80001000u;
}

wchar_t* Dup(const wchar_t* s, size_t n) {
  wchar_t* out = static_cast<wchar_t*>(CuMalloc(static_cast<unsigned>((n + 1) * sizeof(wchar_t))));
  if (out == nullptr) return nullptr;
  wmemcpy(out, s, n);
  out[n] = 0;
  return out;
}
wchar_t* Dup(const std::wstring& s) { return Dup(s.data(), s.size()); }

// Reads the format string into a new form (flag, codes, parammask, kind 1 or
// 3 or still unset); null after printing the description error.
arg_form* ParseFormat(const wchar_t* text) {
  arg_form* f = static_cast<arg_form*>(CuCalloc(1, sizeof(arg_form)));
  if (f == nullptr) return nullptr;
  const wchar_t* colon = wcschr(text, L':');
  const size_t formatLength = colon != nullptr ? static_cast<size_t>(colon - text) : wcslen(text);
  f->format = Dup(text, formatLength);
  f->names = colon != nullptr ? Dup(colon + 1, wcslen(colon + 1)) : nullptr;
  if (f->format == nullptr || (colon != nullptr && f->names == nullptr)) {
    kill_form(f);
    return nullptr;
  }
  const wchar_t* p = f->format;
  size_t flagLength = 0;
  if (*p == L'-') {
    while (p[flagLength] != 0 && p[flagLength] != L' ' && p[flagLength] != L'%' &&
           p[flagLength] != L'[') {
      ++flagLength;
    }
  }
  f->flag = Dup(p, flagLength);
  p += flagLength;
  std::wstring codes;
  uint32_t mask = 0;
  bool closed = false;
  const char* error = nullptr;
  for (; *p != 0 && error == nullptr; ++p) {
    if (closed) {
      if (*p != L' ' && *p != L']') error = "after";
    } else if (*p == L' ' || *p == L'\t') {
    } else if (*p == L'[') {
      mask |= 1u << codes.size();
    } else if (*p == L']') {
      closed = true;
    } else if (*p == L'%' && p[1] != 0) {
      // Checked before the count can reach a shift past bit 31.
      if (codes.size() == 31) {
        error = "bits";
      } else {
        codes += *++p;
      }
    } else {
      error = "bad";
    }
  }
  if (error != nullptr) {
    if (error[0] == 'a') {
      CuFPrintf(stderr, L"bad format (%ls), nothing allowed after ']'s\n", f->format);
    } else if (error[0] == 'b' && error[1] == 'i') {
      CuFPrintf(stderr, L"out of bits in parammask! too many params to %ls\n", f->flag);
    } else {
      CuFPrintf(stderr, L"arg: bad format string (%ls)\n", f->format);
    }
    kill_form(f);
    return nullptr;
  }
  mask |= 1u << codes.size();
  f->codes = Dup(codes);
  f->parammask = mask;
  f->paramCount = static_cast<short>(codes.size());
  if (f->paramCount > 0) {
    f->kind = f->flag != nullptr && f->flag[0] == L'-' ? 3 : 1;
    f->params = static_cast<void**>(CuCalloc(static_cast<unsigned>(f->paramCount), sizeof(void*)));
  }
  if (f->flag == nullptr || f->codes == nullptr || (f->paramCount > 0 && f->params == nullptr)) {
    kill_form(f);
    return nullptr;
  }
  return f;
}

// Appends one conversion of a documentation text, reading its argument with
// its own type. conversion is '%', flags, width and precision, without length or
// code.
void FormatOne(std::wstring& out, std::wstring conversion, wchar_t length, wchar_t code, va_list* ap) {
  wchar_t buf[kDocMax + 1];
  buf[0] = 0;
  switch (code) {
    case L'd':
    case L'o':
    case L'x':
    case L'X':
      if (length == L'l') {
        conversion += L'l';
        conversion += code;
        CuSPrintf(buf, kDocMax + 1, conversion.c_str(), va_arg(*ap, long));
      } else {
        if (length == L'h') conversion += L'h';
        conversion += code;
        CuSPrintf(buf, kDocMax + 1, conversion.c_str(), va_arg(*ap, int));
      }
      break;
    case L'D':
    case L'O':
      conversion += code == L'D' ? L"ld" : L"lo";
      CuSPrintf(buf, kDocMax + 1, conversion.c_str(), va_arg(*ap, long));
      break;
    case L'c':
      // A character code, never a locale-dependent byte.
      conversion += L"lc";
      CuSPrintf(buf, kDocMax + 1, conversion.c_str(), static_cast<wint_t>(va_arg(*ap, int)));
      break;
    case L's': {
      conversion += L"ls";
      if (length == L'l') {
        const wchar_t* s = va_arg(*ap, const wchar_t*);
        CuSPrintf(buf, kDocMax + 1, conversion.c_str(), s != nullptr ? s : L"(null)");
      } else {
        // Decoded here: glibc's wide printf refuses non-ASCII bytes for %s
        // in the C locale.
        const char* s = va_arg(*ap, const char*);
        std::wstring wide;
        if (s == nullptr) {
          wide = L"(null)";
        } else if (*s != 0 && CuStrCpy16(wide, s)[0] == 0) {
          CuStrCpy16(wide, s, 1);  // not UTF-8: one character per byte
        }
        CuSPrintf(buf, kDocMax + 1, conversion.c_str(), wide.c_str());
      }
      break;
    }
    case L'e':
    case L'f':
    case L'g':
      conversion += code;
      CuSPrintf(buf, kDocMax + 1, conversion.c_str(), va_arg(*ap, double));
      break;
    default:
      break;
  }
  out += buf;
}

// The documentation text formatted with the words that follow it.
std::wstring FormatDoc(const wchar_t* doc, va_list* ap) {
  std::wstring out;
  for (const wchar_t* p = doc; *p != 0;) {
    if (*p != L'%') {
      out += *p++;
      continue;
    }
    if (p[1] == L'%') {
      out += L'%';
      p += 2;
      continue;
    }
    const wchar_t* q = p + 1;
    std::wstring conversion = L"%";
    while (*q == L'-' || *q == L'.' || (*q >= L'0' && *q <= L'9')) {
      if (*q < L'0' || *q > L'9') {
        conversion += *q++;
        continue;
      }
      while (*q == L'0') conversion += *q++;  // the zero flag, or a zero precision
      long field = 0;
      while (*q >= L'0' && *q <= L'9') {
        if (field < kDocFieldMax) field = field * 10 + (*q - L'0');
        ++q;
      }
      if (field > 0) conversion += std::to_wstring(field < kDocFieldMax ? field : kDocFieldMax);
    }
    wchar_t length = 0;
    if (*q == L'h' || *q == L'l') length = *q++;
    if (*q == 0) {
      CuFPrintf(stderr, L"arg: premature end of string in (%ls)\n", doc);
      out.append(p, static_cast<size_t>(q - p));
      break;
    }
    const wchar_t code = *q++;
    if (wcschr(L"DOXcdosxefg", code) == nullptr) {
      CuFPrintf(stderr, L"arg: unknown format code %%%lc in %ls\n", static_cast<wint_t>(code), doc);
      (void)va_arg(*ap, void*);
      out.append(p, static_cast<size_t>(q - p));
    } else {
      FormatOne(out, conversion, length, code, ap);
    }
    p = q;
  }
  if (out.size() > kDocMax) out.resize(kDocMax);
  return out;
}

void PrintList(const arg_form* forms, const ListPath* outer) {
  const ListPath path{forms, outer, outer != nullptr ? outer->depth + 1 : 0};
  for (const arg_form* f = forms; f != nullptr; f = f->next) {
    std::wstring line;
    if (f->kind != 6 || f->format[0] != 0) {
      const std::wstring usage = fill_it(f);
      const size_t column = arg_doccol > 0 ? static_cast<size_t>(arg_doccol) : 0;
      line = L"  " + usage;
      if (usage.size() >= column) {
        line += L'\n';
        line.append(column, L' ');
      } else {
        line.append(column - usage.size(), L' ');
      }
    }
    line += f->doc;
    line += L'\n';
    CuFPrintf(stderr, L"%ls", line.c_str());
    if (arg_debug) {
      CuFPrintf(stderr, L"   %d (%ls) [%ls][%ls]%x (%ls)\n", f->kind, f->format, f->flag, f->codes,
                f->parammask, f->doc);
    }
    if (f->kind == 5 && MayEnter(&path, f->sublist)) {
      CuFPrintf(stderr, L"%ls", kBar);
      PrintList(f->sublist, &path);
      CuFPrintf(stderr, L"%ls", kBar);
    }
  }
}

void ResetList(arg_form* forms, const ListPath* outer) {
  const ListPath path{forms, outer, outer != nullptr ? outer->depth + 1 : 0};
  for (arg_form* f = forms; f != nullptr; f = f->next) {
    f->timesSeen = 0;
    if (f->kind == 2 && f->params != nullptr && f->params[0] != nullptr) {
      *static_cast<int*>(f->params[0]) = 0;
    }
    if (f->kind == 5 && MayEnter(&path, f->sublist)) ResetList(f->sublist, &path);
  }
}

void KillList(arg_form* forms) {
  while (forms != nullptr) {
    arg_form* next = forms->next;
    kill_form(forms);
    forms = next;
  }
}

// Reads one form's words after its format string, up to and including the
// documentation string; false after printing the description error.
bool ReadFormWords(arg_form* f, va_list* ap) {
  short stored = 0;
  for (;;) {
    void* word = va_arg(*ap, void*);
    if (word == kArgFlagMarker || word == kArgSubrMarker || word == kArgSublistMarker) {
      if (f->kind != 0) {
        const wchar_t* which = word == kArgFlagMarker ? L"FLAG" : word == kArgSubrMarker ? L"SUBR" : L"SUBLIST";
        CuFPrintf(stderr, L"arg: %ls doesn't belong in %ls paramlist\n", which, f->format);
        return false;
      }
      if (word == kArgFlagMarker) {
        f->kind = 2;
        f->params = static_cast<void**>(CuCalloc(1, sizeof(void*)));
        if (f->params == nullptr) return false;
        f->params[0] = va_arg(*ap, int*);
      } else if (word == kArgSubrMarker) {
        f->kind = 4;
        f->subr = va_arg(*ap, int (*)(int, wchar_t**));
        std::wstring format = f->format;
        format += L" ...";
        CuFree(f->format);
        f->format = Dup(format);
        if (f->format == nullptr) return false;
      } else {
        f->kind = 5;
        f->sublist = va_arg(*ap, arg_form*);
      }
      continue;
    }
    if (word == kArgUsageMarker) {
      (void)va_arg(*ap, void*);
      continue;
    }
    // The terminator cannot be a variable's address: past it nothing may be read.
    if (word != nullptr && !IsMarker(word) && stored < f->paramCount) {
      f->params[stored++] = word;
      continue;
    }
    if (f->kind == 5 && f->flag[0] == 0) {
      CuFPrintf(stderr, L"arg: sublist must be given a flag name\n");
      return false;
    }
    if (f->kind == 0) f->kind = 6;
    if (word == nullptr || IsMarker(word)) {
      CuFPrintf(stderr, L"bad arg call: missing %ls after %ls%ls%ls\n", L"doc string", L"\"", f->format, L"\"");
      return false;
    }
    f->doc = Dup(FormatDoc(static_cast<const wchar_t*>(word), ap));
    return f->doc != nullptr;
  }
}

}  // namespace

arg_form* arg_to_form1(va_list args, bool* failed) {
  *failed = false;
  va_list ap;
  va_copy(ap, args);
  arg_form* first = nullptr;
  arg_form** tail = &first;
  const wchar_t* lastDoc = L"";
  bool ok = true;
  for (;;) {
    void* word = va_arg(ap, void*);
    if (word == nullptr) break;
    if (word == kArgUsageMarker) {
      sUsageProc = va_arg(ap, void (*)());
      continue;
    }
    if (IsMarker(word)) {
      CuFPrintf(stderr, L"bad arg call: missing %ls after %ls%ls%ls\n", L"format string", L"\"", lastDoc, L"\"");
      ok = false;
      break;
    }
    arg_form* f = ParseFormat(static_cast<const wchar_t*>(word));
    if (f == nullptr) {
      ok = false;
      break;
    }
    *tail = f;
    tail = &f->next;
    if (!ReadFormWords(f, &ap)) {
      ok = false;
      break;
    }
    lastDoc = f->doc;
  }
  va_end(ap);
  if (!ok) {
    KillList(first);
    *failed = true;
    return nullptr;
  }
  return first;
}

bool MayEnter(const ListPath* path, const arg_form* sublist) {
  if (path->depth >= kMaxSublistDepth) return false;
  for (const ListPath* p = path; p != nullptr; p = p->outer) {
    if (p->list == sublist) return false;
  }
  return true;
}

void arg_init(arg_form* forms, const ListPath* outer) { ResetList(forms, outer); }

std::wstring fill_it(const arg_form* form) {
  std::wstring out;
  const wchar_t* name = form->names;
  for (const wchar_t* p = form->format; *p != 0; ++p) {
    if (*p == L'%' && p[1] != 0 && name != nullptr) {
      const wchar_t* end = wcschr(name, L':');
      const size_t n = end != nullptr ? static_cast<size_t>(end - name) : wcslen(name);
      out.append(name, n);
      name = end != nullptr ? end + 1 : nullptr;
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

void arg_form_print(const arg_form* forms) { PrintList(forms, nullptr); }

void kill_form(arg_form* form) {
  if (form == nullptr) return;
  CuFree(form->format);
  CuFree(form->names);
  CuFree(form->flag);
  CuFree(form->codes);
  CuFree(form->doc);
  CuFree(form->params);
  CuFree(form);
}

}  // namespace cu::detail

CU_EXPORT arg_form* CuArgParse2Init(unsigned long unused, ...) {
  va_list args;
  va_start(args, unused);
  bool failed;
  arg_form* forms = cu::detail::arg_to_form1(args, &failed);
  va_end(args);
  return forms;
}

CU_EXPORT arg_form* CuArgParse2Init(unsigned long, va_list args) {
  if (args == nullptr) return nullptr;
  bool failed;
  return cu::detail::arg_to_form1(args, &failed);
}

CU_EXPORT void CuArgParse2PrintUsage(arg_form* forms) { cu::detail::arg_form_print(forms); }

CU_EXPORT void CuArgParse2Dispose(arg_form* forms) {
  while (forms != nullptr) {
    arg_form* next = forms->next;
    cu::detail::kill_form(forms);
    forms = next;
  }
}
