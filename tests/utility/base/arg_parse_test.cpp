// Parsing with the format-string argument parser: argument vectors against
// the four-form description (a sized flag, a setting flag, a positional file
// and a catch-all handler), groups, abbreviations, sublists, conversions, and
// argument lines read from a pipe.

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cu.h"
#include "small_stack.h"

namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStderr;
using ::testing::internal::GetCapturedStdout;

// An argument vector with "prog" as argument zero; the texts stay alive with it.
class Argv {
 public:
  // The pointers are taken only after all texts are in place. A growing vector moves its strings,
  // and short texts are stored inside the string object, so earlier pointers would dangle. For the
  // same reason a copied Argv would still point into its source.
  Argv(std::initializer_list<const wchar_t*> args) {
    texts_.emplace_back(L"prog");
    for (const wchar_t* a : args) texts_.emplace_back(a);
    for (std::wstring& t : texts_) ptrs_.push_back(&t[0]);
    original_ = ptrs_;
  }
  int argc() const { return static_cast<int>(texts_.size()); }
  // No null pointer follows the last argument, unlike in the argv of main, so a reader must go by
  // argc().
  wchar_t** argv() { return ptrs_.data(); }
  // Compares the pointers, which shows reordered or removed arguments; the characters themselves
  // are not compared.
  bool Untouched() const { return ptrs_ == original_; }

 private:
  std::vector<std::wstring> texts_;
  std::vector<wchar_t*> ptrs_;
  std::vector<wchar_t*> original_;
};

// One entry for each call of Record, in call order, with the texts copied so that they can be
// checked after the parse. It is global because the handler gets no context; SetUp empties it.
std::vector<std::vector<std::wstring>> gCalls;
int Record(int count, wchar_t** args) {
  gCalls.emplace_back(args, args + count);
  return 0;
}

int gUsageCalls = 0;
void CountUsage() { ++gUsageCalls; }

class ArgParse : public ::testing::Test {
 protected:
  void SetUp() override {
    gCalls.clear();
    // Each test starts from this list: a flag that needs two values, a flag that stores 1, one
    // required positional, and a handler for the values left over. An assertion failing here keeps
    // the test body from running.
    forms_ = CuArgParse2Init(0, L"-size %d %d:width:height", &w_, &h_, L"set size",
                             L"-v", kArgFlagMarker, &v_, L"verbose",
                             L"%S:file", &file_, L"input",
                             L"", kArgSubrMarker, Record, L"more", nullptr);
    ASSERT_NE(forms_, nullptr);
  }
  void TearDown() override {
    CuArgParse2Dispose(forms_);
    // %S stores an allocated copy that belongs to the test. A test that parses a second file name
    // must free the first copy itself, or only the last one is released here.
    CuFree(file_);
  }

  // Parses args against the description; messages land in err_ and out_.
  int Parse(std::initializer_list<const wchar_t*> args) {
    Argv a(args);
    // Both streams are captured because the expression evaluator reports on stdout and the parser
    // on stderr.
    CaptureStderr();
    CaptureStdout();
    // The result is 0 on success, -1 for a refused call or nesting, -2 for a value that does not
    // convert, -3 for missing values or a missing required argument, and -4 for an argument nobody
    // takes.
    const int r = CuArgParse2(a.argc(), a.argv(), forms_);
    out_ = GetCapturedStdout();
    err_ = GetCapturedStderr();
    EXPECT_TRUE(a.Untouched()) << "the caller's argv changed";
    return r;
  }

  arg_form* forms_ = nullptr;
  int w_ = 0, h_ = 0, v_ = 0;
  wchar_t* file_ = nullptr;
  std::string err_, out_;
};

TEST_F(ArgParse, FlagValuesAndPositional) {
  EXPECT_EQ(Parse({L"-size", L"3", L"4", L"name"}), 0);
  EXPECT_EQ(err_, "");
  EXPECT_EQ(w_, 3);
  EXPECT_EQ(h_, 4);
  ASSERT_NE(file_, nullptr);
  EXPECT_STREQ(file_, L"name");
}

TEST_F(ArgParse, CaseInsensitiveUniquePrefix) {
  // Of the two flags only -size starts with -si, so the short form is enough, whatever its case.
  EXPECT_EQ(Parse({L"-SI", L"3", L"4", L"name"}), 0);
  EXPECT_EQ(w_, 3);
  EXPECT_EQ(h_, 4);
}

TEST_F(ArgParse, FlagTokenEndsTheValues) {
  // Collection stops at -v with one value, and two are required. The count is checked before any
  // conversion, so w_ keeps its 0.
  EXPECT_EQ(Parse({L"-size", L"3", L"-v"}), -3);
  EXPECT_EQ(err_, "you can't give -size %d %d just 1 params\n");
  EXPECT_EQ(w_, 0);
}

