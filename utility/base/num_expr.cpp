// The numeric expression evaluator: a recursive-descent reader of arithmetic
// over wide text (four operations, a floored remainder, right-grouping powers,
// named constants and functions, literals in any radix).
//
// It never stops early: a bad operand is reported on standard output and
// counts as 0, so every call answers a number and expr_error tells how usable
// the text was. The argument parser reads its numeric values through here.

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <wchar.h>

#include <string>

#include "cu.h"

extern "C" {
CU_EXPORT int expr_error = 0;
}

namespace {

// Deeper nesting of '(' or '^' is refused rather than risking the stack.
constexpr int kMaxDepth = 1000;
// Each report copies the whole text: past this many the rest are dropped and
// the scan ends, so a long bad text cannot print the square of its length.
constexpr int kMaxReports = 10;
constexpr double kDegToRad = 0.017453292519943295;
constexpr double kRadToDeg = 57.29577951308232;

bool IsSpace(wchar_t c) {
  return c == L' ' || c == L'\t' || c == L'\n' || c == L'\v' || c == L'\f' || c == L'\r';
}
bool IsLetter(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }
bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// The value of c as a digit of any radix up to 36; -1 for anything else.
int DigitValue(wchar_t c) {
  if (IsDigit(c)) return c - L'0';
  if (c >= L'a' && c <= L'z') return c - L'a' + 10;
  if (c >= L'A' && c <= L'Z') return c - L'A' + 10;
  return -1;
}

double Floored(double a, double b) { return a - b * floor(a / b); }
double SinD(double x) { return sin(x * kDegToRad); }
double CosD(double x) { return cos(x * kDegToRad); }
double TanD(double x) { return tan(x * kDegToRad); }
double DAsin(double x) { return asin(x) * kRadToDeg; }
double DAcos(double x) { return acos(x) * kRadToDeg; }
double DAtan(double x) { return atan(x) * kRadToDeg; }
double DAtan2(double a, double b) { return atan2(a, b) * kRadToDeg; }
double Pow(double a, double b) { return pow(a, b); }
double Atan2(double a, double b) { return atan2(a, b); }

struct Name {
  const wchar_t* text;
  double constant;
  double (*one)(double);
  double (*two)(double, double);
};

const Name kNames[] = {
    {L"pi", 3.141592653589793, nullptr, nullptr},
    {L"e", 2.718281828459045, nullptr, nullptr},
    {L"sqrt", 0, sqrt, nullptr},
    {L"exp", 0, exp, nullptr},
    {L"log", 0, log, nullptr},
    {L"sin", 0, sin, nullptr},
    {L"cos", 0, cos, nullptr},
    {L"tan", 0, tan, nullptr},
    {L"asin", 0, asin, nullptr},
    {L"acos", 0, acos, nullptr},
    {L"atan", 0, atan, nullptr},
    {L"floor", 0, floor, nullptr},
    {L"ceil", 0, ceil, nullptr},
    {L"sind", 0, SinD, nullptr},
    {L"cosd", 0, CosD, nullptr},
    {L"tand", 0, TanD, nullptr},
    {L"dasin", 0, DAsin, nullptr},
    {L"dacos", 0, DAcos, nullptr},
    {L"datan", 0, DAtan, nullptr},
    {L"pow", 0, nullptr, Pow},
    {L"atan2", 0, nullptr, Atan2},
    {L"datan2", 0, nullptr, DAtan2},
};

// One evaluation. The process-wide expr_error is the only state shared with
// callers; the scan position lives here.
class Evaluator {
 public:
  explicit Evaluator(const wchar_t* text) : s0_(text), s_(text) {}

  double Run() {
    expr_error = 0;
    double v = Expression();
    SkipSpace();
    if (*s_ != 0 && !abandoned_) {
      Report(L"garbage in expression", s_, 1);
      expr_error = s_ == s0_ ? -2 : -1;
    }
    return v;
  }

 private:
  void SkipSpace() {
    while (IsSpace(*s_)) ++s_;
  }

