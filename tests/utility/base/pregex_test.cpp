// CuPRegex: compiling, single and global matches, pieces and splitting on
// 8-bit and wide text, checked against pcregrep and Python's re where they
// agree, plus the copy, limit and threading behaviour.

#include <pcre.h>
#include <stdio.h>
#include <string.h>

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "case_name.h"
#include "cu.h"
#include "pregex.h"
#include "run_program.h"
#include "small_stack.h"

namespace {

using test_support::operator<<;
using Pairs = std::vector<std::pair<int, int>>;

// Catches only the class's own exception type. Anything else passes through and fails the test,
// and a call that does not throw yields a text that no expected message equals.
template <typename F>
std::string Thrown(F f) {
  try {
    f();
  } catch (const CuPRegex::exception& e) {
    return e.what();
  }
  return "(nothing thrown)";
}

TEST(PRegex, SingleMatchFromAnOffset) {
  CuPRegex re("b", 0);
  EXPECT_EQ(re.match("abcb", 0), (Pairs{{1, 2}}));
  // Pairs are begin and end offsets, end exclusive, counted from the start of the text and not
  // from the offset given to match.
  EXPECT_EQ(re.match("abcb", 2), (Pairs{{3, 4}}));
  // A global match returns one pair for each match in the text, not one for each group.
  EXPECT_EQ(re.gmatch(std::string("abcb")), (Pairs{{1, 2}, {3, 4}}));
  EXPECT_TRUE(re.match("xyz", 0).empty());
  CuPRegex empty("x*", 0);
  EXPECT_EQ(empty.match("ab", 2), (Pairs{{2, 2}}));  // at the end: only the empty string
  EXPECT_TRUE(re.match("abcb", 9).empty());          // past the end: no match, no fault
}

TEST(PRegex, GroupsThatTookNoPart) {
  CuPRegex re("(a)|(b)", 0);
  const std::string s = "b";
  const Pairs m = re.match(s, 0);
  // Pair 0 is the whole match and pair n is group n. Group 1 took no part and is marked -1,-1 to
  // keep group 2 at its index.
  EXPECT_EQ(m, (Pairs{{0, 1}, {-1, -1}, {0, 1}}));
  EXPECT_FALSE(CuPRegex::matched(m, 1));
  EXPECT_TRUE(CuPRegex::matched(m, 2));
  EXPECT_FALSE(CuPRegex::matched(m, 3));
  EXPECT_EQ(CuPRegex::match_length(m, 2), 1);
  EXPECT_EQ(CuPRegex::match_length(m, 1), -1);
  EXPECT_EQ(CuPRegex::match_length(m, 7), -1);
  EXPECT_EQ(CuPRegex::substr(s, m, 1), "");
  EXPECT_EQ(CuPRegex::substr(s, m, 2), "b");
  EXPECT_EQ(CuPRegex::substr(s.c_str(), m, 0), "b");
  // An index past the last pair throws, unlike a group that took no part, which gives an empty
  // string.
  EXPECT_EQ(Thrown([&] { CuPRegex::substr(s, m, 3); }), "bad substring index");
  EXPECT_EQ(CuPRegex::substr(s, m), (std::vector<std::string>{"b", "", "b"}));
}

TEST(PRegex, EmptyMatchesStepOnByOne) {
  CuPRegex re("x*", 0);
  // x* matches nothing at offsets 0, 1 and 2. After an empty match the search moves on by one
  // character or it would never end, and the empty match at the very end is not listed.
  EXPECT_EQ(re.gmatch(std::string("abc")), (Pairs{{0, 0}, {1, 1}, {2, 2}}));
  EXPECT_EQ(re.split(std::string("abc"), false, 0), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(PRegex, MatchesThatDoNotAdvanceEnd) {
  // \K inside a lookahead reports a match whose begin lies past its end.
  CuPRegex re("(?=ab\\K)", 0);
  const std::string s = "xab";
  const Pairs all = re.gmatch(s);
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all[0], std::make_pair(3, 1));
  // More matches than characters would mean that the global match had stopped moving forward.
  EXPECT_LE(all.size(), s.size());
  EXPECT_EQ(CuPRegex::substr(s, all, 0), "");
  EXPECT_EQ(CuPRegex::substr(s.c_str(), all, 0), "");
  EXPECT_EQ(CuPRegex::substr(std::wstring(L"xab"), all, 0), L"");
  // The content is not fixed here; what counts is that split returns when begin lies past end.
  const std::vector<std::string> pieces = re.split(s, true, 0);
  EXPECT_FALSE(pieces.empty());
}

TEST(PRegex, StringObjectsClampPairs) {
  // Pairs made by hand that do not fit the text: the first ends past it and is cut to "bc", the
  // second begins past it and gives an empty string, the third is an unused group.
  const Pairs m = {{1, 99}, {5, 9}, {-1, -1}};
  EXPECT_EQ(CuPRegex::substr(std::string("abc"), m, 0), "bc");
  EXPECT_EQ(CuPRegex::substr(std::string("abc"), m, 1), "");
  EXPECT_EQ(CuPRegex::substr(std::wstring(L"abc"), m, 0), L"bc");
  EXPECT_EQ(CuPRegex::substr("abc", m, 0), "bc");  // never past the terminator
  EXPECT_EQ(CuPRegex::substr(std::wstring(L"abc"), m), (std::vector<std::wstring>{L"bc", L"", L""}));
}

// A maxPieces of 0 means no limit.
struct SplitCase {
  const char* name;
  const char* text;
  bool keepEmpty;
  unsigned maxPieces;
  std::vector<std::string> pieces;
};

class PRegexSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(PRegexSplit, AtEachComma) {
  const SplitCase& c = GetParam();
  CuPRegex re(",", 0);
  EXPECT_EQ(re.split(std::string(c.text), c.keepEmpty, c.maxPieces), c.pieces);
  // Flag and limit are accepted in either order and told apart only by type, so the arguments must
  // really be a bool and an unsigned; a plain int literal could fit either.
  EXPECT_EQ(re.split(std::string(c.text), c.maxPieces, c.keepEmpty), c.pieces);
  std::vector<std::wstring> wide;
  // Widening byte by byte is enough because the case texts are plain ASCII.
  for (const std::string& p : c.pieces) wide.emplace_back(p.begin(), p.end());
  const std::string t = c.text;
  EXPECT_EQ(re.split(std::wstring(t.begin(), t.end()), c.keepEmpty, c.maxPieces), wide);
}

// With a limit of two, "a,b,,c" is cut at the first comma only and the rest, "b,,c", is kept
// whole, empty piece included, whatever keepEmpty says. An empty text is one empty piece when
// those are kept and no piece at all when they are dropped.
INSTANTIATE_TEST_SUITE_P(
    Cases, PRegexSplit,
    ::testing::Values(SplitCase{"drop_empty", "a,b,,c", false, 0, {"a", "b", "c"}},
                      SplitCase{"keep_empty", "a,b,,c", true, 0, {"a", "b", "", "c"}},
                      SplitCase{"two_pieces", "a,b,,c", true, 2, {"a", "b,,c"}},
                      SplitCase{"two_pieces_dropping", "a,b,,c", false, 2, {"a", "b,,c"}},
                      SplitCase{"max_above_count", "a,b", true, 5, {"a", "b"}},
                      SplitCase{"edges_dropped", ",a,", false, 0, {"a"}},
                      SplitCase{"edges_kept", ",a,", true, 0, {"", "a", ""}},
                      SplitCase{"empty_kept", "", true, 0, {""}},
                      SplitCase{"empty_dropped", "", false, 0, {}},
                      SplitCase{"no_separator", "abc", false, 0, {"abc"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PRegex, EmptyTextHasNoMatches) {
  CuPRegex re(",", 0);
  EXPECT_TRUE(re.gmatch(std::string()).empty());
  EXPECT_TRUE(re.gmatch(std::wstring()).empty());
}

TEST(PRegex, WideTextMatchesItsLowBytes) {
  CuPRegex re(L"A", 0);
  // The low byte of U+0141 is 0x41, the letter A, so the pattern finds it at index 1.
  const std::wstring s = L"x\u0141";
  EXPECT_EQ(re.match(s, 0), (Pairs{{1, 2}}));
  EXPECT_EQ(CuPRegex::substr(s, re.match(s, 0), 0), L"\u0141");  // the character itself, not its low byte
}

TEST(PRegex, WidePiecesComeFromTheWideText) {
  // U+00C3 U+00A9 narrows to the bytes C3 A9, the UTF-8 form of U+00E9; a
  // piece must stay the two characters it was.
  CuPRegex re(L",", 0);
  const std::wstring s = L"\u00C3\u00A9,\u00E9,\u4E00";
  EXPECT_EQ(re.split(s, false, 0), (std::vector<std::wstring>{L"\u00C3\u00A9", L"\u00E9", L"\u4E00"}));
  CuPRegex all(L".+", 0);
  // U+4E00 stands at index 5 and its low byte is zero, so .+ covers units 0 to 4 only. The split
  // above still returns that character, because pieces are cut from the wide text.
  EXPECT_EQ(CuPRegex::substr(s, all.match(s, 0), 0), s.substr(0, 5));  // U+4E2D ends the low bytes
}

TEST(PRegex, AUnitWithLowByteZeroEndsTheMatchedText) {
  // Both characters have a low byte of zero, which ends the narrowed text right after "a,b".
  for (wchar_t stop : {L'\u0100', L'\u4E00'}) {
    const std::wstring s = std::wstring(L"a,b") + stop + L",c";
    CuPRegex re(L",", 0);
    EXPECT_EQ(re.match(s, 0), (Pairs{{1, 2}}));
    EXPECT_TRUE(re.match(s, 2).empty());  // the comma after the stop is never seen
    EXPECT_EQ(re.gmatch(s), (Pairs{{1, 2}}));
    // Nothing is lost: the last piece runs to the end of the wide text.
    EXPECT_EQ(re.split(s, false, 0), (std::vector<std::wstring>{L"a", s.substr(2)}));
    // The c lies behind the stop character, so the form taking a wide C string must not find it
    // either.
    CuPRegex tail(L"c", 0);
    EXPECT_TRUE(tail.match(s.c_str(), 0).empty());
  }
  const wchar_t pattern[] = {L'a', 0x4E00, L'b', 0};  // the pattern is cut the same way
  CuPRegex re(pattern, 0);
  // Only "a" is left of the pattern, so the match covers one character and not the "ab" in the
  // text.
  EXPECT_EQ(re.match("xab", 0), (Pairs{{1, 2}}));
}

TEST(PRegex, WithoutAPattern) {
  // The unsigned literal selects the constructor without a pattern; a plain 0 could also be read
  // as a null pointer.
  CuPRegex re(0u);
  EXPECT_EQ(Thrown([&] { re.match("a", 0); }), "match on unitialized expression");
  EXPECT_EQ(Thrown([&] { re.match(L"a", 0); }), "match on unitialized expression");
  EXPECT_EQ(Thrown([&] { re.gmatch(std::string("a")); }), "gmatch on unitialized expression");
  EXPECT_EQ(Thrown([&] { re.gmatch(std::wstring(L"a")); }), "gmatch on unitialized expression");
  // Splitting is reported with the message of the global match.
  EXPECT_EQ(Thrown([&] { re.split(std::string("a"), false, 0); }), "gmatch on unitialized expression");
  EXPECT_EQ(Thrown([&] { re.split(std::wstring(L"a"), false, 0); }), "gmatch on unitialized expression");
  EXPECT_EQ(CuPRegex::clone_re(nullptr), nullptr);
  // Copying an object without a pattern is allowed and gives another one without a pattern; only
  // matching throws.
  CuPRegex copy(re);
  EXPECT_EQ(Thrown([&] { copy.match("a", 0); }), "match on unitialized expression");
}

TEST(PRegex, CompileErrorsNameTheRestOfThePattern) {
  // The message is PCRE's own text followed by the pattern from the error offset on. A missing
  // parenthesis is noticed at the end of the pattern, so nothing follows "at: "; in "a)bc" the
  // error is at offset 1 and ")bc" follows.
  EXPECT_EQ(Thrown([] { CuPRegex re("ab(c", 0); }), "missing ) at: ");
  EXPECT_EQ(Thrown([] { CuPRegex re(L"a)bc", 0); }), "unmatched parentheses at: )bc");
  EXPECT_EQ(Thrown([] { CuPRegex re(std::string("x[z"), 0); }), "missing terminating ] for character class at: ");
}

TEST(PRegex, NullPatternIsTheEmptyPattern) {
  // The cast picks the narrow constructor, since a bare nullptr would fit the wide one as well.
  CuPRegex re(static_cast<const char*>(nullptr), 0);
  // The empty pattern matches the empty string right where the search begins, here at offset 1.
  EXPECT_EQ(re.match("ab", 1), (Pairs{{1, 1}}));
  CuPRegex wide(static_cast<const wchar_t*>(nullptr), 0);
  EXPECT_EQ(wide.match("ab", 0), (Pairs{{0, 0}}));
  re = static_cast<const char*>(nullptr);
  EXPECT_EQ(re.match("ab", 0), (Pairs{{0, 0}}));
}

TEST(PRegex, OptionsApplyFromTheNextCompile) {
  CuPRegex re("abc", PCRE_CASELESS);
  EXPECT_EQ(re.options(), static_cast<unsigned>(PCRE_CASELESS));
  EXPECT_EQ(re.match("xABC", 0), (Pairs{{1, 4}}));
  // This only stores the new options. The compiled pattern keeps the ones it was built with until
  // the next assignment or compile.
  re.options(0);
  EXPECT_EQ(re.match("xABC", 0), (Pairs{{1, 4}}));  // not compiled again
  re = "abc";
  EXPECT_TRUE(re.match("xABC", 0).empty());
}

TEST(PRegex, CopiesOwnTheirPattern) {
  CuPRegex* source = new CuPRegex("b+", 0);
  CuPRegex copy(*source);
  // The source goes before the copy is used, so a copy that merely shared the compiled pattern
  // would be matching with freed memory.
  delete source;
  EXPECT_EQ(copy.match("abbc", 0), (Pairs{{1, 3}}));
  CuPRegex other("z", PCRE_CASELESS);
  other = copy;
  // Assignment brings the options along with the pattern, replacing PCRE_CASELESS.
  EXPECT_EQ(other.options(), 0u);
  EXPECT_EQ(other.match("abbc", 0), (Pairs{{1, 3}}));
  CuPRegex& alias = other;
  // An assignment that released its own pattern before copying from the other side would lose it
  // here, as both sides are the same object.
  other = alias;  // self-assignment keeps the pattern
  EXPECT_EQ(other.match("abbc", 0), (Pairs{{1, 3}}));
}

TEST(PRegex, FailedAssignmentLeavesNoPattern) {
  CuPRegex re("a", 0);
  // The old pattern does not survive a failed assignment. The object is left without one, as the
  // next line shows, and can be given a new pattern later.
  EXPECT_EQ(Thrown([&] { re = "(("; }), "missing ) at: ");
  EXPECT_EQ(Thrown([&] { re.match("a", 0); }), "match on unitialized expression");
  re = std::wstring(L"c");
  EXPECT_EQ(re.match("abc", 0), (Pairs{{2, 3}}));
  re.compile("b");  // in place of a loaded pattern: the old one is released
  EXPECT_EQ(re.match("abc", 0), (Pairs{{1, 2}}));
  // compile behaves like assignment on failure: the pattern loaded before is gone as well.
  EXPECT_EQ(Thrown([&] { re.compile("[") ; }), "missing terminating ] for character class at: ");
  EXPECT_EQ(Thrown([&] { re.match("a", 0); }), "match on unitialized expression");
}

TEST(PRegex, ExceptionIsARuntimeError) {
  try {
    CuPRegex re("(", 0);
    // Reached only if the constructor accepts the broken pattern.
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "missing ) at: ");
  }
}

TEST(PRegex, DeepBacktrackingStopsAtTheRecursionLimit) {
  // Without a limit this recursion runs the stack out long before the text ends.
  const std::string text(1000000, 'a');
  CuPRegex re("(a|b)*c", 0);
  // The public forms return an empty list both for an error and for no match. RegexAccess tells
  // the two apart, so the checks below go through it.
  EXPECT_TRUE(re.match(text, 0).empty());
  EXPECT_TRUE(re.gmatch(text).empty());
  Pairs out;
  EXPECT_EQ(cu::detail::RegexAccess::Match(re, text.c_str(), text.size(), 0, &out), cu::detail::RegexResult::kError);
  EXPECT_EQ(cu::detail::RegexAccess::GMatch(re, text.data(), text.size(), &out), cu::detail::RegexResult::kError);
  EXPECT_EQ(cu::detail::RegexAccess::Match(re, "ab", 2, 0, &out), cu::detail::RegexResult::kNoMatch);
  EXPECT_EQ(cu::detail::RegexAccess::Match(re, L"abc", 0, &out), cu::detail::RegexResult::kMatch);
  // Pair 1 holds the last round of the repeated group, the b at 1 to 2.
  EXPECT_EQ(out, (Pairs{{0, 3}, {1, 2}}));
  // A shallow pattern over the same text still matches.
  CuPRegex shallow("a+$", 0);
  // Repeating a single character needs no nested step for each one, so the same length stays
  // within the limit.
  EXPECT_EQ(shallow.match(text, 0), (Pairs{{0, 1000000}}));
}

// Long texts through patterns that backtrack once per character: the
// alternation of the usual quoted-string pattern and of (a|b)*c.
std::string Alternating(size_t n) {
  // Even positions hold a and odd ones b, with a c added at the end: Alternating(4) is "ababc",
  // five characters.
  std::string s(n, 'a');
  for (size_t i = 1; i < n; i += 2) s[i] = 'b';
  return s + "c";
}

std::string Quoted(size_t n) {
  // The escaped quote is appended as a unit, so it is never cut in half and the closing quote is
  // never escaped. As that step adds two characters, the result is n + 1 or n + 2 long.
  std::string s = "\"";
  while (s.size() < n) s += (s.size() % 7 == 0) ? "\\\"" : "x";
  return s + "\"";
}

// Without the C++ escapes this is a quote, then any number of ordinary characters or backslash
// pairs, then a quote. The choice inside the repeat leaves one point to backtrack to for every
// round.
const char kQuotedPattern[] = "\"(?:[^\"\\\\]|\\\\.)*\"";

struct LongCase {
  const char* name;
  const char* pattern;
  std::string text;
};

class PRegexLong : public ::testing::TestWithParam<LongCase> {};

// Every case matches the whole text, on the main stack and on a host's
// small one alike.
void ExpectWholeMatch(const LongCase& c) {
  const CuPRegex re(c.pattern, 0);
  const Pairs m = re.match(c.text, 0);
  // Stops the helper before m[0] is read from an empty result.
  ASSERT_FALSE(m.empty()) << c.text.size() << " characters";
  EXPECT_EQ(m[0], std::make_pair(0, static_cast<int>(c.text.size())));
  EXPECT_EQ(re.gmatch(c.text), (Pairs{{0, static_cast<int>(c.text.size())}}));
}

TEST_P(PRegexLong, MatchesOnTheMainStack) { ExpectWholeMatch(GetParam()); }

TEST_P(PRegexLong, MatchesOnASmallStack) {
  // The lambda needs no capture, since GetParam is a static function of the suite.
  ASSERT_TRUE(test_support::RunOnStack(test_support::kSmallStack, [] { ExpectWholeMatch(GetParam()); }));
}

// The lengths run up to 100000 characters and all of them must match. The same alternation over
// 1000000 is the case that is expected to run out of room further down.
INSTANTIATE_TEST_SUITE_P(
    Cases, PRegexLong,
    ::testing::Values(LongCase{"alternation_2500", "(a|b)*c", Alternating(2500)},
                      LongCase{"alternation_8000", "(a|b)*c", Alternating(8000)},
                      LongCase{"alternation_100000", "(a|b)*c", Alternating(100000)},
                      LongCase{"quoted_1000", kQuotedPattern, Quoted(1000)},
                      LongCase{"quoted_8000", kQuotedPattern, Quoted(8000)},
                      LongCase{"quoted_100000", kQuotedPattern, Quoted(100000)}),
    [](const auto& info) { return std::string(info.param.name); });

// Past the matcher's room the match is a PCRE error (no match to the public
// forms), on any stack, never a crash.
void ExpectRunsOut(const char* pattern, unsigned options, const std::string& text) {
  const CuPRegex re(pattern, options);
  Pairs out;
  // The result must be kError and not kNoMatch: the text does contain a match, and the matcher
  // gave up before finding it.
  EXPECT_EQ(cu::detail::RegexAccess::Match(re, text.c_str(), text.size(), 0, &out), cu::detail::RegexResult::kError);
  EXPECT_TRUE(re.match(text, 0).empty());
}

TEST(PRegex, TooLongForTheMatcherIsAnErrorOnEveryStack) {
  const std::string text = Alternating(1000000);
  ExpectRunsOut("(a|b)*c", 0, text);
  // The same pattern and text again on the small stack, where the outcome must be the same error.
  ASSERT_TRUE(test_support::RunOnStack(test_support::kSmallStack, [&] { ExpectRunsOut("(a|b)*c", 0, text); }));
}

// Patterns the JIT compiler leaves to the interpreter (a callout before an
// assertion condition; \C in UTF-8 mode) still match what the stack allows
// and stop with an error before they overflow it.
struct InterpretedCase {
  const char* name;
  const char* pattern;
  unsigned options;
};

class PRegexInterpreted : public ::testing::TestWithParam<InterpretedCase> {};

void ExpectInterpreted(const InterpretedCase& c) {
  const CuPRegex re(c.pattern, c.options);
  const std::string shortText = Alternating(100);
  // A short text must still match in full. at(0) throws on an empty result, so a missing match
  // fails the test instead of reading past the end.
  EXPECT_EQ(re.match(shortText, 0).at(0), std::make_pair(0, static_cast<int>(shortText.size())));
  ExpectRunsOut(c.pattern, c.options, Alternating(1000000));
}

TEST_P(PRegexInterpreted, StopsBeforeTheMainStackEnds) { ExpectInterpreted(GetParam()); }

TEST_P(PRegexInterpreted, StopsBeforeASmallStackEnds) {
  ASSERT_TRUE(test_support::RunOnStack(test_support::kSmallStack, [] { ExpectInterpreted(GetParam()); }));
  const InterpretedCase& c = GetParam();
  // On a stack of 128 KiB (131072 bytes) only the controlled error is checked, not the short
  // match.
  ASSERT_TRUE(test_support::RunOnStack(128u << 10, [&] { ExpectRunsOut(c.pattern, c.options, Alternating(1000000)); }));
}

// Both patterns accept what (a|b)*c accepts on these texts. The first takes a where an a follows
// and b otherwise. In the second \C takes any byte, the final c too, and then gives it back.
INSTANTIATE_TEST_SUITE_P(Cases, PRegexInterpreted,
                         ::testing::Values(InterpretedCase{"callout_condition", "(?:(?(?C1)(?=a)a|b))*c", 0},
                                           InterpretedCase{"single_unit_utf8", "(?:\\C|b)*c", PCRE_UTF8}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PRegex, ThreadsMatchLongTextsAtOnce) {
  // Each thread needs megabytes of matcher room at the same time.
  const CuPRegex re(kQuotedPattern, 0);
  const std::string text = Quoted(100000);
  // The threads only count successes in this atomic, and the one check on the total is made after
  // they have joined: 6 threads times 5 rounds are 30.
  std::atomic<int> whole{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    // The lambda refers to locals of the test, so every thread has to be joined before the test
    // returns.
    threads.emplace_back([&] {
      for (int i = 0; i < 5; ++i) {
        const Pairs m = re.match(text, 0);
        if (!m.empty() && m[0] == std::make_pair(0, static_cast<int>(text.size()))) ++whole;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(whole.load(), 30);
}

// The process's virtual size in KiB from Linux's /proc, or -1 if the file cannot be opened or has
// no such line.
long VirtualKiB() {
  FILE* f = fopen("/proc/self/status", "r");
  if (f == nullptr) return -1;
  char line[256];
  long kib = -1;
  while (fgets(line, sizeof line, f) != nullptr) {
    // sscanf returns 1 only on the VmSize line; every other line fails at the literal text.
    if (sscanf(line, "VmSize: %ld kB", &kib) == 1) break;
  }
  fclose(f);
  return kib;
}

TEST(PRegex, AThreadsMatcherRoomGoesWithTheThread) {
  const CuPRegex re(kQuotedPattern, 0);
  const std::string text = Quoted(50000);
  auto once = [&] { EXPECT_FALSE(re.match(text, 0).empty()); };
  std::thread(once).join();  // the first thread's stack stays cached by the C library
  const long before = VirtualKiB();
  // Each thread is joined before the next starts, so growth can come only from what finished
  // threads left behind.
  for (int i = 0; i < 40; ++i) std::thread(once).join();
  const long after = VirtualKiB();
  ASSERT_GT(before, 0);
  // Forty kept blocks of matcher room would be hundreds of MiB.
  EXPECT_LT(after - before, 64L << 10);
}

TEST(PRegex, TwoThreadsMatchWithOneObject) {
  const CuPRegex re("(\\d+)-(\\d+)", 0);
  std::string text;
  // Builds "0-0 1-7 2-14 " and so on, one match for each number.
  for (int i = 0; i < 2000; ++i) text += std::to_string(i) + "-" + std::to_string(i * 7) + " ";
  const Pairs expected = re.gmatch(text);
  ASSERT_EQ(expected.size(), 2000u);
  bool same[2] = {false, false};
  // Each thread writes its own element, so only the pattern and the constant inputs are shared.
  // The single match has three pairs: the whole and two groups.
  std::thread a([&] { same[0] = re.gmatch(text) == expected && re.match(text, 10).size() == 3; });
  std::thread b([&] { same[1] = re.gmatch(text) == expected && re.match(text, 10).size() == 3; });
  a.join();
  b.join();
  EXPECT_TRUE(same[0]);
  EXPECT_TRUE(same[1]);
}

// Peers: the same one-line texts through pcregrep -o (every whole match on
// its own line) and through Python's re (finditer spans, and the groups of a
// search); patterns chosen where the three agree (no empty matches).
struct PeerCase {
  const char* name;
  const char* pattern;
  std::string text;
};

class PRegexPeers : public ::testing::TestWithParam<PeerCase> {};

TEST_P(PRegexPeers, GlobalMatchAgreesWithPcregrep) {
  const PeerCase& c = GetParam();
  const test_support::ProgramResult r = test_support::RunProgram({"/usr/bin/pcregrep", "-o", "-e", c.pattern}, c.text + "\n");
  CuPRegex re(c.pattern, 0);
  std::string ours;
  for (const std::string& piece : CuPRegex::substr(c.text, re.gmatch(c.text))) ours += piece + "\n";
  // pcregrep exits with 1 when no line matched, so its status must agree with whether we found
  // anything.
  EXPECT_EQ(r.status, ours.empty() ? 1 : 0);
  EXPECT_EQ(ours, r.out);
}

// Bytes travel to Python as hex digits, so spaces and bytes that are not UTF-8 arrive unchanged.
// The unsigned loop variable matters: a negative char shifted right would index before the digits.
std::string Hex(const std::string& s) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Writes the pairs exactly as the Python script does, each with a leading space, so the outputs
// can be compared as text.
std::string PairsText(const Pairs& m) {
  std::string out;
  for (const auto& p : m) out += " " + std::to_string(p.first) + "," + std::to_string(p.second);
  return out;
}

TEST_P(PRegexPeers, SpansAgreeWithPythonRe) {
  const PeerCase& c = GetParam();
  // The script splits its input at white space, so neither pattern nor text may be empty. It
  // prints the spans of all matches, then one line for each start offset from 0 to the length,
  // with the groups found from there. Trailing groups that took no part are dropped, because match
  // returns pairs only up to the last group that did; unused groups before it stay as -1,-1.
  const char* script =
      "import re,sys\n"
      "p,t=[bytes.fromhex(x) for x in sys.stdin.read().split()]\n"
      "r=re.compile(p)\n"
      "print(''.join(' %d,%d'%m.span() for m in r.finditer(t)))\n"
      "for start in range(0,len(t)+1):\n"
      "  m=r.search(t,start)\n"
      "  g=[m.span(k) for k in range(r.groups+1)] if m else []\n"
      "  while g and g[-1]==(-1,-1): g.pop()\n"
      "  print(''.join(' %d,%d'%x for x in g))\n";
  const test_support::ProgramResult r = test_support::RunPython(script, Hex(c.pattern) + " " + Hex(c.text));
  ASSERT_EQ(r.status, 0);
  CuPRegex re(c.pattern, 0);
  std::string ours = PairsText(re.gmatch(c.text)) + "\n";
  // The offset equal to the length is included, as in the script, so a text of n characters gives
  // n + 2 lines in total.
  for (unsigned start = 0; start <= c.text.size(); ++start) ours += PairsText(re.match(c.text, start)) + "\n";
  EXPECT_EQ(ours, r.out);
}

// Rows where a subtle rule decides: "<.+?>" needs at least one character between the brackets, so
// the final "<>" is no match. In "xz" the optional group is unused while the one after it is set,
// which keeps a -1,-1 in the middle. The anchors row checks that ^ still means the start of the
// text when the search begins at a later offset.
INSTANTIATE_TEST_SUITE_P(
    Cases, PRegexPeers,
    ::testing::Values(PeerCase{"literal", "b", "abcbb"}, PeerCase{"digits", "[0-9]+", "a12b345c6"},
                      PeerCase{"words", "\\w+", "one, two;three  four"},
                      PeerCase{"groups", "(a)|(b)", "cabbac"},
                      PeerCase{"optional_group", "x(y)?(z)", "xz xyz"},
                      PeerCase{"caseless_inline", "(?i)ab", "AbaBxab"},
                      PeerCase{"alternation", "cat|category|dog", "category dogcat"},
                      PeerCase{"lazy", "<.+?>", "<a><bb>c<>"},
                      PeerCase{"backreference", "(\\w)\\1", "aabbcxdd"},
                      PeerCase{"lookahead", "\\d(?=px)", "1px 2em 3px"},
                      PeerCase{"lookbehind", "(?<=\\$)\\d+", "$12 and 34 and $5"},
                      PeerCase{"anchors", "^a|b$", "abab"},
                      PeerCase{"high_bytes", "\xE9+", std::string("caf\xE9\xE9 \xE9t\xE9")},
                      PeerCase{"ftp_listing", "^([-dl])([-rwxsStT]{9})\\s+(\\d+)\\s+(\\S+)",
                               "-rw-r--r--   1 owner  group  1024 Jan  1 12:00 notes.txt"},
                      PeerCase{"no_match", "zz", "abc"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