TEST_F(ArgParse, ValueThatIsNoNumber) {
  // "name" does not look like a flag, so it is collected as the second value. Values are converted
  // and stored one after the other, so w_ already holds 3 when the second one fails.
  EXPECT_EQ(Parse({L"-size", L"3", L"name"}), -2);
  EXPECT_EQ(out_, "expr: bad numerical expression: [name]\n");
  EXPECT_EQ(err_, "bad -size param\n");
  EXPECT_EQ(w_, 3);
}

TEST_F(ArgParse, NegativeNumbersAndExpressionsAreValues) {
  // A leading dash does not make a flag of a token that starts a number or a bracketed expression;
  // otherwise both would end the collection as -v does.
  EXPECT_EQ(Parse({L"-size", L"-3", L"-(2*2)", L"name"}), 0);
  EXPECT_EQ(w_, -3);
  EXPECT_EQ(h_, -4);
}

TEST_F(ArgParse, GroupMarkersAreDroppedAndCounted) {
  EXPECT_EQ(Parse({L"-size", L"-{", L"3", L"4", L"-}", L"name"}), 0);
  EXPECT_EQ(w_, 3);
  EXPECT_EQ(h_, 4);
  EXPECT_STREQ(file_, L"name");
}

TEST_F(ArgParse, GroupTakesEverythingAndWarnsAboutTheSurplus) {
  // Inside a group -v is a plain value, so v_ stays 0 and the token is reported as surplus. The
  // parse still succeeds and goes on behind the closing marker with name.
  EXPECT_EQ(Parse({L"-size", L"-{", L"1", L"2", L"-v", L"-}", L"name"}), 0);
  EXPECT_EQ(err_, "warning: 1 unused arg to -size: -v \n");
  EXPECT_EQ(v_, 0);
  // The end of the arguments closes the group. The surplus 3 and 4 are not passed on to the
  // positional, and the file name of the first parse does not satisfy this one.
  EXPECT_EQ(Parse({L"-size", L"-{", L"1", L"2", L"3", L"4"}), -3);  // group left open at the end
  EXPECT_EQ(err_, "warning: 2 unused args to -size: 3 4 \nrequired arg file (input) not supplied\n");
}

// Collection counts examined tokens, so the spurious marker takes the place
// of the first value.
TEST_F(ArgParse, SpuriousCloseIsIgnoredButCounted) {
  EXPECT_EQ(Parse({L"-size", L"-}", L"3", L"4", L"name"}), -3);
  EXPECT_EQ(err_, "ignoring spurious -}\nyou can't give -size %d %d just 1 params\n");
  EXPECT_EQ(w_, 0);
  EXPECT_EQ(Parse({L"-size", L"-}", L"3", L"4"}), -3);
  // The place of the marker does not matter: 3 and -} are the two tokens examined, which leaves
  // one value.
  EXPECT_EQ(Parse({L"-size", L"3", L"-}", L"4", L"name"}), -3);
  EXPECT_EQ(Parse({L"-size", L"1", L"-}", L"-v", L"x"}), -3);
  EXPECT_EQ(err_, "ignoring spurious -}\nyou can't give -size %d %d just 1 params\n");
}

// The evaluator's reports of one value are bounded; a value with a usable
// start is still taken.
TEST_F(ArgParse, LongBadValueReportsAFewLines) {
  std::wstring value = L"1";
  // The value has 20001 characters. With a line for each of the 10000 bad pairs, each quoting the
  // whole value, the output would reach some 200 million characters; the checks below allow 11
  // lines with about one copy each.
  for (int i = 0; i < 10000; ++i) value += L"*+";
  EXPECT_EQ(Parse({L"-size", value.c_str(), L"4", L"name"}), 0);
  EXPECT_EQ(std::count(out_.begin(), out_.end(), '\n'), 11);
  EXPECT_LT(out_.size(), 11 * (value.size() + 40));
  EXPECT_EQ(w_, 0);
  EXPECT_EQ(h_, 4);
}

TEST_F(ArgParse, FlagGivenTwiceWarnsOnce) {
  // The repeated flag is a warning and not an error, and v_ is set to 1 rather than counted up.
  EXPECT_EQ(Parse({L"-v", L"-v", L"name"}), 0);
  EXPECT_EQ(err_, "warning: more than one -v flag in arglist\n");
  EXPECT_EQ(v_, 1);
}