  // "expr: MESSAGE: before[bad]after" on standard output, as UTF-8 bytes.
  void Report(const wchar_t* message, const wchar_t* at, size_t length) {
    if (abandoned_) return;
    if (expr_error != -2) expr_error = at == s0_ ? -2 : -1;
    if (reports_ == kMaxReports) {
      CuFPrintf(stdout, L"expr: too many errors, the rest are dropped\n");
      Abandon();
      return;
    }
    ++reports_;
    if (*at == 0) length = 0;
    std::wstring line = L"expr: ";
    line += message;
    line += L": ";
    line.append(s0_, static_cast<size_t>(at - s0_));
    line += L'[';
    line.append(at, length);
    line += L']';
    line += at + length;
    line += L'\n';
    CuFPrintf(stdout, L"%ls", line.c_str());
  }

  // Nothing more is read or reported: every caller sees the end of the text.
  void Abandon() {
    abandoned_ = true;
    s_ += wcslen(s_);
  }

  // Entering one more level of '(' or '^'; false (reported, scan abandoned)
  // when that would exceed kMaxDepth.
  bool Enter() {
    if (depth_ >= kMaxDepth) {
      Report(L"syntax error", s_, 1);
      Abandon();
      return false;
    }
    ++depth_;
    return true;
  }

  double Expression() {
    double v = Term();
    for (;;) {
      SkipSpace();
      if (*s_ == L'+') {
        ++s_;
        v += Term();
      } else if (*s_ == L'-') {
        ++s_;
        v -= Term();
      } else {
        return v;
      }
    }
  }

  double Term() {
    double v = Factor();
    for (;;) {
      SkipSpace();
      const wchar_t op = *s_;
      if (op != L'*' && op != L'/' && op != L'%') return v;
      ++s_;
      const double w = Factor();
      v = op == L'*' ? v * w : op == L'/' ? v / w : Floored(v, w);
    }
  }

  double Factor() {
    SkipSpace();
    double v;
    if (*s_ == L'+') {
      ++s_;
      v = SignedNumber();
    } else if (*s_ == L'-') {
      ++s_;
      v = -SignedNumber();
    } else {
      v = Number();
    }
    SkipSpace();
    if (*s_ == L'^') {
      ++s_;
      if (!Enter()) return v;
      const double e = Factor();
      --depth_;
      v = pow(v, e);
    }
    return v;
  }

  double SignedNumber() {
    bool negative = false;
    for (;;) {
      SkipSpace();
      if (*s_ == L'-') {
        negative = !negative;
      } else if (*s_ != L'+') {
        break;
      }
      ++s_;
    }
    const double v = Number();
    return negative ? -v : v;
  }

  double Number() {
    SkipSpace();
    const wchar_t c = *s_;
    if (c == L'(') {
      ++s_;
      if (!Enter()) return 0;
      const double v = Expression();
      --depth_;
      Expect(L')', L"expected ')'");
      return v;
    }
    if (IsLetter(c)) return NamedValue();
    if (IsDigit(c) || c == L'.') return Literal();
    Report(L"syntax error", s_, 1);
    return 0;
  }

  // Skips the expected character; else reports and skips what stands there
  // instead (nothing at the end of the text).
  void Expect(wchar_t want, const wchar_t* message) {
    SkipSpace();
    if (*s_ == want) {
      ++s_;
      return;
    }
    Report(message, s_, 1);
    if (*s_ != 0) ++s_;
  }

  double Paren() {
    Expect(L'(', L"expected '('");
    if (!Enter()) return 0;
    const double v = Expression();
    --depth_;
    Expect(L')', L"expected ')'");
    return v;
  }

  void Paren2(double* a, double* b) {
    Expect(L'(', L"expected '('");
    *a = *b = 0;
    if (!Enter()) return;
    *a = Expression();
    Expect(L',', L"expected ','");
    *b = Expression();
    --depth_;
    Expect(L')', L"expected ')'");
  }

