// The parsing half of the format-string argument parser: argument vectors, or
// argument lines read from a stream, matched against a form list, with the
// converted values stored in the caller's variables. Numeric values go
// through the expression evaluator, so a value may be arithmetic.
//
// The caller's argv is never modified: a parse works on its own copy of the
// pointers, in which one form's values are moved together.

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include <string>
#include <vector>

#include "arg_forms.h"
#include "cu.h"

using cu::detail::arg_form_print;
using cu::detail::arg_init;
using cu::detail::fill_it;
using cu::detail::kMaxSublistDepth;
using cu::detail::ListPath;
using cu::detail::MayEnter;
using cu::detail::sUsageProc;

namespace {

// The positional cursor of the parse in progress: the next form that may take
// a positional argument.
arg_form* regf = nullptr;
// The open quote of the stream reader; it lasts from one call to the next.
int sQuote = 0;

// Units kept by a line of the stream reader, terminators included.
constexpr size_t kLineUnits = 256;
// Tokens of one line after argument zero; more are parsed as the next line.
constexpr int kLineTokens = 127;
// Values wanted by kinds 4 and 5, which take any number of them.
constexpr int kUnlimited = 999;

wchar_t sArgZero[] = L"hi";

bool IsFlagToken(const wchar_t* t) {
  if (t[0] != L'-') return false;
  const wchar_t c = t[1];
  return !((c >= L'0' && c <= L'9') || c == L'.' || c == L'-' || c == L'+' || c == L'(');
}

bool IsTakingKind(const arg_form* f) { return f->kind >= 2 && f->kind <= 5; }

struct FlagMatch {
  arg_form* exact = nullptr;
  arg_form* prefix = nullptr;
  int prefixes = 0;
};

// Depth first: each sublist's forms right after its flag.
// outer is the path that reached list (null for the outermost list).
void FindFlag(arg_form* list, const ListPath* outer, const wchar_t* token, size_t length, FlagMatch* m) {
  const ListPath path{list, outer, outer != nullptr ? outer->depth + 1 : 0};
  for (arg_form* f = list; f != nullptr; f = f->next) {
    if (IsTakingKind(f)) {
      if (wcsicmp(f->flag, token) == 0) {
        if (m->exact == nullptr) m->exact = f;
      } else if (wcslen(f->flag) >= length && wcsnicmp(f->flag, token, length) == 0) {
        ++m->prefixes;
        m->prefix = f;
      }
    }
    if (f->kind == 5 && MayEnter(&path, f->sublist)) FindFlag(f->sublist, &path, token, length, m);
  }
}

arg_form* FindCatchAll(arg_form* list) {
  for (arg_form* f = list; f != nullptr; f = f->next) {
    if (IsTakingKind(f) && f->flag[0] == 0) return f;
  }
  return nullptr;
}

int scan(int count, wchar_t** values, arg_form* form) {
  const int k = count < form->paramCount ? count : form->paramCount;
  if ((form->parammask & (1u << k)) == 0) {
    CuFPrintf(stderr, L"you can't give %ls just %d params\n", form->format, k);
    return -3;
  }
  for (int i = 0; i < k; ++i) {
    const wchar_t code = form->codes[i];
    const wchar_t* value = values[i];
    void* target = form->params[i];
    switch (code) {
      case L'd':
        *static_cast<int*>(target) = CuNumExprEvalAsInt(value);
        break;
      case L'D':
        *static_cast<long*>(target) = CuNumExprEvalAsLong(value);
        break;
      case L'f':
        *static_cast<float*>(target) = static_cast<float>(CuNumExprEval(value));
        break;
      case L'F':
        *static_cast<double*>(target) = CuNumExprEval(value);
        break;
      case L's': {
        wchar_t* out = static_cast<wchar_t*>(target);
        const size_t n = wcsnlen(value, kArgStringMax - 1);
        wmemcpy(out, value, n);
        out[n] = 0;
        continue;
      }
      case L'S':
        *static_cast<wchar_t**>(target) = CuStrDup(value);
        continue;
      default: {
        // Only conversions that store one fixed-size object are handed to
        // sscanf; anything else cannot match.
        int items = 0;
        if (code > 0 && code < 0x80 && strchr("iouxXeEgGaAcp", static_cast<char>(code)) != nullptr) {
          char* narrow = CuStrDup8(value);
          const char format[3] = {'%', static_cast<char>(code), 0};
          if (narrow != nullptr) items = sscanf(narrow, format, target);
          CuFree(narrow);
        }
        if (items != 1) {
          const wchar_t format[3] = {L'%', code, 0};
          CuFPrintf(stderr, L"bad %ls param: \"%ls\" doesn't match %ls\n", form->flag, value, format);
          return -2;
        }
        continue;
      }
    }
    if (expr_error == -2) {
      CuFPrintf(stderr, L"bad %ls param\n", form->flag);
      return -2;
    }
  }
  return 0;
}

void PrintTokens(const wchar_t* format, int count, wchar_t* const* tokens) {
  std::wstring line;
  for (int i = 0; i < count; ++i) {
    line += tokens[i];
    line += L' ';
  }
  CuFPrintf(stderr, format, line.c_str());
}

int ParseVector(int argc, wchar_t** argv, arg_form* forms, const ListPath* outer);

// A nested parse of a list that is already being parsed, or too far down,
// would only lead the same tokens round again.
bool MayParseNested(const ListPath* here, const arg_form* form) {
  if (here->depth >= kMaxSublistDepth) {
    CuFPrintf(stderr, L"arg: sublist %ls nests lists more than %d deep\n", form->flag, kMaxSublistDepth);
    return false;
  }
  if (!MayEnter(here, form->sublist)) {
    CuFPrintf(stderr, L"arg: sublist %ls leads back into a list it is part of\n", form->flag);
    return false;
  }
  return true;
}

// One form's tokens; the number of tokens examined, or a negative result.
// tokens[-1] is the token before them (the flag, or argument zero); here is
// the parse in progress.
int arg_do(int count, wchar_t** tokens, arg_form* form, const ListPath* here) {
  if (arg_debug) {
    CuFPrintf(stderr, L"%ls: ", L"  arg_do");
    PrintTokens(L"%ls\n", count, tokens);
  }
  if (form->kind == 2 || form->kind == 3) {
    if (++form->timesSeen > 1 && arg_warning) {
      CuFPrintf(stderr, L"warning: more than one %ls flag in arglist\n", form->flag);
    }
  }
  const int wanted = form->kind == 4 || form->kind == 5 ? kUnlimited : form->paramCount;
  int values = 0;
  int examined = 0;
  if (wanted > 0) {
    int depth = 0;
    for (; examined < count; ++examined) {
      wchar_t* t = tokens[examined];
      // Outside a group, wanted bounds the tokens examined, markers included.
      if (depth == 0 && examined >= wanted) break;
      if (wcsicmp(t, L"-{") == 0) {
        if (depth++ > 0) tokens[values++] = t;
      } else if (wcsicmp(t, L"-}") == 0) {
        if (depth == 0) {
          CuFPrintf(stderr, L"ignoring spurious -}\n");
        } else if (--depth > 0) {
          tokens[values++] = t;
        }
      } else if (depth == 0 && IsFlagToken(t)) {
        break;
      } else {
        tokens[values++] = t;
      }
    }
  }
  if (arg_debug) {
    CuFPrintf(stderr, L"    %ls: requested %d, got %d args: ", form->kind == 1 ? form->format : form->flag,
              wanted, values);
    PrintTokens(L"%ls\n", values, tokens);
  }
  switch (form->kind) {
    case 4:
      if (form->subr != nullptr) form->subr(values, tokens);
      break;
    case 5: {
      // A bad argument inside the sublist fails the whole parse.
      if (!MayParseNested(here, form)) return -1;
      const int r = ParseVector(values + 1, tokens - 1, form->sublist, here);
      if (r < 0) return r;
      break;
    }
    case 2:
      if (form->params != nullptr && form->params[0] != nullptr) *static_cast<int*>(form->params[0]) = 1;
      break;
    case 1:
    case 3: {
      const int r = scan(values, tokens, form);
      if (r != 0) return r;
      if (values > form->paramCount) {
        const int surplus = values - form->paramCount;
        CuFPrintf(stderr, L"warning: %d unused arg%ls to %ls: ", surplus, surplus > 1 ? L"s" : L"", tokens[-1]);
        PrintTokens(L"%ls\n", surplus, tokens + form->paramCount);
      }
      break;
    }
    default:
      break;
  }
  return examined;
}

// The token loop over argv[1..argc-1] with the current cursor; outer is the
// parse that reached forms through a sublist (null for the outermost).
int arg_parse_form1(int argc, wchar_t** argv, arg_form* forms, const ListPath* outer) {
  const ListPath here{forms, outer, outer != nullptr ? outer->depth + 1 : 0};
  for (int i = 1; i < argc;) {
    wchar_t* token = argv[i];
    if (arg_debug) CuFPrintf(stderr, L"arg %d: (%ls)\n", i, token);
    int used;
    if (IsFlagToken(token)) {
      FlagMatch m;
      FindFlag(forms, outer, token, wcslen(token), &m);
      arg_form* form = m.exact;
      if (form == nullptr && m.prefixes > 1) {
        CuFPrintf(stderr, L"ambiguous arg: %ls\n", token);
        return -4;
      }
      if (form == nullptr) form = m.prefix;
      if (form == nullptr) {
        if (token[1] == 0) {
          if (sUsageProc != nullptr) {
            sUsageProc();
          } else {
            arg_form_print(forms);
          }
        } else {
          CuFPrintf(stderr, L"unrecognized arg: %ls\n", token);
        }
        return -4;
      }
      used = arg_do(argc - i - 1, argv + i + 1, form, &here);
      if (used < 0) return used;
      i += 1 + used;
    } else {
      arg_form* form = regf;
      while (form != nullptr && form->kind != 1) form = form->next;
      if (form != nullptr) {
        regf = form->next;
      } else {
        regf = nullptr;
        form = FindCatchAll(forms);
        if (form == nullptr) {
          CuFPrintf(stderr, L"extra arg: %ls\n", token);
          return -4;
        }
      }
      used = arg_do(argc - i, argv + i, form, &here);
      if (used < 0) return used;
      // A catch-all that takes no value still consumes its token.
      i += used > 0 ? used : 1;
    }
  }
  return 0;
}

int RequiredCheck() {
  for (arg_form* f = regf; f != nullptr; f = f->next) {
    if (f->kind == 1 && (f->parammask & 1u) == 0) {
      CuFPrintf(stderr, L"required arg %ls (%ls) not supplied\n", fill_it(f).c_str(), f->doc);
      return -3;
    }
  }
  return 0;
}

int ParseVector(int argc, wchar_t** argv, arg_form* forms, const ListPath* outer) {
  if (argc < 1 || argv == nullptr) return -1;
  int n = 0;
  while (n < argc && argv[n] != nullptr) ++n;
  if (n == 0) return -1;
  std::vector<wchar_t*> tokens(argv, argv + n);
  arg_form* saved = regf;
  regf = forms;
  arg_init(forms, outer);
  int r = arg_parse_form1(n, tokens.data(), forms, outer);
  if (r == 0) r = RequiredCheck();
  regf = saved;
  return r;
}

// One line of argument tokens from a stream, one byte per character.
class LineReader {
 public:
  explicit LineReader(FILE* in) : in_(in) {}