TEST_F(ArgParse, UnknownAndAmbiguousFlags) {
  EXPECT_EQ(Parse({L"-x"}), -4);
  EXPECT_EQ(err_, "unrecognized arg: -x\n");
  // A lone dash is a prefix of both -size and -v, so it is ambiguous and not unknown.
  EXPECT_EQ(Parse({L"-"}), -4);
  EXPECT_EQ(err_, "ambiguous arg: -\n");
}

TEST_F(ArgParse, RequiredPositionalMissing) {
  EXPECT_EQ(Parse({L"-v"}), -3);
  EXPECT_EQ(err_, "required arg file (input) not supplied\n");
  // The missing file is noticed after the arguments were handled, so what -v stored stays.
  EXPECT_EQ(v_, 1);
}

TEST_F(ArgParse, CatchAllTakesWhatThePositionalsLeave) {
  EXPECT_EQ(Parse({L"a", L"b"}), 0);
  EXPECT_STREQ(file_, L"a");
  ASSERT_EQ(gCalls.size(), 1u);
  EXPECT_EQ(gCalls[0], std::vector<std::wstring>{L"b"});
  CuFree(file_);  // each parse stores a new copy
  file_ = nullptr;
  // Values that follow each other go to the handler in one call, and a flag ends such a run: b and
  // c arrive together, d separately after -v. Entry 0 of gCalls is still from the first parse.
  EXPECT_EQ(Parse({L"a", L"b", L"c", L"-v", L"d"}), 0);
  ASSERT_EQ(gCalls.size(), 3u);
  EXPECT_EQ(gCalls[1], (std::vector<std::wstring>{L"b", L"c"}));
  EXPECT_EQ(gCalls[2], std::vector<std::wstring>{L"d"});
}

TEST_F(ArgParse, ResetBeforeEachParse) {
  EXPECT_EQ(Parse({L"-v", L"x"}), 0);
  CuFree(file_);
  file_ = nullptr;
  // The second line has no -v, so the 1 from the first parse must have been cleared by the parser.
  EXPECT_EQ(Parse({L"y"}), 0);
  EXPECT_EQ(v_, 0);
  EXPECT_EQ(err_, "");
}

TEST(ArgParseLookup, LoneDashWithOneFlagOrNone) {
  int v = 0;
  wchar_t* f = nullptr;
  arg_form* one = CuArgParse2Init(0, L"-v", kArgFlagMarker, &v, L"verbose", nullptr);
  Argv a({L"-"});
  // With a single flag the dash is a unique prefix and selects it.
  EXPECT_EQ(CuArgParse2(a.argc(), a.argv(), one), 0);
  EXPECT_EQ(v, 1);
  CuArgParse2Dispose(one);

  arg_form* none = CuArgParse2Init(0, L"[%S]:file", &f, L"input", nullptr);
  CaptureStderr();
  // Without any flag to compare with, the dash prints the usage listing. A procedure given with
  // the usage marker is called in its place, as the next case counts.
  EXPECT_EQ(CuArgParse2(a.argc(), a.argv(), none), -4);
  EXPECT_EQ(GetCapturedStderr(), "  [file]                  input\n");
  CuArgParse2Dispose(none);

  arg_form* withUsage = CuArgParse2Init(0, kArgUsageMarker, CountUsage, L"[%S]", &f, L"x", nullptr);
  gUsageCalls = 0;
  EXPECT_EQ(CuArgParse2(a.argc(), a.argv(), withUsage), -4);
  EXPECT_EQ(gUsageCalls, 1);
  CuArgParse2Dispose(withUsage);
}

TEST(ArgParseLookup, ExactFlagBeatsPrefixes) {
  int a = 0, b = 0, c = 0;
  arg_form* two = CuArgParse2Init(0, L"-size", kArgFlagMarker, &a, L"", L"-sort", kArgFlagMarker, &b, L"",
                                  nullptr);
  Argv s({L"-s"});
  CaptureStderr();
  EXPECT_EQ(CuArgParse2(s.argc(), s.argv(), two), -4);
  EXPECT_EQ(GetCapturedStderr(), "ambiguous arg: -s\n");
  CuArgParse2Dispose(two);
  // -s is still a prefix of -size and -sort, but the flag spelled exactly so wins and the other
  // two stay 0.
  arg_form* three = CuArgParse2Init(0, L"-size", kArgFlagMarker, &a, L"", L"-sort", kArgFlagMarker, &b, L"",
                                    L"-s", kArgFlagMarker, &c, L"", nullptr);
  EXPECT_EQ(CuArgParse2(s.argc(), s.argv(), three), 0);
  EXPECT_EQ(a + b, 0);
  EXPECT_EQ(c, 1);
  CuArgParse2Dispose(three);
}

