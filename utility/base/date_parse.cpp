// CuDateParse: dates of HTTP and mail headers (RFC 1123, RFC 850, asctime)
// and the library's numeric form, turned into seconds since the epoch.
//
// Numbers and words are scanned by hand over the low bytes of the text, the
// way scanf's "%d" and "%s" read them, but with bounds: a word longer than its
// 64-unit room or a number that overflows rejects the text. scanf itself is
// no use here: its "%ls" fails on bytes from 0x80 in the "C" locale, and FTP
// listings hand us outside text. UTC dates are computed directly, never
// through the local time zone.

#include <limits.h>
#include <stdint.h>
#include <time.h>
#include <wchar.h>

#include <string>

#include "cu.h"

namespace {

const wchar_t* const kDays[] = {L"Mon", L"Tue", L"Wed", L"Thu", L"Fri", L"Sat", L"Sun"};
const wchar_t* const kFullDays[] = {L"Monday", L"Tuesday", L"Wednesday", L"Thursday",
                                    L"Friday", L"Saturday", L"Sunday"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

constexpr size_t kWordRoom = 64;  // units, terminator included

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads numbers, words and literal characters from narrowed text.
class Scanner {
 public:
  explicit Scanner(const char* p) : p_(p) {}

  // A blank in a scanf format: any white space, also none.
  Scanner& Blanks() {
    while (IsSpace(*p_)) ++p_;
    return *this;
  }
  // "%d": white space, an optional sign, at least one digit; fails on overflow.
  Scanner& Int(int* out) {
    if (!ok_) return *this;
    Blanks();
    bool negative = false;
    if (*p_ == '+' || *p_ == '-') negative = *p_++ == '-';
    if (!IsDigit(*p_)) return Fail();
    int64_t v = 0;
    for (; IsDigit(*p_); ++p_) {
      v = v * 10 + (*p_ - '0');
      if (v > static_cast<int64_t>(INT_MAX) + 1) return Fail();
    }
    if (negative) v = -v;
    if (v > INT_MAX || v < INT_MIN) return Fail();
    *out = static_cast<int>(v);
    return *this;
  }
  // "%s": white space, then the run up to the next white space, which must
  // fit the 64-unit word room.
  Scanner& Word(std::string* out) {
    if (!ok_) return *this;
    Blanks();
    const char* start = p_;
    while (*p_ != 0 && !IsSpace(*p_)) ++p_;
    if (p_ == start || static_cast<size_t>(p_ - start) >= kWordRoom) return Fail();
    out->assign(start, p_);
    return *this;
  }
  Scanner& Literal(char c) {
    if (ok_ && *p_ == c) {
      ++p_;
      return *this;
    }
    return Fail();
  }
  bool ok() const { return ok_; }

 private:
  Scanner& Fail() {
    ok_ = false;
    return *this;
  }
  const char* p_;
  bool ok_ = true;
};

struct Fields {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  bool utc = false;
};

bool StartsWith(const wchar_t* s, const wchar_t* prefix) { return wcsncmp(s, prefix, wcslen(prefix)) == 0; }

// Month number 0-11 of the first abbreviation that word begins with; -1 for none.
int MonthOf(const std::string& word) {
  for (int m = 0; m < 12; ++m) {
    if (word.compare(0, 3, kMonths[m]) == 0) return m;
  }
  return -1;
}

// wcstol-like over a piece of the date word: an optional sign and the digits
// that follow; *digits counts them. Fails on overflow.
bool PieceNumber(const std::string& piece, int* out, int* digits) {
  size_t i = 0;
  bool negative = false;
  if (i < piece.size() && (piece[i] == '+' || piece[i] == '-')) negative = piece[i++] == '-';
  int64_t v = 0;
  *digits = 0;
  for (; i < piece.size() && IsDigit(piece[i]); ++i, ++*digits) {
    v = v * 10 + (piece[i] - '0');
    if (v > INT_MAX) return false;
  }
  *out = static_cast<int>(negative ? -v : v);
  return true;
}

// "06-Nov-94": split at runs of '-' into day, month and year.
bool SplitDateWord(const std::string& word, Fields* f, int* month) {
  std::string pieces[3];
  size_t n = 0, i = 0;
  while (n < 3) {
    while (i < word.size() && word[i] == '-') ++i;
    if (i == word.size()) return false;
    const size_t start = i;
    while (i < word.size() && word[i] != '-') ++i;
    pieces[n++] = word.substr(start, i - start);
  }
  int dayDigits = 0, yearDigits = 0;
  if (!PieceNumber(pieces[0], &f->day, &dayDigits) || !PieceNumber(pieces[2], &f->year, &yearDigits)) return false;
  *month = MonthOf(pieces[1]);
  // Two-digit years: up to 31 in this century, the rest in the last.
  if (yearDigits < 4) f->year += f->year <= 31 ? 2000 : 1900;
  return true;
}

bool InRange(const Fields& f) {
  return static_cast<unsigned>(f.month) <= 11 && static_cast<unsigned>(f.day) - 1 <= 30 &&
         static_cast<unsigned>(f.hour) <= 23 && static_cast<unsigned>(f.minute) <= 59 &&
         static_cast<unsigned>(f.second) <= 59;
}

// Days from 1970-01-01 to the first of month m (1-12) of year y, proleptic
// Gregorian.
int64_t DaysFromCivil(int64_t y, int64_t m) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

bool Parse(const wchar_t* text, const std::string& narrow, Fields* f) {
  size_t at = 0;
  while (text[at] == L' ' || text[at] == L'\t') ++at;
  const wchar_t* p = text + at;
  // The narrowed copy stops at the first unit whose low byte is 0.
  const char* q = at <= narrow.size() ? narrow.c_str() + at : "";

  if (*p >= L'0' && *p <= L'9') {
    Scanner s(q);
    s.Int(&f->year).Literal('-').Int(&f->month).Literal('-').Int(&f->day).Literal('-');
    s.Int(&f->hour).Literal('-').Int(&f->minute).Literal('-').Int(&f->second);
    if (!s.ok()) return false;
    f->month -= 1;
    const wchar_t* dash = wcsrchr(text, L'-');
    f->utc = dash != nullptr && wcscmp(dash + 1, L"GMT") == 0;
    return true;
  }

  int day = -1;
  for (int d = 0; d < 7 && day < 0; ++d) {
    if (StartsWith(p, kDays[d])) day = d;
  }
  if (day < 0) return false;
  enum { kRfc1123, kAsctime, kRfc850 } form;
  size_t rest;
  if (p[3] == L',') {
    form = kRfc1123;
    rest = 4;
  } else if (p[3] == L' ' || p[3] == L'\t' || p[3] == 0) {
    form = kAsctime;
    rest = 3;
  } else {
    const size_t n = wcslen(kFullDays[day]);
    if (!StartsWith(p, kFullDays[day]) || p[n] != L',') return false;
    form = kRfc850;
    rest = n + 1;
  }
  while (p[rest] == L' ' || p[rest] == L'\t') ++rest;
  const wchar_t* tail = p + rest;
  const char* qt = at + rest <= narrow.size() ? narrow.c_str() + at + rest : "";

  Scanner s(qt);
  std::string word;
  int month = -1;
  switch (form) {
    case kRfc1123:
      s.Int(&f->day).Blanks().Word(&word).Blanks().Int(&f->year).Blanks();
      s.Int(&f->hour).Literal(':').Int(&f->minute).Literal(':').Int(&f->second);
      if (!s.ok()) return false;
      month = MonthOf(word);
      f->utc = wcsstr(tail, L"GMT") != nullptr;
      break;
    case kRfc850:
      s.Word(&word).Blanks().Int(&f->hour).Literal(':').Int(&f->minute).Literal(':').Int(&f->second);
      if (!s.ok() || !SplitDateWord(word, f, &month)) return false;
      f->utc = wcsstr(tail, L"GMT") != nullptr;
      break;
    case kAsctime:
      s.Word(&word).Blanks().Int(&f->day).Blanks();
      s.Int(&f->hour).Literal(':').Int(&f->minute).Literal(':').Int(&f->second).Blanks().Int(&f->year);
      if (!s.ok()) return false;
      month = MonthOf(word);
      f->utc = false;
      break;
  }
  if (month < 0) return false;
  f->month = month;
  return true;
}

}  // namespace

CU_EXPORT time_t CuDateParse(const wchar_t* text) {
  if (text == nullptr) return -1;
  std::string narrow;
  for (const wchar_t* t = text; (*t & 0xFF) != 0; ++t) narrow.push_back(static_cast<char>(*t & 0xFF));
  Fields f;
  if (!Parse(text, narrow, &f) || !InRange(f)) return -1;
  if (f.year < INT_MIN + 1900) return -1;
  tzset();
  if (f.utc) {
    const int64_t days = DaysFromCivil(f.year, f.month + 1) + f.day - 1;
    return static_cast<time_t>(days * 86400 + f.hour * 3600 + f.minute * 60 + f.second);
  }
  struct tm tm = {};
  tm.tm_year = f.year - 1900;
  tm.tm_mon = f.month;
  tm.tm_mday = f.day;
  tm.tm_hour = f.hour;
  tm.tm_min = f.minute;
  tm.tm_sec = f.second;
  tm.tm_isdst = -1;
  return mktime(&tm);
}