  // Hands every line to parse(count, tokens) until the input ends.
  template <typename Parse>
  void Run(Parse parse) {
    for (;;) {
      const bool more = ReadLine(parse);
      if (!more) return;
    }
  }

 private:
  // False when the input ended.
  template <typename Parse>
  bool ReadLine(Parse parse) {
    Reset();
    for (;;) {
      int c = getc(in_);
      if (c == EOF) {
        EndToken();
        Flush(parse);
        return false;
      }
      if (sQuote == 0 && (c == '"' || c == '\'')) {
        sQuote = c;
        StartToken();
        continue;
      }
      if (sQuote != 0 && c == sQuote) {
        sQuote = 0;
        continue;
      }
      if (c == '\\') c = Escape();
      if (sQuote == 0 && (c == ' ' || c == '\t' || c == '\n')) {
        EndToken();
        if (count_ == kLineTokens) Flush(parse);
        if (c == '\n') {
          Flush(parse);
          return true;
        }
        continue;
      }
      StartToken();
      if (pos_ >= kLineUnits - 1) TooLong();
      buf_[pos_++] = static_cast<wchar_t>(static_cast<unsigned char>(c));
    }
  }

  int Escape() {
    const int c = getc(in_);
    switch (c) {
      case EOF: return '\\';
      case '0': return 0;
      case 'b': return 8;
      case 'f': return 12;
      case 'n': return 10;
      case 'r': return 13;
      case 't': return 9;
      case 'v': return 11;
      default: return c;
    }
  }

