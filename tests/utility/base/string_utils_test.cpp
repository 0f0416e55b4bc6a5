// The string utilities: case mapping, prefix and suffix tests, joining, and
// splitting at pattern matches, the last checked against Python's re.split
// on patterns where the two agree (no groups, no empty matches).

#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "case_name.h"
#include "cu.h"
#include "run_program.h"
#include "temp_dir.h"

namespace {

using test_support::operator<<;

// Goes through c_str(), so text behind an embedded NUL would be lost. The converted block is
// copied and then freed here.
std::string Utf8(const std::wstring& w) {
  char* s = CuStrDupUTF8(w.c_str());
  std::string out(s);
  CuFree(s);
  return out;
}

// ---- case mapping --------------------------------------------------------

TEST(CaseMapping, EightBitFormsMapAsciiOnly) {
  // The mapping is done in place and the argument is returned. The three bytes above 0x7F stay the
  // same in both directions.
  char s[] = "MiXeD 123 \xC9\xE9\xFF";
  EXPECT_EQ(CuStrToLower(s), s);
  EXPECT_STREQ(s, "mixed 123 \xC9\xE9\xFF");
  EXPECT_STREQ(CuStrToUpper(s), "MIXED 123 \xC9\xE9\xFF");
}

TEST(CaseMapping, WideFormsMapEveryLetterAsWcsicmpCompares) {
  wchar_t s[] = L"Stra\u00dfe \u00c9t\u00e9 \u0391\u03b2";
  // Taken before the in-place mapping, so that wcsicmp can compare the result with the text as it
  // was.
  std::wstring original = s;
  CuStrToUpper(s);
  EXPECT_EQ(std::wstring(s), L"STRA\u00dfE \u00c9T\u00c9 \u0391\u0392");
  EXPECT_EQ(wcsicmp(s, original.c_str()), 0);
  CuStrToLower(s);
  EXPECT_EQ(std::wstring(s), L"stra\u00dfe \u00e9t\u00e9 \u03b1\u03b2");
}

TEST(CaseMapping, StringObjectsStopAtAnEmbeddedNul) {
  std::string narrow("ab\0CD", 5);
  // The object keeps its length of 5 and its NUL in the middle, so the expected values need an
  // explicit length too.
  EXPECT_EQ(CuStringToUpper(narrow), std::string("AB\0CD", 5));
  std::wstring wide(L"AB\0cd", 5);
  EXPECT_EQ(CuStringToLower(wide), std::wstring(L"ab\0cd", 5));
  std::string empty;
  EXPECT_EQ(CuStringToLower(empty), "");
}

// ---- prefix and suffix ---------------------------------------------------

struct AffixCase {
  const char* name;
  const char* pattern;
  const char* text;
  int startsWith, startsWithI, endsWith, endsWithI;
};

class Affixes : public ::testing::TestWithParam<AffixCase> {};

// The pattern comes before the text in these calls. The 8-bit and the wide form must give the same
// four answers for a row.
TEST_P(Affixes, BothWidthsAgree) {
  const AffixCase& c = GetParam();
  const std::wstring wp = test_support::Wide(c.pattern), wt = test_support::Wide(c.text);
  EXPECT_EQ(CuStrStartsWith(c.pattern, c.text), c.startsWith);
  EXPECT_EQ(CuStrStartsWith(wp.c_str(), wt.c_str()), c.startsWith);
  EXPECT_EQ(CuStrStartsWithI(c.pattern, c.text), c.startsWithI);
  EXPECT_EQ(CuStrStartsWithI(wp.c_str(), wt.c_str()), c.startsWithI);
  EXPECT_EQ(CuStrEndsWith(c.pattern, c.text), c.endsWith);
  EXPECT_EQ(CuStrEndsWith(wp.c_str(), wt.c_str()), c.endsWith);
  EXPECT_EQ(CuStrEndsWithI(c.pattern, c.text), c.endsWithI);
  EXPECT_EQ(CuStrEndsWithI(wp.c_str(), wt.c_str()), c.endsWithI);
}

// The empty pattern is the uneven case: it ends "abc" but does not start it, and it starts a text
// only when that is empty as well. In suffix_ignoring_case, TXT differs from txt in case, so
// endsWithI alone answers 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, Affixes,
    ::testing::Values(AffixCase{"suffix_ignoring_case", "TXT", "file.txt", 0, 0, 0, 1},
                      AffixCase{"longer_than_text", "abcd", "abc", 0, 0, 0, 0},
                      AffixCase{"exact_prefix", "ab", "abc", 1, 1, 0, 0},
                      AffixCase{"prefix_ignoring_case", "AB", "abc", 0, 1, 0, 0},
                      AffixCase{"whole_text", "abc", "abc", 1, 1, 1, 1},
                      AffixCase{"empty_pattern", "", "abc", 0, 0, 1, 1},
                      AffixCase{"both_empty", "", "", 1, 1, 1, 1}),
    [](const ::testing::TestParamInfo<AffixCase>& i) { return std::string(i.param.name); });