TEST(ArgParseValues, OptionalSecondValue) {
  int x = 0, y = 0;
  // The mask is 2 + 4 = 6, so one or two values pass and none is refused.
  arg_form* f = CuArgParse2Init(0, L"-size %d [%d]", &x, &y, L"size", nullptr);
  Argv one({L"-size", L"5"});
  EXPECT_EQ(CuArgParse2(one.argc(), one.argv(), f), 0);
  EXPECT_EQ(x, 5);
  Argv two({L"-size", L"6", L"7"});
  EXPECT_EQ(CuArgParse2(two.argc(), two.argv(), f), 0);
  EXPECT_EQ(x * 10 + y, 67);
  Argv none({L"-size"});
  CaptureStderr();
  EXPECT_EQ(CuArgParse2(none.argc(), none.argv(), f), -3);
  EXPECT_EQ(GetCapturedStderr(), "you can't give -size %d [%d] just 0 params\n");
  CuArgParse2Dispose(f);
}

TEST(ArgParseValues, EveryCodeStoresItsType) {
  int d = 0;
  long D = 0;
  float f = 0;
  double F = 0;
  // Eight elements more than the parser may use, to show a write past the permitted room.
  wchar_t s[kArgStringMax + 8];
  wchar_t* S = nullptr;
  unsigned x = 0;
  char c = 0;
  arg_form* forms = CuArgParse2Init(0, L"-n %d %D %f %F", &d, &D, &f, &F, L"numbers",
                                    L"-t %s %S %x %c", s, &S, &x, &c, L"texts", nullptr);
  ASSERT_NE(forms, nullptr);
  // 2^31 is one more than an int holds and is limited to 2147483647. %D limits -1e12 to the 32-bit
  // minimum even where long is wider. 1/4 is computed as a fraction, giving 0.25.
  Argv a({L"-n", L"2^31", L"-1e12", L"1/4", L"pi", L"-t", L"buffer", L"copy", L"ff", L"q"});
  EXPECT_EQ(CuArgParse2(a.argc(), a.argv(), forms), 0);
  EXPECT_EQ(d, 2147483647);
  EXPECT_EQ(D, -2147483648L);
  EXPECT_EQ(f, 0.25f);
  EXPECT_EQ(F, 3.141592653589793);
  EXPECT_STREQ(s, L"buffer");
  ASSERT_NE(S, nullptr);
  EXPECT_STREQ(S, L"copy");
  EXPECT_EQ(x, 255u);
  EXPECT_EQ(c, 'q');
  CuFree(S);
  S = nullptr;

  // A value longer than the buffer's documented room is cut there.
  const std::wstring longText(kArgStringMax + 50, L'z');
  // The filler makes a stray write visible. kArgStringMax - 1 characters and the terminator fill
  // the room, so the element at kArgStringMax must still be the filler.
  wmemset(s, L'#', kArgStringMax + 8);
  Argv big({L"-t", longText.c_str(), L"c", L"1", L"a"});
  EXPECT_EQ(CuArgParse2(big.argc(), big.argv(), forms), 0);
  EXPECT_EQ(std::wstring(s), std::wstring(kArgStringMax - 1, L'z'));
  EXPECT_EQ(s[kArgStringMax], L'#');
  CuFree(S);
  S = nullptr;

  Argv bad({L"-t", L"a", L"b", L"zz", L"c"});
  CaptureStderr();
  EXPECT_EQ(CuArgParse2(bad.argc(), bad.argv(), forms), -2);
  EXPECT_EQ(GetCapturedStderr(), "bad -t param: \"zz\" doesn't match %x\n");
  // The values before the bad one were already stored, so S holds a copy of "b" although the parse
  // failed.
  CuFree(S);
  CuArgParse2Dispose(forms);
}

TEST(ArgParseValues, ConversionsThatWriteUnboundedAreRefused) {
  char buf[4];
  // The description itself is accepted; the refusal comes when a value is to be converted. A scan
  // set has no length limit of its own, and the 8 characters would not fit the 4 of buf.
  arg_form* forms = CuArgParse2Init(0, L"-t %[", buf, L"texts", nullptr);
  ASSERT_NE(forms, nullptr);
  Argv a({L"-t", L"abcdefgh"});
  CaptureStderr();
  EXPECT_EQ(CuArgParse2(a.argc(), a.argv(), forms), -2);
  EXPECT_EQ(GetCapturedStderr(), "bad -t param: \"abcdefgh\" doesn't match %[\n");
  CuArgParse2Dispose(forms);
}