  double NamedValue() {
    const wchar_t* start = s_;
    while (IsLetter(*s_) || IsDigit(*s_)) ++s_;
    const size_t length = static_cast<size_t>(s_ - start);
    for (const Name& n : kNames) {
      if (wcslen(n.text) != length || wmemcmp(n.text, start, length) != 0) continue;
      if (n.one != nullptr) return n.one(Paren());
      if (n.two != nullptr) {
        double a, b;
        Paren2(&a, &b);
        return n.two(a, b);
      }
      return n.constant;
    }
    Report(L"bad numerical expression", start, length);
    return 0;
  }

  // Decimal digits as a non-negative int; false when they overflow 32 bits
  // (all of them are consumed either way).
  bool DecimalInt(int32_t* out, bool* any) {
    int64_t n = 0;
    bool overflow = false;
    *any = false;
    while (IsDigit(*s_)) {
      *any = true;
      if (!overflow) {
        n = n * 10 + (*s_ - L'0');
        if (n > INT32_MAX) overflow = true;
      }
      ++s_;
    }
    *out = overflow ? INT32_MAX : static_cast<int32_t>(n);
    return !overflow;
  }

  double Literal() {
    int32_t radix = 10;
    if (*s_ == L'0') {
      const wchar_t next = s_[1];
      if (next == L't') {
        s_ += 2;
      } else if (next == L'x') {
        s_ += 2;
        radix = 16;
      } else if (next == L'b') {
        s_ += 2;
        const wchar_t* digits = s_;
        bool any;
        if (!DecimalInt(&radix, &any)) {
          Report(L"bad numerical expression", digits, static_cast<size_t>(s_ - digits));
        }
        if (*s_ == L':') {
          ++s_;
        } else {
          Report(L"expecting ':'", s_, 1);
        }
      } else if (next != L'.') {
        radix = 8;
      }
    }
    double value = 0;
    int d;
    while ((d = DigitValue(*s_)) >= 0 && d < radix) {
      value = value * radix + d;
      ++s_;
    }
    if (*s_ == L'.') {
      ++s_;
      double divisor = 1;
      while ((d = DigitValue(*s_)) >= 0 && d < radix) {
        // Once the value or the divisor would overflow, further digits
        // cannot count.
        if (!isinf(divisor * radix) && !isinf(value * radix + d)) {
          value = value * radix + d;
          divisor *= radix;
        }
        ++s_;
      }
      value /= divisor;
    }
    if (*s_ == L'e' || *s_ == L'E') {
      ++s_;
      bool negative = false;
      if (*s_ == L'-' || *s_ == L'+') negative = *s_++ == L'-';
      int32_t n;
      bool any;
      if (!DecimalInt(&n, &any)) {
        CuFPrintf(stderr, L"expt: can't do negative exponents\n");
      } else if (n > 0 && value != 0) {
        // radix^n alone may overflow where the scaled value does not
        // (0.001e310, 1e-310): then scale in two halves.
        const double scale = pow(static_cast<double>(radix), n);
        if (!isinf(scale)) {
          value = negative ? value / scale : value * scale;
        } else {
          const double half = pow(static_cast<double>(radix), n / 2);
          const double rest = pow(static_cast<double>(radix), n - n / 2);
          value = negative ? value / half / rest : value * half * rest;
        }
      }
    }
    return value;
  }

  const wchar_t* s0_;
  const wchar_t* s_;
  int depth_ = 0;
  int reports_ = 0;
  bool abandoned_ = false;
};

long Saturate(double v) {
  if (isnan(v) || v <= -2147483648.0) return INT32_MIN;
  if (v >= 2147483647.0) return INT32_MAX;
  return static_cast<long>(v);  // truncates toward zero
}

}  // namespace

CU_EXPORT double CuNumExprEval(const wchar_t* text) {
  Evaluator e(text != nullptr ? text : L"");
  return e.Run();
}

CU_EXPORT long CuNumExprEvalAsLong(const wchar_t* text) { return Saturate(CuNumExprEval(text)); }

CU_EXPORT int CuNumExprEvalAsInt(const wchar_t* text) {
  return static_cast<int>(Saturate(CuNumExprEval(text)));
}
