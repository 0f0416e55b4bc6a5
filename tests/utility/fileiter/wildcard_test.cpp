// The wildcard match of the file iterators, by table and against Python's
// re.fullmatch with '*' as "(?=.).*" and '?' as ".", which is the same rule.
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run_program.h"
#include "util_streams.h"

namespace {

struct WildCase {
  const wchar_t* pattern;
  const wchar_t* name;
  bool match;
};

// A star needs a character left at its position but may then consume none of it. So a* refuses
// "a", while a*c takes "ac" because the c is still ahead, and ** takes "a" because both stars look
// at the same letter. Case counts, and a leading dot is nothing special.
TEST(Wildcard, Table) {
  const WildCase cases[] = {
      {L"a?c", L"abc", true},   {L"a?c", L"ac", false},   {L"a*c", L"ac", true},
      {L"a*c", L"abbc", true},  {L"a*", L"a", false},     {L"a*", L"ab", true},
      {L"*", L"x", true},       {L"*", L".hidden", true}, {L"*", L"", false},
      {L"", L"", true},         {L"", L"a", false},       {L"*.txt", L"a.txt", true},
      {L"*.txt", L".txt", true}, {L"*.txt", L"a.TXT", false}, {L"**", L"a", true},
      {L"**", L"ab", true},     {L"*b", L"b", true},   {L"*b", L"ab", true},     {L"a*b*", L"abx", true},
      {L"?", L"\u00e9", true},  {L"\u00e9*", L"\u00e9t\u00e9", true},
  };
  for (const WildCase& c : cases) {
    EXPECT_EQ(kf::iswild(c.pattern, c.name), c.match) << "pattern '" << testing::PrintToString(std::wstring(c.pattern))
                                                      << "' name " << testing::PrintToString(std::wstring(c.name));
  }
}

TEST(Wildcard, ManyStarsDoNotBacktrackExponentially) {
  // The missing b makes the first match fail only after every way to place the stars is ruled out.
  // No time limit is checked; exponential backtracking would show as a test that does not finish.
  const std::wstring name(20000, L'a');
  EXPECT_FALSE(kf::iswild(L"*a*a*a*a*a*a*a*a*a*a*b", name.c_str()));
  EXPECT_TRUE(kf::iswild(L"*a*a*a*a*a*a*a*a*a*a*a", name.c_str()));
}

TEST(Wildcard, AgreesWithTheRegularExpressionModel) {
  // The fixed seed gives the same cases on each run. Both strings are 0 to 6 characters long, so
  // empty ones occur too.
  std::mt19937 rng(12);
  const wchar_t patternChars[] = L"ab*?";
  const wchar_t nameChars[] = L"ab.";
  std::vector<std::pair<std::wstring, std::wstring>> cases;
  std::string input;
  for (int i = 0; i < 3000; ++i) {
    std::wstring p, n;
    for (int k = static_cast<int>(rng() % 7); k > 0; --k) p += patternChars[rng() % 4];
    for (int k = static_cast<int>(rng() % 7); k > 0; --k) n += nameChars[rng() % 3];
    cases.emplace_back(p, n);
    // Neither alphabet contains a tab or newline, so these can separate the fields, and all
    // characters are ASCII, so narrowing loses nothing.
    input += std::string(p.begin(), p.end()) + "\t" + std::string(n.begin(), n.end()) + "\n";
  }
  // The input ends in a newline, so the split leaves one empty piece at the end, which [:-1]
  // drops.
  const char* script =
      "import re, sys\n"
      "for line in sys.stdin.read().split('\\n')[:-1]:\n"
      "    p, n = line.split('\\t')\n"
      "    rx = ''.join('(?=.).*' if c == '*' else '.' if c == '?' else re.escape(c) for c in p)\n"
      "    sys.stdout.write('1' if re.fullmatch(rx, n, re.S) else '0')\n";
  const test_support::ProgramResult r = test_support::RunPython(script, input);
  ASSERT_EQ(r.status, 0);
  // The script writes one digit per case without separators. The lengths must agree before r.out
  // is indexed by case number.
  ASSERT_EQ(r.out.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(kf::iswild(cases[i].first.c_str(), cases[i].second.c_str()), r.out[i] == '1')
        << testing::PrintToString(cases[i].first) << " vs " << testing::PrintToString(cases[i].second);
  }
}

}  // namespace