// A flag form takes no values, yet as catch-all it must use up the token it was chosen for, or the
// parse would not get past the first one.
TEST(ArgParseCatchAll, SettingFlagCatchAllStillConsumesItsToken) {
  int any = 0;
  arg_form* forms = CuArgParse2Init(0, L"", kArgFlagMarker, &any, L"anything", nullptr);
  Argv a({L"a", L"b", L"c"});
  EXPECT_EQ(CuArgParse2(a.argc(), a.argv(), forms), 0);
  EXPECT_EQ(any, 1);
  CuArgParse2Dispose(forms);
}

TEST(ArgParseCatchAll, NoTakerForAValue) {
  int v = 0;
  arg_form* forms = CuArgParse2Init(0, L"-v", kArgFlagMarker, &v, L"verbose", nullptr);
  Argv a({L"stray"});
  CaptureStderr();
  EXPECT_EQ(CuArgParse2(a.argc(), a.argv(), forms), -4);
  EXPECT_EQ(GetCapturedStderr(), "extra arg: stray\n");
  CuArgParse2Dispose(forms);
}

class ArgParseSublist : public ::testing::Test {
 protected:
  void SetUp() override {
    // The inner list is built first because the outer one stores its address. The outer list has
    // two positionals, so a test can see whether a nested parse disturbs the position among them.
    inner_ = CuArgParse2Init(0, L"-n %d", &n_, L"count", L"%S", &innerName_, L"inner name", nullptr);
    outer_ = CuArgParse2Init(0, L"-opts", kArgSublistMarker, inner_, L"options", L"-v", kArgFlagMarker, &v_,
                             L"verbose", L"%S", &first_, L"first", L"%S", &name_, L"name", nullptr);
  }
  void TearDown() override {
    CuArgParse2Dispose(outer_);
    CuArgParse2Dispose(inner_);
    CuFree(first_);
    CuFree(name_);
    CuFree(innerName_);
  }
  arg_form* inner_ = nullptr;
  arg_form* outer_ = nullptr;
  int n_ = 0;
  int v_ = 0;
  wchar_t* first_ = nullptr;
  wchar_t* name_ = nullptr;
  wchar_t* innerName_ = nullptr;
};

TEST_F(ArgParseSublist, GroupedValuesGoToTheNestedListAndTheCursorIsKept) {
  // "one" fills first_, the group fills the positional of the inner list, and "two" must then go
  // to name_. If the nested parse reset the outer position, "two" would land in first_ again.
  Argv a({L"one", L"-opts", L"-{", L"-n", L"3", L"in", L"-}", L"-v", L"two"});
  EXPECT_EQ(CuArgParse2(a.argc(), a.argv(), outer_), 0);
  EXPECT_EQ(n_, 3);
  EXPECT_EQ(v_, 1);
  EXPECT_STREQ(innerName_, L"in");
  EXPECT_STREQ(first_, L"one");
  EXPECT_STREQ(name_, L"two");
  EXPECT_TRUE(a.Untouched());
}

TEST_F(ArgParseSublist, NestedFlagsAreFoundFromTheOuterList) {
  // The lookup also searches the sublists, so -n works without -opts and without a group. The two
  // plain values still go to the outer positionals.
  Argv a({L"-n", L"9", L"one", L"two"});
  EXPECT_EQ(CuArgParse2(a.argc(), a.argv(), outer_), 0);
  EXPECT_EQ(n_, 9);
}

TEST_F(ArgParseSublist, BadArgumentInsideFailsTheWholeParse) {
  // The error code of the nested parse becomes the result of the outer one, which stops there: -v
  // after the group is not handled.
  Argv a({L"-opts", L"-{", L"-n", L"x", L"-}", L"-v", L"out"});
  CaptureStdout();
  CaptureStderr();
  EXPECT_EQ(CuArgParse2(a.argc(), a.argv(), outer_), -2);
  EXPECT_EQ(GetCapturedStderr(), "bad -n param\n");
  // Ends the capture of the evaluator's complaint about x; the text is not compared here.
  GetCapturedStdout();
  EXPECT_EQ(v_, 0);
  Argv b({L"-opts", L"-{", L"-q", L"-}", L"out"});
  CaptureStderr();
  EXPECT_EQ(CuArgParse2(b.argc(), b.argv(), outer_), -4);
  EXPECT_EQ(GetCapturedStderr(), "unrecognized arg: -q\n");
}