  [[noreturn]] void TooLong() {
    CuFPrintf(stderr, L"input line too long\n");
    exit(1);
  }

  void Reset() {
    pos_ = 0;
    count_ = 0;
    inToken_ = false;
    tokens_.assign(1, sArgZero);
  }

  void StartToken() {
    if (inToken_) return;
    inToken_ = true;
    if (pos_ >= kLineUnits) TooLong();
    tokens_.push_back(buf_ + pos_);
  }

  void EndToken() {
    if (!inToken_) return;
    if (pos_ >= kLineUnits) TooLong();
    buf_[pos_++] = 0;
    inToken_ = false;
    ++count_;
  }

  template <typename Parse>
  void Flush(Parse parse) {
    if (count_ > 0) {
      if (arg_debug) {
        CuFPrintf(stderr, L"ac=%d: ", count_ + 1);
        std::wstring line;
        for (int i = 1; i <= count_; ++i) line += L"(" + std::wstring(tokens_[i]) + L") ";
        CuFPrintf(stderr, L"%ls\n", line.c_str());
      }
      parse(count_ + 1, tokens_.data());
    }
    Reset();
  }

  FILE* in_;
  wchar_t buf_[kLineUnits];
  std::vector<wchar_t*> tokens_;
  size_t pos_ = 0;
  int count_ = 0;
  bool inToken_ = false;
};

}  // namespace