TEST(Affixes, WideCaseIgnoredBeyondAscii) {
  EXPECT_EQ(CuStrEndsWithI(L"\u00c9T\u00c9", L"\u00e9t\u00e9"), 1);
  EXPECT_EQ(CuStrStartsWithI(L"\u0391", L"\u03b1\u03b2"), 1);
}

// ---- join ----------------------------------------------------------------

TEST(Join, SeparatorGoesBetweenParts) {
  // The old contents must disappear: a join replaces its output, whereas CuStrSplit adds to it.
  std::wstring out = L"old";
  EXPECT_STREQ(CuStrJoin({L"a", L"b", L"c"}, L", ", out), L"a, b, c");
  // Three letters and two separators of two characters make 7.
  EXPECT_EQ(out.size(), 7u);
  CuStrJoin({L"a"}, L"--", out);
  EXPECT_EQ(out, L"a");
  CuStrJoin({}, L",", out);
  EXPECT_EQ(out, L"");
}

TEST(Join, IntoOneOfItsOwnParts) {
  std::vector<std::wstring> parts = {L"a", L"b", L"c"};
  EXPECT_STREQ(CuStrJoin(parts, L"-", parts[0]), L"a-b-c");
  EXPECT_EQ(parts[0], L"a-b-c");
  EXPECT_STREQ(CuStrJoin(parts, L"+", parts[2]), L"a-b-c+b+c");
}

// ---- split ---------------------------------------------------------------

struct SplitCase {
  const char* name;
  std::wstring text;
  std::wstring pattern;
  std::vector<std::wstring> pieces;
  // The size of the output vector after the call, or -1 on failure.
  long result;
};

class Split : public ::testing::TestWithParam<SplitCase> {};

TEST_P(Split, PiecesBetweenMatches) {
  const SplitCase& c = GetParam();
  std::vector<std::wstring> out;
  EXPECT_EQ(CuStrSplit(c.text.c_str(), c.pattern.c_str(), out), c.result);
  EXPECT_EQ(out, c.pieces);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Split,
    ::testing::Values(SplitCase{"empty_piece", L"a,b,,c", L",", {L"a", L"b", L"", L"c"}, 4},
                      SplitCase{"trailing_separator", L"a,", L",", {L"a", L""}, 2},
                      SplitCase{"empty_text", L"", L",", {L""}, 1},
                      SplitCase{"empty_match_at_start", L"abc", L"x*", {L"abc"}, 1},
                      SplitCase{"empty_match_later", L"abc", L"(?=c)", {L"ab", L"c"}, 2},
                      SplitCase{"bad_pattern", L"abc", L"(", {}, -1},
                      SplitCase{"non_ascii_pieces", L"caf\u00e9,\u20ac,\u4e01", L",", {L"caf\u00e9", L"\u20ac", L"\u4e01"},
                                3},
                      // A unit whose low byte is 0 ends the text the matcher
                      // sees; what follows stays one piece.
                      SplitCase{"low_byte_zero", L"a,\u4e00,b", L",", {L"a", L"\u4e00,b"}, 2},
                      SplitCase{"regex_separator", L"one  two\tthree", L"\\s+", {L"one", L"two", L"three"}, 3},
                      // Empty matches that end past the search start go on.
                      SplitCase{"kept_separator", L"a;b;c", L";\\K", {L"a;", L"b;", L"c"}, 3},
                      SplitCase{"from_each_search_start", L"a;b;c", L"\\G[^;]*;\\K", {L"a;", L"b;", L"c"}, 3},
                      SplitCase{"anchored_run", L",,a,b", L"\\G,", {L"", L"", L"a,b"}, 3}),
    [](const ::testing::TestParamInfo<SplitCase>& i) { return std::string(i.param.name); });