// Lists that lead back into themselves: two sublist flags of a list that
// both point to it, and a chain of distinct lists deeper than the bound.
class ArgParseNestedBounds : public ::testing::Test {
 protected:
  void SetUp() override {
    self_ = CuArgParse2Init(0, L"-a", kArgSublistMarker, nullptr, L"first", L"-b", kArgSublistMarker, nullptr,
                            L"second", L"-v", kArgFlagMarker, &v_, L"verbose", nullptr);
    ASSERT_NE(self_, nullptr);
    // Both sublists lead back to the list itself, so any walk that simply follows them would not
    // end.
    self_->sublist = self_;
    self_->next->sublist = self_;
    arg_form* below = nullptr;
    // Built from the bottom up, as each list needs the address of the one below it. List 69 has no
    // sublist, and the list of -n0 comes last and is the top.
    for (int i = kChain - 1; i >= 0; --i) {
      flags_[i] = L"-n" + std::to_wstring(i);
      below = CuArgParse2Init(0, flags_[i].c_str(), kArgSublistMarker, below, L"next", nullptr);
      ASSERT_NE(below, nullptr);
      chain_.push_back(below);
    }
  }
  void TearDown() override {
    CuArgParse2Dispose(self_);
    for (arg_form* f : chain_) CuArgParse2Dispose(f);
  }
  int Parse(arg_form* forms, const std::vector<std::wstring>& args) {
    std::vector<wchar_t*> argv{const_cast<wchar_t*>(L"prog")};
    // The pointers lead into the caller's strings, and "prog" is a literal, so the casts hold only
    // as long as the parser does not write to its arguments.
    for (const std::wstring& a : args) argv.push_back(const_cast<wchar_t*>(a.c_str()));
    CaptureStderr();
    const int r = CuArgParse2(static_cast<int>(argv.size()), argv.data(), forms);
    err_ = GetCapturedStderr();
    return r;
  }
  arg_form* top() { return chain_.back(); }

  // The chain has to be longer than the 64 nested parses allowed, so that it is the bound and not
  // the end of the chain that stops a parse.
  static constexpr int kChain = 70;
  arg_form* self_ = nullptr;
  std::vector<arg_form*> chain_;  // the last one is the top of the chain
  std::wstring flags_[kChain];
  int v_ = 0;
  std::string err_;
};

TEST_F(ArgParseNestedBounds, LookupAndResetVisitEachListOncePerPath) {
  // An unknown flag forces the search through every sublist, and here both lead back to the start.
  // The search must still end and report the flag once.
  EXPECT_EQ(Parse(self_, {L"-x"}), -4);
  EXPECT_EQ(err_, "unrecognized arg: -x\n");
  EXPECT_EQ(Parse(self_, {L"-v"}), 0);
  EXPECT_EQ(v_, 1);
}

TEST_F(ArgParseNestedBounds, NestedParseOfAListOnThePathIsRefused) {
  // The refusal comes before the nested parse handles anything, so -v is not stored.
  EXPECT_EQ(Parse(self_, {L"-a", L"-v"}), -1);
  EXPECT_EQ(err_, "arg: sublist -a leads back into a list it is part of\n");
  EXPECT_EQ(v_, 0);
  // The first -b is already refused. If each one opened another parse, the calls would nest 20000
  // deep.
  const std::vector<std::wstring> deep(20000, L"-b");
  EXPECT_EQ(Parse(self_, deep), -1);
  EXPECT_EQ(err_, "arg: sublist -b leads back into a list it is part of\n");
}

// Groups hand each flag the rest of the line, so every flag parses one list
// further down.
TEST_F(ArgParseNestedBounds, NestedParsesStopAtTheDepthBound) {
  // Opens a group after each flag from -n0 to the last and closes them all at the end; nested(1)
  // gives -n0 -{ -n1 -{ -} -}.
  const auto nested = [this](int last) {
    std::vector<std::wstring> args;
    for (int i = 0; i <= last; ++i) {
      args.push_back(flags_[i]);
      args.push_back(L"-{");
    }
    args.insert(args.end(), static_cast<size_t>(last) + 1, L"-}");
    return args;
  };
  EXPECT_EQ(Parse(top(), nested(63)), 0);
  EXPECT_EQ(err_, "");
  // Flags 0 to 63 make 64 nested parses, which is the limit. The flag -n64 asks for one more, so
  // the message names it.
  EXPECT_EQ(Parse(top(), nested(64)), -1);
  EXPECT_EQ(err_, "arg: sublist -n64 nests lists more than 64 deep\n");
  // Without groups each flag is found from the outer list and nests nothing.
  EXPECT_EQ(Parse(top(), std::vector<std::wstring>(flags_, flags_ + 65)), 0);
}

