// CuPRegex: the library's regular-expression class over PCRE's classic 8-bit
// interface, with single and global matches, pieces and splitting for 8-bit
// and wide text.
//
// PCRE's interpreter recurses on the machine stack once per nested
// backtracking step, so a long text can need megabytes of stack, more than a
// host's worker thread has. Every compiled pattern is therefore also
// JIT-compiled, and the JIT code backtracks on a heap stack of its own, one
// per thread. Only a pattern the JIT compiler leaves alone runs in the
// interpreter, with a recursion limit sized from what is left of the calling
// thread's stack. A match that runs out of either room is a PCRE error.

#include "pregex.h"

#include <limits.h>
#include <pcre.h>
#include <pthread.h>
#include <stdint.h>
#include <string.h>

#include <mutex>
#include <new>
#include <shared_mutex>
#include <unordered_map>

namespace {

using Pairs = std::vector<std::pair<int, int>>;
using cu::detail::RegexResult;

// Room for the JIT code's backtracking: a text of 100,000 characters through
// an alternation in a repeat takes about 4 MiB. Address space is reserved up
// to the maximum; pages are used as the match reaches them.
constexpr int kJitStackStart = 64 << 10;
constexpr int kJitStackMax = 8 << 20;

// The calling thread's JIT stack, made on its first match and freed when the
// thread ends. PCRE asks for it on every JIT match, so one study serves all
// threads.
class ThreadJitStack {
 public:
  ~ThreadJitStack() {
    if (stack_ != nullptr) pcre_jit_stack_free(stack_);
    stack_ = nullptr;
  }
  pcre_jit_stack* Get() {
    if (stack_ == nullptr) stack_ = pcre_jit_stack_alloc(kJitStackStart, kJitStackMax);
    return stack_;
  }

 private:
  pcre_jit_stack* stack_ = nullptr;
};

// Null leaves PCRE its small stack on the machine stack: long matches then
// fail with an error, never overflow.
pcre_jit_stack* JitStackOfThisThread(void*) {
  thread_local ThreadJitStack stack;
  return stack.Get();
}

// Stack bytes one interpreter recursion takes, as PCRE measures it.
unsigned long InterpreterFrameBytes() {
  static const unsigned long bytes = [] {
    const int rc = pcre_exec(nullptr, nullptr, nullptr, -999, -999, 0, nullptr, 0);
    return rc < -64 ? static_cast<unsigned long>(-rc) : 1000ul;
  }();
  return bytes;
}

// The lowest address of the calling thread's stack; 0 when unknown.
uintptr_t StackLimitOfThisThread() {
  thread_local const uintptr_t low = [] {
    uintptr_t result = 0;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return result;
    void* addr = nullptr;
    size_t size = 0;
    if (pthread_attr_getstack(&attr, &addr, &size) == 0) result = reinterpret_cast<uintptr_t>(addr);
    pthread_attr_destroy(&attr);
    return result;
  }();
  return low;
}

// The interpreter's recursion limit for a match from here: half of the stack
// still free below this frame, the other half left to PCRE's own calls and
// to whatever the caller does next. Without a known stack, as much as a
// small worker thread could spare.
unsigned long InterpreterDepthFromHere() {
  constexpr uintptr_t kUnknownRoom = 128u << 10;
  const uintptr_t low = StackLimitOfThisThread();
  const uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  const uintptr_t room = low != 0 && here > low ? here - low : kUnknownRoom;
  const unsigned long depth = room / 2 / InterpreterFrameBytes();
  return depth > 0 ? depth : 1;
}

// What pcre_study made of one compiled pattern.
struct Study {
  pcre_extra* extra;  // null when studying found nothing and no JIT code came of it
  bool jit;
};

// The study of every pattern a CuPRegex holds, by its compiled block. The
// object's layout has room for the block alone, so the study lives here
// from adopt() to release; a match looks it up once per call.
class StudyTable {
 public:
  void Add(const real_pcre* re) {
    const char* error = nullptr;
    pcre_extra* extra = pcre_study(re, PCRE_STUDY_JIT_COMPILE, &error);
    int jit = 0;
    if (extra != nullptr && pcre_fullinfo(re, extra, PCRE_INFO_JIT, &jit) != 0) jit = 0;
    if (jit != 0) pcre_assign_jit_stack(extra, JitStackOfThisThread, nullptr);
    if (extra == nullptr) return;  // the interpreter needs nothing stored
    try {
      std::unique_lock<std::shared_mutex> hold(lock_);
      studies_[re] = Study{extra, jit != 0};
    } catch (const std::bad_alloc&) {
      pcre_free_study(extra);  // matches go on in the interpreter
    }
  }