// The answer counts what was there before as well: 2 pieces, then 2 + 3 = 5.
TEST(Split, AppendsToWhatIsThere) {
  std::vector<std::wstring> out;
  EXPECT_EQ(CuStrSplit(L"a,b", L",", out), 2);
  EXPECT_EQ(CuStrSplit(L"c,d,e", L",", out), 5);
  EXPECT_EQ(out, (std::vector<std::wstring>{L"a", L"b", L"c", L"d", L"e"}));
}

TEST(Split, AtSeparatorsThatAreLongQuotedStrings) {
  // A quoted string backtracks once per character; its length is no limit.
  for (size_t n : {2500u, 8000u, 100000u}) {
    const std::wstring quoted = L"\"" + std::wstring(n, L'x') + L"\\\"\"";
    const std::wstring text = L"one" + quoted + L"two" + quoted + L"three";
    std::vector<std::wstring> out;
    EXPECT_EQ(CuStrSplit(text.c_str(), L"\"(?:[^\"\\\\]|\\\\.)*\"", out), 3) << n;
    EXPECT_EQ(out, (std::vector<std::wstring>{L"one", L"two", L"three"})) << n;
  }
}

TEST(Split, PcreErrorFailsTheSplit) {
  // Nested backtracking past the matcher's room: a failure, not a text
  // without separators.
  std::wstring text(1000000, L'a');
  std::vector<std::wstring> out;
  EXPECT_EQ(CuStrSplit(text.c_str(), L"(a|b)*c", out), -1);
  // Pieces cut before the failing search stay.
  const std::wstring mixed = L"x,y," + text;
  EXPECT_EQ(CuStrSplit(mixed.c_str(), L",|(a|b)*c", out), -1);
  EXPECT_EQ(out, (std::vector<std::wstring>{L"x", L"y"}));
}

struct PeerCase {
  const char* name;
  std::wstring text;
  std::wstring pattern;
};

class SplitPeer : public ::testing::TestWithParam<PeerCase> {};

// Pattern and text travel to Python as UTF-8 with one NUL between them. The script unpacks exactly
// two parts, so neither may contain a NUL. The pieces come back joined by NULs, and ours are
// joined the same way before the comparison.
TEST_P(SplitPeer, AgreesWithPythonReSplit) {
  const PeerCase& c = GetParam();
  auto py = test_support::RunPython(
      "import sys,re; p,s=sys.stdin.buffer.read().decode('utf-8').split('\\0'); "
      "sys.stdout.buffer.write('\\0'.join(re.split(p, s)).encode('utf-8'))",
      Utf8(c.pattern) + '\0' + Utf8(c.text));
  ASSERT_EQ(py.status, 0);
  std::vector<std::wstring> out;
  // Stops on -1 as well as on an empty result, so the comparison below has pieces to work with.
  ASSERT_GT(CuStrSplit(c.text.c_str(), c.pattern.c_str(), out), 0);
  std::string joined;
  // The NUL goes in front of each piece but the first, so empty pieces still count: a, nothing, b
  // gives two NULs in a row.
  for (size_t i = 0; i < out.size(); ++i) joined += (i ? std::string(1, '\0') : std::string()) + Utf8(out[i]);
  EXPECT_TRUE(joined == py.out) << joined;
}

// Starts "0;;919;838;757;;". When i is a multiple of 3 the separator is doubled, which gives an
// empty piece; that happens 667 times. The text ends with a separator, so its 2,667 separators
// make 2,668 pieces, the last one empty.
std::wstring ManySeparators() {
  std::wstring s;
  for (int i = 0; i < 2000; ++i) s += std::to_wstring(i * 7919 % 1000) + (i % 3 ? L";" : L";;");
  return s;
}

// In "spaces" the separators at both ends give an empty first and last piece. In "alternation",
// "-=" is neither "--" nor "==", so "z-=w" stays in one piece.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitPeer,
    ::testing::Values(PeerCase{"commas", L"a,b,,c,", L","}, PeerCase{"spaces", L"  lead and  trail  ", L" +"},
                      PeerCase{"alternation", L"x--y==z-=w", L"--|=="},
                      PeerCase{"class", L"k1=v1&k2=v2;k3", L"[&;=]"},
                      PeerCase{"latin1_text", L"d\u00e9j\u00e0|vu|\u00fc", L"\\|"},
                      PeerCase{"many", ManySeparators(), L";"}),
    [](const ::testing::TestParamInfo<PeerCase>& i) { return std::string(i.param.name); });

}  // namespace