TEST_F(ArgParseNestedBounds, TheDeepestParseFitsAHostStack) {
  // The 64 groups are left open, so -x is read in the innermost parse. There it is unknown, which
  // adds a search through the remaining lists, and the -4 has to pass up through all levels.
  std::vector<std::wstring> args;
  for (int i = 0; i < 64; ++i) {
    args.push_back(flags_[i]);
    args.push_back(L"-{");
  }
  args.push_back(L"-x");
  int r = 0;
  test_support::RunOnSmallStack([&] { r = Parse(top(), args); });
  EXPECT_EQ(r, -4);
  EXPECT_EQ(err_, "unrecognized arg: -x\n");
}

// ---------------------------------------------------------------------------
// The combined call
// ---------------------------------------------------------------------------

TEST(ArgParseCombined, BuildsParsesAndReleases) {
  int w = 0, h = 0, v = 0;
  wchar_t* file = nullptr;
  Argv a({L"-size", L"3", L"4", L"-v", L"name"});
  // This form takes the description directly and releases the forms itself. The copied file name
  // is not part of them and remains the caller's to free; 3 + 4 + 1 = 8 checks all three numbers.
  EXPECT_EQ(CuArgParse2(a.argc(), a.argv(), L"-size %d %d:width:height", &w, &h, L"set size", L"-v",
                        kArgFlagMarker, &v, L"verbose", L"%S:file", &file, L"input", nullptr),
            0);
  EXPECT_EQ(w + h + v, 8);
  EXPECT_STREQ(file, L"name");
  CuFree(file);
}

TEST(ArgParseCombined, ArgcThatIsNoArgcAndBadDescriptions) {
  int v = 0;
  Argv a({L"-v"});
  CaptureStderr();
  EXPECT_EQ(CuArgParse2(0, a.argv(), L"-v", kArgFlagMarker, &v, L"verbose", nullptr), -1);
  // argv has two entries, so a count of 10001 must be refused before any argument is read. A count
  // of 0 is refused too, since argument zero is included in argc.
  EXPECT_EQ(CuArgParse2(10001, a.argv(), L"-v", kArgFlagMarker, &v, L"verbose", nullptr), -1);
  EXPECT_EQ(GetCapturedStderr(),
            "arg_parse: first arg to arg_parse (0) doesn't look like argc\n"
            "arg_parse: first arg to arg_parse (10001) doesn't look like argc\n");
  CaptureStderr();
  // The marker clashes with the %d in the format, so no forms are built and nothing is parsed.
  EXPECT_EQ(CuArgParse2(a.argc(), a.argv(), L"-v %d", kArgFlagMarker, &v, L"verbose", nullptr), -1);
  GetCapturedStderr();
  EXPECT_EQ(v, 0);
}

TEST(ArgParseCombined, DebugTrace) {
  int v = 0;
  Argv a({L"-v"});
  arg_debug = 1;
  CaptureStderr();
  EXPECT_EQ(CuArgParse2(a.argc(), a.argv(), L"-v", kArgFlagMarker, &v, L"verbose", nullptr), 0);
  const std::string err = GetCapturedStderr();
  // The switch is global and is cleared before the comparison, or later tests would find the trace
  // in their captured stderr.
  arg_debug = 0;
  EXPECT_EQ(err, "arg 1: (-v)\n  arg_do: \n    -v: requested 0, got 0 args: \n");
}

// ---------------------------------------------------------------------------
// Argument lines from a stream
// ---------------------------------------------------------------------------