CU_EXPORT int CuArgParse2(int argc, wchar_t** argv, arg_form* forms) {
  return ParseVector(argc, argv, forms, nullptr);
}

CU_EXPORT int CuArgParse2(FILE* in, arg_form* forms) {
  if (in == nullptr) return -1;
  arg_form* saved = regf;
  regf = forms;
  arg_init(forms);
  int result = 0;
  LineReader reader(in);
  reader.Run([&](int count, wchar_t** tokens) {
    const int r = arg_parse_form1(count, tokens, forms, nullptr);
    if (result == 0) result = r;
  });
  if (result == 0) result = RequiredCheck();
  regf = saved;
  return result;
}

CU_EXPORT int CuArgParse2(int argc, wchar_t** argv, ...) {
  if (argc < 1 || argc > 10000) {
    CuFPrintf(stderr, L"arg_parse: first arg to arg_parse (%d) doesn't look like argc\n", argc);
    return -1;
  }
  va_list args;
  va_start(args, argv);
  bool failed;
  arg_form* forms = cu::detail::arg_to_form1(args, &failed);
  va_end(args);
  if (failed) return -1;
  int r;
  if (argc == 2 && argv != nullptr && argv[1] != nullptr && wcsicmp(argv[1], L"-stdin") == 0) {
    r = CuArgParse2(stdin, forms);
  } else {
    r = CuArgParse2(argc, argv, forms);
  }
  CuArgParse2Dispose(forms);
  return r;
}
