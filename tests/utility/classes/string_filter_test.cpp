// Util::StringFilter: the rule table, refusals from the backtracking limit,
// and agreement with the same rules applied through Python's re.search.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "case_name.h"
#include "cu.h"
#include "run_program.h"
#include "temp_dir.h"
#include "util.h"

namespace {

using test_support::operator<<;

// Builds Util::StringFilter objects from comma-separated rule lists and checks whether Match
// accepts or refuses given texts. A table of cases shows how the starting answer and the later
// rules combine, and separate tests cover expressions that do not compile, searches stopped by the
// backtracking limit, and clear(). The last test sends the same rules and texts to a Python script
// and compares the two sides text by text. One filter may judge several texts in a row there, so
// Match must not carry anything over from one text to the next.
struct FilterCase {
  const char* name;
  const wchar_t* rules;
  const wchar_t* text;
  bool passes;
};

class Filter : public ::testing::TestWithParam<FilterCase> {};

TEST_P(Filter, Decides) {
  const FilterCase& c = GetParam();
  Util::StringFilter f(c.rules);
  EXPECT_EQ(f.Match(c.text), c.passes);
}

// Rules apply in order and a later match overrides an earlier answer: with "-foo,+bar", foobar is
// refused by the first rule and accepted again by the second. Without a bare "+" the answer starts
// at refuse, which is why "-foo" alone refuses even bar. A bare sign sets the start and drops the
// rules before it, so "a,-" no longer accepts a. The empty item after the comma in "a," is an
// expression that matches every text.
INSTANTIATE_TEST_SUITE_P(
    Cases, Filter,
    ::testing::Values(FilterCase{"null_rules", nullptr, L"anything", true},
                      FilterCase{"empty_rules", L"", L"anything", true},
                      FilterCase{"include_matches", L"foo", L"xfooy", true},
                      FilterCase{"include_misses", L"foo", L"bar", false},
                      FilterCase{"exclude_only_rejects", L"-foo", L"bar", false},
                      FilterCase{"accept_then_exclude_other", L"+,-foo", L"bar", true},
                      FilterCase{"accept_then_exclude_it", L"+,-foo", L"foo", false},
                      FilterCase{"later_include_wins", L"-foo,+bar", L"foobar", true},
                      FilterCase{"later_exclude_wins", L"+bar,-foo", L"foobar", false},
                      FilterCase{"minus_drops_rules", L"a,-", L"a", false},
                      FilterCase{"trailing_comma_includes_all", L"a,", L"zzz", true},
                      FilterCase{"anchored", L"^a$", L"ab", false},
                      FilterCase{"case_matters", L"foo", L"FOO", false},
                      FilterCase{"case_by_expression", L"(?i)foo", L"FOO", true},
                      FilterCase{"plus_rule", L"+b.r", L"bar", true}),
    [](const ::testing::TestParamInfo<FilterCase>& i) { return std::string(i.param.name); });

TEST(Filter, RuleThatDoesNotCompileThrows) {
  // The first item compiles, so the exception has to come from "[", a character class that is
  // never closed.
  EXPECT_THROW(Util::StringFilter f(L"ok,["), CuPRegex::exception);
  // A rule before the bad one was compiled already: the leak checker of the
  // sanitizer build sees that it is freed.
  EXPECT_THROW(Util::StringFilter f(L"a,b,+(,c"), CuPRegex::exception);
}

TEST(Filter, ExcludeRuleHittingTheBacktrackingLimitRefuses) {
  const std::wstring text(1000000, L'a');
  Util::StringFilter f(L"+,-(a|b)*c");
  EXPECT_FALSE(f.Match(text.c_str()));
  EXPECT_TRUE(f.Match(L"short"));
}

TEST(Filter, IncludeRuleHittingTheBacktrackingLimitDoesNotAccept) {
  const std::wstring text(1000000, L'a');
  Util::StringFilter f(L"(a|b)*c");
  EXPECT_FALSE(f.Match(text.c_str()));
}

TEST(Filter, IncludeRuleMatchesALongQuotedString) {
  Util::StringFilter f(L"^\"(?:[^\"\\\\]|\\\\.)*\"$");
  for (size_t n : {2500u, 8000u, 100000u}) {
    const std::wstring text = L"\"" + std::wstring(n, L'x') + L"\\\"\"";
    EXPECT_TRUE(f.Match(text.c_str())) << n;
  }
  EXPECT_FALSE(f.Match(L"\"open"));
}

struct NullCase {
  const char* name;
  const wchar_t* rules;
  bool passes;
};

class FilterNull : public ::testing::TestWithParam<NullCase> {};

// A null text is the empty text, as it is to the regular expressions.
TEST_P(FilterNull, IsTheEmptyText) {
  Util::StringFilter f(GetParam().rules);
  EXPECT_EQ(f.Match(nullptr), GetParam().passes);
  EXPECT_EQ(f.Match(L""), GetParam().passes);
}

INSTANTIATE_TEST_SUITE_P(Cases, FilterNull,
                         ::testing::Values(NullCase{"no_rules", L"", true}, NullCase{"include_misses", L"x", false},
                                           NullCase{"include_empty", L"^$", true},
                                           NullCase{"trailing_comma", L"a,", true},
                                           NullCase{"exclude_other", L"+,-x", true},
                                           NullCase{"exclude_empty", L"+,-^$", false}),
                         [](const ::testing::TestParamInfo<NullCase>& i) { return std::string(i.param.name); });

TEST(Filter, ClearKeepsTheDefault) {
  Util::StringFilter f(L"-x");
  f.clear();
  EXPECT_FALSE(f.Match(L"y"));
  // This filter tells more than the first: x was refused by -x before clear(), and is accepted
  // once nothing but the + start is left.
  Util::StringFilter g(L"+,-x");
  g.clear();
  EXPECT_TRUE(g.Match(L"x"));
}

// The filter rules written out with Python's re, for rule lists whose
// expressions mean the same in both (ASCII, no escapes that differ).
const char kPythonFilter[] = R"(
import re, sys
lines = sys.stdin.read().split('\n')
given, texts = lines[0], lines[1:]
reject, rules = 1, []
for item in given.split(','):
    if item in ('+', '-'):
        reject, rules = (1 if item == '-' else 0), []
    elif item.startswith('-'):
        rules.append((re.compile(item[1:]), 0))
    elif item.startswith('+'):
        rules.append((re.compile(item[1:]), 1))
    else:
        rules.append((re.compile(item), 1))
out = []
for t in texts:
    r = reject == 0
    for rx, inc in rules:
        m = rx.search(t) is not None
        r = (r or m) if inc else (r and not m)
    out.append('1' if r else '0')
sys.stdout.write(''.join(out))
)";