// A pipe whose writing end was filled with text and closed; the reading end
// as a stream.
class Pipe {
 public:
  explicit Pipe(const std::string& text) {
    int fds[2];
    if (pipe(fds) != 0) return;
    // Larger texts than the pipe holds are not used here.
    EXPECT_EQ(write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    // With the writing end closed, the reader meets the end of input after the text instead of
    // waiting for more.
    close(fds[1]);
    // The stream takes over the descriptor, so the fclose in the destructor closes the reading end
    // as well.
    in_ = fdopen(fds[0], "r");
  }
  ~Pipe() {
    if (in_ != nullptr) fclose(in_);
  }
  FILE* in() const { return in_; }

 private:
  FILE* in_ = nullptr;
};

TEST_F(ArgParse, LinesFromAPipe) {
  // Three lines share one parse: the file missing on the first two is no error, quotes keep the
  // blank inside one token, and the last line counts without a line feed.
  Pipe p("-size 3 4\n-v\n\"a file\"");
  ASSERT_NE(p.in(), nullptr);
  EXPECT_EQ(CuArgParse2(p.in(), forms_), 0);
  EXPECT_EQ(w_ * 10 + h_, 34);
  EXPECT_EQ(v_, 1);
  EXPECT_STREQ(file_, L"a file");
}

TEST_F(ArgParse, QuotesAndEscapes) {
  // One kind of quote protects the other, and a quoted line feed does not end the line. Outside
  // quotes an escaped tab or blank still separates tokens, \q is a plain q, and \0 ends the text
  // the handler sees, so the x does not show.
  Pipe p("'say \"hi\"' tab\\tsplit 'two\nlines' a\\ b \\q\\0x\n");
  EXPECT_EQ(CuArgParse2(p.in(), forms_), 0);
  EXPECT_STREQ(file_, L"say \"hi\"");
  ASSERT_EQ(gCalls.size(), 1u);
  EXPECT_EQ(gCalls[0], (std::vector<std::wstring>{L"tab", L"split", L"two\nlines", L"a", L"b", L"q"}));
}

TEST_F(ArgParse, BytesAreCharactersOnLines) {
  // The two UTF-8 bytes of the last letter arrive as two separate characters and are not decoded.
  Pipe p("caf\xC3\xA9\n");
  EXPECT_EQ(CuArgParse2(p.in(), forms_), 0);
  EXPECT_STREQ(file_, L"caf\u00c3\u00a9");
}

TEST_F(ArgParse, FirstFailingLineIsTheResultAndLaterLinesStillCount) {
  // The second line is parsed although the first one failed, and its success does not replace the
  // -4.
  Pipe p("-x\n-v name\n");
  CaptureStderr();
  EXPECT_EQ(CuArgParse2(p.in(), forms_), -4);
  EXPECT_EQ(GetCapturedStderr(), "unrecognized arg: -x\n");
  EXPECT_EQ(v_, 1);
}

TEST_F(ArgParse, RequiredCheckAtTheEndOfInput) {
  Pipe p("-v\n");
  CaptureStderr();
  EXPECT_EQ(CuArgParse2(p.in(), forms_), -3);
  EXPECT_EQ(GetCapturedStderr(), "required arg file (input) not supplied\n");
}

TEST_F(ArgParse, MoreThan127TokensGoOnAsTheNextLine) {
  // 201 tokens are split after 127: f goes to the file and 126 to the first call, the other 74 to
  // the second. Each token takes 2 places with its separator, 254 in all, so the split comes
  // before the 256-character buffer is full.
  std::string line = "f";
  for (int i = 0; i < 200; ++i) line += " x";
  Pipe p(line + "\n");
  EXPECT_EQ(CuArgParse2(p.in(), forms_), 0);
  ASSERT_EQ(gCalls.size(), 2u);
  EXPECT_EQ(gCalls[0].size(), 126u);
  EXPECT_EQ(gCalls[1].size(), 74u);
}

TEST_F(ArgParse, FullLineFitsItsBuffer) {
  // 255 characters and the terminator on the buffer's last place.
  Pipe p(std::string(255, 'n') + "\n");
  EXPECT_EQ(CuArgParse2(p.in(), forms_), 0);
  EXPECT_EQ(wcslen(file_), 255u);
}

TEST_F(ArgParse, LongLineEndsTheProcess) {
  // EXPECT_EXIT runs the statement in a child process, so the exit does not end the test program.
  // 256 characters leave no place for the terminator.
  EXPECT_EXIT(
      {
        Pipe p(std::string(256, 'n') + "\n");
        CuArgParse2(p.in(), forms_);
      },
      ::testing::ExitedWithCode(1), "input line too long");
  EXPECT_EXIT(
      {
        std::string tokens;
        for (int i = 0; i < 100; ++i) tokens += "abc ";
        Pipe p(tokens + "\n");
        CuArgParse2(p.in(), forms_);
      },
      ::testing::ExitedWithCode(1), "input line too long");
}

TEST(ArgParseStdin, LoneStdinArgumentReadsStandardInput) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const std::string text = "-size 5 6 last";  // no line feed at the end
  ASSERT_EQ(write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(fds[1]);
  // Descriptor 0 is replaced for the one call. No assertion stands between here and its return, as
  // a failing one would leave the test program with the pipe as its input.
  const int saved = dup(0);
  dup2(fds[0], 0);
  close(fds[0]);
  // An end-of-file mark left on stdin by earlier reading could hide the new input. The parse reads
  // to the end as well, so the mark is cleared again after the swap back.
  clearerr(stdin);
  int w = 0, h = 0;
  wchar_t* file = nullptr;
  Argv a({L"-STDIN"});
  const int r = CuArgParse2(a.argc(), a.argv(), L"-size %d %d", &w, &h, L"size", L"%S", &file, L"f", nullptr);
  dup2(saved, 0);
  close(saved);
  clearerr(stdin);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(w * 10 + h, 56);
  EXPECT_STREQ(file, L"last");
  CuFree(file);
}

}  // namespace