  void Drop(const real_pcre* re) {
    std::unique_lock<std::shared_mutex> hold(lock_);
    const auto it = studies_.find(re);
    if (it == studies_.end()) return;
    pcre_free_study(it->second.extra);
    studies_.erase(it);
  }

  Study Find(const real_pcre* re) const {
    std::shared_lock<std::shared_mutex> hold(lock_);
    const auto it = studies_.find(re);
    return it != studies_.end() ? it->second : Study{nullptr, false};
  }

 private:
  mutable std::shared_mutex lock_;
  std::unordered_map<const real_pcre*, Study> studies_;
};

// Never destroyed: objects with static storage may release their pattern
// after this file's statics are gone. Made in place, since a first use that
// failed to allocate would leave the pattern of the object being made with
// no owner.
StudyTable& Studies() {
  alignas(StudyTable) static unsigned char room[sizeof(StudyTable)];
  static StudyTable* table = new (room) StudyTable;
  return *table;
}

// One pcre_exec with the pattern's study: the JIT code when there is some,
// else the interpreter within the stack's room.
int Exec(const real_pcre* re, const Study& study, const char* s, int n, int start, int* vector, int size) {
  if (study.jit) return pcre_exec(re, study.extra, s, n, start, 0, vector, size);
  pcre_extra extra;
  if (study.extra != nullptr) {
    extra = *study.extra;
  } else {
    memset(&extra, 0, sizeof extra);
  }
  extra.flags |= PCRE_EXTRA_MATCH_LIMIT_RECURSION;
  extra.match_limit_recursion = InterpreterDepthFromHere();
  return pcre_exec(re, &extra, s, n, start, 0, vector, size);
}

// The piece [first, second) of a text of length n: empty for a group that
// took no part or a pair whose begin lies past its end (\K in a lookahead).
bool Clamp(const std::pair<int, int>& p, size_t n, size_t* begin, size_t* end) {
  if (p.first < 0 || p.second <= p.first) return false;
  *begin = static_cast<size_t>(p.first);
  *end = static_cast<size_t>(p.second) < n ? static_cast<size_t>(p.second) : n;
  return *begin < *end;
}

const std::pair<int, int>& PairAt(const Pairs& m, unsigned i) {
  if (i >= m.size()) throw CuPRegex::exception("bad substring index");
  return m[i];
}

template <typename String>
String Piece(const String& s, const std::pair<int, int>& p) {
  size_t b, e;
  return Clamp(p, s.length(), &b, &e) ? s.substr(b, e - b) : String();
}

// Split steps over matches of a text of length n: the (begin, end) pairs of
// the pieces.
Pairs SplitPairs(const Pairs& matches, size_t n, bool keepEmpty, unsigned maxPieces) {
  Pairs pieces;
  int prev = 0;
  for (const auto& m : matches) {
    if (keepEmpty || prev < m.first) pieces.emplace_back(prev, m.first);
    prev = m.second;
  }
  const int length = n < static_cast<size_t>(INT_MAX) ? static_cast<int>(n) : INT_MAX;
  if (keepEmpty || length > prev) pieces.emplace_back(prev, length);
  if (maxPieces != 0 && pieces.size() > maxPieces) {
    pieces[maxPieces - 1].second = pieces.back().second;
    pieces.resize(maxPieces);
  }
  return pieces;
}

template <typename String>
std::vector<String> Pieces(const String& s, const Pairs& pairs) {
  std::vector<String> out;
  out.reserve(pairs.size());
  for (const auto& p : pairs) out.push_back(Piece(s, p));
  return out;
}

}  // namespace