TEST(Filter, AgreesWithPythonRe) {
  // These lists depend on rule order. In the second, x.keep.a is dropped by \.a$ and taken back by
  // \.keep\.a$, while lib.a stays out. In the third, 900 gets in by its three digits and is
  // dropped again by ^9.
  const std::vector<std::string> ruleLists = {
      "\\.txt$,-^tmp", "+,-\\.o$,-\\.a$,\\.keep\\.a$", "-,[0-9]{3},-^9", "+,-^\\.,-~$,+^\\.profile$",
      "a|b,-ab,+abc"};
  // The empty text makes the input end in a newline. The script's split keeps the empty piece
  // after it, so 14 texts give 14 answers.
  const std::vector<std::string> texts = {"notes.txt", "tmp.txt", "main.o", "lib.a", "x.keep.a", "123",
                                          "900",       ".hidden", "file~",  ".profile", "ab", "abc", "b", ""};
  for (const std::string& rules : ruleLists) {
    std::string input = rules;
    for (const std::string& t : texts) input += "\n" + t;
    auto py = test_support::RunPython(kPythonFilter, input);
    ASSERT_EQ(py.status, 0);
    // The loop below indexes py.out by text, so a length mismatch has to stop the test here.
    ASSERT_EQ(py.out.size(), texts.size());
    Util::StringFilter f(test_support::Wide(rules).c_str());
    for (size_t i = 0; i < texts.size(); ++i) {
      EXPECT_EQ(f.Match(test_support::Wide(texts[i]).c_str()), py.out[i] == '1') << rules << " on " << texts[i];
    }
  }
}

}  // namespace