namespace cu::detail {

std::string NarrowLowBytes(const wchar_t* s, size_t n) {
  std::string out;
  if (s == nullptr) return out;
  out.reserve(n);
  for (size_t i = 0; i < n && (s[i] & 0xFF) != 0; ++i) out.push_back(static_cast<char>(s[i] & 0xFF));
  return out;
}

RegexResult RegexAccess::Match(const CuPRegex& re, const char* s, size_t len, unsigned start, Pairs* out) {
  if (re.re_ == nullptr) throw CuPRegex::exception("match on unitialized expression");
  out->clear();
  int groups = 0;
  pcre_fullinfo(re.re_, nullptr, PCRE_INFO_CAPTURECOUNT, &groups);
  std::vector<int> vector;
  try {
    vector.resize(3 * (static_cast<size_t>(groups) + 1));
  } catch (const std::bad_alloc&) {
    throw CuPRegex::exception("not enough memory");
  }
  if (len > static_cast<size_t>(INT_MAX) || start > static_cast<unsigned>(INT_MAX)) return RegexResult::kError;
  const int rc = Exec(re.re_, Studies().Find(re.re_), s, static_cast<int>(len), static_cast<int>(start),
                      vector.data(), static_cast<int>(vector.size()));
  if (rc == PCRE_ERROR_NOMATCH) return RegexResult::kNoMatch;
  if (rc < 1) return RegexResult::kError;
  for (int k = 0; k < rc; ++k) out->emplace_back(vector[2 * k], vector[2 * k + 1]);
  return RegexResult::kMatch;
}

RegexResult RegexAccess::Match(const CuPRegex& re, const wchar_t* s, unsigned start, Pairs* out) {
  if (re.re_ == nullptr) throw CuPRegex::exception("match on unitialized expression");
  const std::string narrow = NarrowLowBytes(s, s != nullptr ? wcslen(s) : 0);
  return Match(re, narrow.c_str(), narrow.size(), start, out);
}

RegexResult RegexAccess::GMatch(const CuPRegex& re, const char* s, size_t len, Pairs* out) {
  if (re.re_ == nullptr) throw CuPRegex::exception("gmatch on unitialized expression");
  out->clear();
  if (len > static_cast<size_t>(INT_MAX)) return RegexResult::kError;
  const Study study = Studies().Find(re.re_);
  const int n = static_cast<int>(len);
  int vector[3];
  for (int pos = 0; pos < n;) {
    const int rc = Exec(re.re_, study, s, n, pos, vector, 3);
    if (rc == PCRE_ERROR_NOMATCH) break;
    if (rc < 0) return RegexResult::kError;
    out->emplace_back(vector[0], vector[1]);
    // An empty match steps on by one; so does any match whose end is not
    // past the search start (\K in a lookahead can end before it begins).
    int next = vector[0] == vector[1] ? vector[1] + 1 : vector[1];
    if (next <= pos) next = pos + 1;
    pos = next;
  }
  return RegexResult::kMatch;
}

RegexResult RegexAccess::SplitMatches(const CuPRegex& re, const char* s, size_t len, Pairs* out) {
  if (re.re_ == nullptr) throw CuPRegex::exception("match on unitialized expression");
  out->clear();
  if (len > static_cast<size_t>(INT_MAX)) return RegexResult::kError;
  const Study study = Studies().Find(re.re_);
  const int n = static_cast<int>(len);
  int vector[3];
  // A match ends at or after its search start, so each one kept moves the
  // start strictly forward.
  for (int pos = 0;;) {
    const int rc = Exec(re.re_, study, s, n, pos, vector, 3);
    if (rc == PCRE_ERROR_NOMATCH) break;
    if (rc < 0) return RegexResult::kError;
    if (vector[1] <= pos) break;
    out->emplace_back(vector[0], vector[1]);
    pos = vector[1];
  }
  return RegexResult::kMatch;
}

}  // namespace cu::detail

using cu::detail::NarrowLowBytes;
using cu::detail::RegexAccess;

CuPRegex::exception::exception(const std::string& message) : std::runtime_error(message) {}

CuPRegex::CuPRegex(unsigned options) : re_(nullptr), options_(options) {}

CuPRegex::CuPRegex(const char* pattern, unsigned options) : re_(nullptr), options_(options) { compile(pattern); }

CuPRegex::CuPRegex(const std::string& pattern, unsigned options) : re_(nullptr), options_(options) {
  compile(pattern.c_str());
}

CuPRegex::CuPRegex(const wchar_t* pattern, unsigned options) : re_(nullptr), options_(options) {
  compile(NarrowLowBytes(pattern, pattern != nullptr ? wcslen(pattern) : 0).c_str());
}

CuPRegex::CuPRegex(const std::wstring& pattern, unsigned options) : re_(nullptr), options_(options) {
  compile(NarrowLowBytes(pattern.c_str(), pattern.length()).c_str());
}

CuPRegex::CuPRegex(const CuPRegex& other) : re_(nullptr), options_(other.options_) { adopt(clone_re(other.re_)); }

CuPRegex::~CuPRegex() { adopt(nullptr); }

void CuPRegex::adopt(real_pcre* re) {
  if (re_ != nullptr) {
    Studies().Drop(re_);
    pcre_free(re_);
  }
  re_ = re;
  if (re_ != nullptr) Studies().Add(re_);
}

CuPRegex& CuPRegex::operator=(const char* pattern) {
  compile(pattern);
  return *this;
}

CuPRegex& CuPRegex::operator=(const std::string& pattern) {
  compile(pattern.c_str());
  return *this;
}

CuPRegex& CuPRegex::operator=(const wchar_t* pattern) {
  compile(NarrowLowBytes(pattern, pattern != nullptr ? wcslen(pattern) : 0).c_str());
  return *this;
}

CuPRegex& CuPRegex::operator=(const std::wstring& pattern) {
  compile(NarrowLowBytes(pattern.c_str(), pattern.length()).c_str());
  return *this;
}

CuPRegex& CuPRegex::operator=(const CuPRegex& other) {
  real_pcre* copy = clone_re(other.re_);  // first: it may throw, and other may be this
  options_ = other.options_;
  adopt(copy);
  return *this;
}

void CuPRegex::compile(const char* pattern) {
  if (pattern == nullptr) pattern = "";
  const char* message = nullptr;
  int offset = 0;
  real_pcre* fresh = pcre_compile(pattern, static_cast<int>(options_), &message, &offset, nullptr);
  adopt(fresh);
  if (fresh != nullptr) return;
  const size_t length = strlen(pattern);
  const size_t at = offset >= 0 && static_cast<size_t>(offset) < length ? static_cast<size_t>(offset) : length;
  throw exception(std::string(message != nullptr ? message : "") + " at: " + (pattern + at));
}

real_pcre* CuPRegex::clone_re(real_pcre* re) {
  if (re == nullptr) return nullptr;
  size_t size = 0;
  pcre_fullinfo(re, nullptr, PCRE_INFO_SIZE, &size);
  void* copy = pcre_malloc(size);
  if (copy == nullptr) throw exception("not enough memory");
  memcpy(copy, re, size);
  return static_cast<real_pcre*>(copy);
}

Pairs CuPRegex::match(const char* s, unsigned start) const {
  Pairs out;
  RegexAccess::Match(*this, s != nullptr ? s : "", s != nullptr ? strlen(s) : 0, start, &out);
  return out;
}

Pairs CuPRegex::match(const std::string& s, unsigned start) const { return match(s.c_str(), start); }

Pairs CuPRegex::match(const wchar_t* s, unsigned start) const {
  Pairs out;
  RegexAccess::Match(*this, s, start, &out);
  return out;
}

Pairs CuPRegex::match(const std::wstring& s, unsigned start) const { return match(s.c_str(), start); }

Pairs CuPRegex::gmatch(const std::string& s) const {
  Pairs out;
  RegexAccess::GMatch(*this, s.data(), s.length(), &out);
  return out;
}

Pairs CuPRegex::gmatch(const std::wstring& s) const {
  if (re_ == nullptr) throw exception("gmatch on unitialized expression");
  return gmatch(NarrowLowBytes(s.c_str(), s.length()));
}

std::vector<std::string> CuPRegex::split(const std::string& s, bool keepEmpty, unsigned maxPieces) const {
  return Pieces(s, SplitPairs(gmatch(s), s.length(), keepEmpty, maxPieces));
}

std::vector<std::wstring> CuPRegex::split(const std::wstring& s, bool keepEmpty, unsigned maxPieces) const {
  // The matches are found on the low bytes; the pieces come from the wide
  // text itself, so no character is decoded into another.
  return Pieces(s, SplitPairs(gmatch(s), s.length(), keepEmpty, maxPieces));
}

std::vector<std::string> CuPRegex::split(const std::string& s, unsigned maxPieces, bool keepEmpty) const {
  return split(s, keepEmpty, maxPieces);
}

std::vector<std::wstring> CuPRegex::split(const std::wstring& s, unsigned maxPieces, bool keepEmpty) const {
  return split(s, keepEmpty, maxPieces);
}

bool CuPRegex::matched(const Pairs& m, unsigned i) { return i < m.size() && m[i].first >= 0; }

int CuPRegex::match_length(const Pairs& m, unsigned i) {
  return matched(m, i) ? m[i].second - m[i].first : -1;
}

std::string CuPRegex::substr(const char* s, const Pairs& m, unsigned i) {
  const std::pair<int, int>& p = PairAt(m, i);
  if (s == nullptr || p.first < 0 || p.second <= p.first) return std::string();
  // Never past the text's terminator, whatever the pair says.
  const size_t n = strnlen(s, static_cast<size_t>(p.second));
  size_t b, e;
  return Clamp(p, n, &b, &e) ? std::string(s + b, e - b) : std::string();
}

std::string CuPRegex::substr(const std::string& s, const Pairs& m, unsigned i) { return Piece(s, PairAt(m, i)); }

std::wstring CuPRegex::substr(const std::wstring& s, const Pairs& m, unsigned i) { return Piece(s, PairAt(m, i)); }

std::vector<std::string> CuPRegex::substr(const std::string& s, const Pairs& m) { return Pieces(s, m); }

std::vector<std::wstring> CuPRegex::substr(const std::wstring& s, const Pairs& m) { return Pieces(s, m); }
