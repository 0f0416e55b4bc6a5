// Descriptions of the format-string argument parser: the forms a variadic
// description becomes, the documentation formatting, the usage listing and
// the description errors.

#include <stdarg.h>

#include <string>

#include <gtest/gtest.h>

#include "cu.h"

namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// Comparisons go through std::wstring so that the text is compared, not the pointers. A null
// pointer becomes readable text, because building a std::wstring from null is undefined.
std::wstring W(const wchar_t* s) { return s != nullptr ? s : L"(null)"; }

// The usage listing of forms as it reaches standard error.
std::string Listing(arg_form* forms) {
  // googletest allows one stderr capture at a time, so a test must not call this while its own
  // CaptureStderr is still open.
  CaptureStderr();
  CuArgParse2PrintUsage(forms);
  return GetCapturedStderr();
}

int gUsageCalls = 0;
void CountUsage() { ++gUsageCalls; }
int IgnoreArgs(int, wchar_t**) { return 0; }

// A description handed on as a va_list, as a caller's own variadic helper would.
arg_form* FromList(int first, ...) {
  // va_start needs a named parameter to start from; first serves only for that and its value is
  // not read. The forms outlive the list and belong to the caller, who disposes of them.
  va_list args;
  va_start(args, first);
  arg_form* forms = CuArgParse2Init(0, args);
  va_end(args);
  return forms;
}

// Bit n of parammask says that n values are accepted. Two required parameters accept the count 2
// alone, so the mask is 1 << 2 = 4. Init records the addresses of w and h without reading them, so
// they need no value here.
TEST(ArgForms, FlagCodesAndMask) {
  int w, h;
  arg_form* f = CuArgParse2Init(0, L"-size %d %d:width:height", &w, &h, L"set size", nullptr);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(W(f->format), L"-size %d %d");
  EXPECT_EQ(W(f->names), L"width:height");
  EXPECT_EQ(W(f->flag), L"-size");
  EXPECT_EQ(W(f->codes), L"dd");
  EXPECT_EQ(f->parammask, 4u);
  EXPECT_EQ(f->kind, 3);
  EXPECT_EQ(f->paramCount, 2);
  EXPECT_EQ(f->params[0], &w);
  EXPECT_EQ(f->params[1], &h);
  EXPECT_EQ(W(f->doc), L"set size");
  EXPECT_EQ(f->next, nullptr);
  EXPECT_EQ(Listing(f), "  -size width height      set size\n");
  CuArgParse2Dispose(f);
}

// One format with the mask, the conversion letters and the kind that Init must derive from it.
struct MaskCase {
  const wchar_t* format;
  uint32_t mask;
  const wchar_t* codes;
  short kind;
};

// Brackets make further counts legal. "%d [%d]" takes 1 or 2 values, 2 + 4 = 6; "[%d %d]" takes
// none or both, 1 + 4 = 5; nested brackets take 0, 1 or 2, 1 + 2 + 4 = 7. The kind is 3 with a
// flag name and 1 without.
TEST(ArgForms, OptionalParameters) {
  const MaskCase cases[] = {{L"-size %d [%d]", 6, L"dd", 3},
                            {L"-v [%d %d]", 5, L"dd", 3},
                            {L"%d%d", 4, L"dd", 1},
                            {L"-x [%d [%d]]", 7, L"dd", 3},
                            {L"[%S]", 3, L"S", 1}};
  for (const MaskCase& c : cases) {
    int p[2];
    // The call must pass exactly as many pointers as the format has codes, as Init reads them by
    // that count. With a surplus pointer, p[1] would be taken for the doc string.
    arg_form* f = wcslen(c.codes) == 1 ? CuArgParse2Init(0, c.format, &p[0], L"doc", nullptr)
                                       : CuArgParse2Init(0, c.format, &p[0], &p[1], L"doc", nullptr);
    ASSERT_NE(f, nullptr) << W(c.format);
    EXPECT_EQ(f->parammask, c.mask) << W(c.format);
    EXPECT_EQ(W(f->codes), c.codes);
    EXPECT_EQ(f->kind, c.kind);
    CuArgParse2Dispose(f);
  }
}

TEST(ArgForms, UsageTextTakesNamesInTurn) {
  int a, b;
  // The listing replaces codes by names from left to right. A surplus name is dropped (b of -n),
  // and a code without a name is shown as written (the second %d of -m). A left column that is too
  // wide pushes its documentation onto the next line.
  arg_form* f = CuArgParse2Init(0, L"-n %d:a:b", &a, L"one", L"-m %d %d:a", &a, &b, L"two",
                                L"-a-very-long-flag-name %d:value", &a, L"three", nullptr);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(Listing(f),
            "  -n a                    one\n"
            "  -m a %d                 two\n"
            "  -a-very-long-flag-name value\n"
            "                        three\n");
  CuArgParse2Dispose(f);
}

TEST(ArgForms, KindsFromMarkers) {
  int v;
  arg_form* nested = CuArgParse2Init(0, L"-n %d", &v, L"inner", nullptr);
  // The marker after the flag decides the kind: 2 stores into a variable, 4 calls a procedure, 5
  // leads to another list. A form with neither marker nor parameters gets kind 6 and is only
  // listed; with an empty flag its text starts at the left margin.
  arg_form* f = CuArgParse2Init(0, L"-v", kArgFlagMarker, &v, L"verbose",
                                L"-files", kArgSubrMarker, IgnoreArgs, L"files",
                                L"-opts", kArgSublistMarker, nested, L"options",
                                L"-never", L"listed only",
                                L"", L"A line of text.", nullptr);
  ASSERT_NE(f, nullptr);
  const arg_form* g = f;
  EXPECT_EQ(g->kind, 2);
  EXPECT_EQ(g->params[0], &v);
  g = g->next;
  EXPECT_EQ(g->kind, 4);
  EXPECT_EQ(W(g->format), L"-files ...");
  EXPECT_EQ(g->subr, &IgnoreArgs);
  g = g->next;
  EXPECT_EQ(g->kind, 5);
  EXPECT_EQ(g->sublist, nested);
  EXPECT_EQ(g->next->kind, 6);
  EXPECT_EQ(g->next->next->kind, 6);
  // A nested list is printed between two bars of 50 signs, directly below the flag that leads to
  // it.
  const std::string bar(50, '=');
  EXPECT_EQ(Listing(f),
            "  -v                      verbose\n"
            "  -files ...              files\n"
            "  -opts                   options\n" +
                bar + "\n  -n %d                   inner\n" + bar +
                "\n"
                "  -never                  listed only\n"
                "A line of text.\n");
  CuArgParse2Dispose(f);
  // The outer list only refers to nested, so each list is disposed of on its own.
  CuArgParse2Dispose(nested);
}

// A sublist that leads back into a list being listed is not listed again.
TEST(ArgForms, ListingOfListsThatContainThemselves) {
  int v;
  // The list cannot name itself before it exists, so both sublists start as null and are linked
  // once Init has returned.
  arg_form* f = CuArgParse2Init(0, L"-a", kArgSublistMarker, nullptr, L"first", L"-b", kArgSublistMarker,
                                nullptr, L"second", L"-v", kArgFlagMarker, &v, L"verbose", nullptr);
  ASSERT_NE(f, nullptr);
  f->sublist = f;
  f->next->sublist = f;
  EXPECT_EQ(Listing(f),
            "  -a                      first\n"
            "  -b                      second\n"
            "  -v                      verbose\n");
  // One level down the outer list is on the path too.
  arg_form* outer = CuArgParse2Init(0, L"-o", kArgSublistMarker, f, L"outer", nullptr);
  // Now the path is outer, then f. The sublist of -a leads to outer and that of -b to f, both
  // already being listed, so neither opens another pair of bars.
  f->sublist = outer;
  const std::string bar(50, '=');
  EXPECT_EQ(Listing(outer),
            "  -o                      outer\n" + bar +
                "\n"
                "  -a                      first\n"
                "  -b                      second\n"
                "  -v                      verbose\n" +
                bar + "\n");
  CuArgParse2Dispose(outer);
  CuArgParse2Dispose(f);
}

TEST(ArgForms, DocumentationIsFormattedOnceWithItsArguments) {
  // The arguments of a doc string follow it directly, and the next form starts after the last one
  // used. %D and %O take a long, %s takes UTF-8 bytes and %ls wide text. 2.25 prints as 2.2
  // because the exact tie rounds to the even digit.
  arg_form* f = CuArgParse2Init(0, L"-a", L"%d files", 3,
                                L"-b", L"%ld %D %O %x %o %c|%5.1f|%e %%", 7L, 8L, 8L, 255, 8, 'z', 2.25, 1.0,
                                L"-c", L"%s and %ls", "caf\xC3\xA9", L"th\u00e9",
                                L"-d", L"%05d|%-4d|", 42, 7, nullptr);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(W(f->doc), L"3 files");
  EXPECT_EQ(W(f->next->doc), L"7 8 10 ff 10 z|  2.2|1.000000e+00 %");
  EXPECT_EQ(W(f->next->next->doc), L"caf\u00e9 and th\u00e9");
  EXPECT_EQ(W(f->next->next->next->doc), L"00042|7   |");
  CuArgParse2Dispose(f);
}

TEST(ArgForms, DocumentationIsCutAt255Characters) {
  // The first number alone is padded past the limit. The second width checks that the cut also
  // holds for a huge field, and that both arguments are still consumed so that the closing null is
  // found.
  arg_form* f = CuArgParse2Init(0, L"-a", L"%300d|%2000000000d", 1, 2, nullptr);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(wcslen(f->doc), 255u);
  CuArgParse2Dispose(f);
}

TEST(ArgForms, DocumentationWarnings) {
  CaptureStderr();
  // An unknown code is kept as text but still uses up one argument: %q takes the 1, so %d prints
  // 2. The unfinished %-5 takes none, otherwise it would swallow the null that ends the list.
  arg_form* f = CuArgParse2Init(0, L"-a", L"odd %q code %d", 1, 2, L"-b", L"ends %-5", nullptr);
  EXPECT_EQ(GetCapturedStderr(),
            "arg: unknown format code %q in odd %q code %d\n"
            "arg: premature end of string in (ends %-5)\n");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(W(f->doc), L"odd %q code 2");
  EXPECT_EQ(W(f->next->doc), L"ends %-5");
  CuArgParse2Dispose(f);
}

TEST(ArgForms, UsageMarkerStoresTheProcedureAndKeepsEveryForm) {
  int v;
  // The usage marker and its procedure stand where a form could start, at the front or between
  // forms, and add no record: -a, -b and -c stay linked in order.
  arg_form* f = CuArgParse2Init(0, kArgUsageMarker, CountUsage, L"-a", kArgFlagMarker, &v, L"a",
                                L"-b", kArgFlagMarker, &v, L"b", kArgUsageMarker, CountUsage,
                                L"-c", kArgFlagMarker, &v, L"c", nullptr);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(W(f->flag), L"-a");
  EXPECT_EQ(W(f->next->flag), L"-b");
  EXPECT_EQ(W(f->next->next->flag), L"-c");
  CuArgParse2Dispose(f);
}

// A call with a wrong description, wrapped so that the test can run it while stderr is captured,
// and the exact message it must print.
struct ErrorCase {
  const char* name;
  arg_form* (*build)();
  const char* message;
};

// The builders are stored as plain function pointers, which only lambdas without captures convert
// to. Their target therefore lives at namespace scope.
int gInt;
int* gP = &gInt;

// A message about a missing doc string quotes the format before it; one about a missing format
// string quotes the previous doc string, which is empty for the first form. Rows that start with
// -ok have one finished form to release when the error comes.
const ErrorCase kErrors[] = {
    {"marker_in_a_form_with_parameters",
     [] { return CuArgParse2Init(0, L"-x %d", kArgFlagMarker, gP, L"doc", nullptr); },
     "arg: FLAG doesn't belong in -x %d paramlist\n"},
    {"second_marker",
     [] { return CuArgParse2Init(0, L"-x", kArgFlagMarker, gP, kArgSubrMarker, IgnoreArgs, L"doc", nullptr); },
     "arg: SUBR doesn't belong in -x paramlist\n"},
    {"bad_character", [] { return CuArgParse2Init(0, L"-x %d %q!", gP, gP, L"doc", nullptr); },
     "arg: bad format string (-x %d %q!)\n"},
    {"percent_at_end", [] { return CuArgParse2Init(0, L"-x %", L"doc", nullptr); },
     "arg: bad format string (-x %)\n"},
    {"text_after_bracket", [] { return CuArgParse2Init(0, L"-x %d] y", gP, L"doc", nullptr); },
     "bad format (-x %d] y), nothing allowed after ']'s\n"},
    {"thirty_two_parameters",
     [] {
       // No target pointers are passed, because the error must come from the format alone. A count
       // of 32 would need bit 32 of a mask whose highest bit is 31.
       return CuArgParse2Init(0, L"-x %d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d",
                              L"doc", nullptr);
     },
     "out of bits in parammask! too many params to -x\n"},
    {"sublist_without_flag",
     [] { return CuArgParse2Init(0, L"-ok", L"first", L"", kArgSublistMarker, nullptr, L"doc", nullptr); },
     "arg: sublist must be given a flag name\n"},
    {"missing_doc_string", [] { return CuArgParse2Init(0, L"-ok", L"first", L"-x %d", gP, nullptr); },
     "bad arg call: missing doc string after \"-x %d\"\n"},
    {"marker_for_doc_string",
     [] { return CuArgParse2Init(0, L"-x %d", gP, reinterpret_cast<void*>(0x80000009UL), nullptr); },
     "bad arg call: missing doc string after \"-x %d\"\n"},
    {"third_marker",
     [] { return CuArgParse2Init(0, L"-x", kArgFlagMarker, gP, kArgSublistMarker, nullptr, L"doc", nullptr); },
     "arg: SUBLIST doesn't belong in -x paramlist\n"},
    {"marker_for_format",
     [] { return CuArgParse2Init(0, L"-ok", L"first", kArgSubrMarker, IgnoreArgs, L"doc", nullptr); },
     "bad arg call: missing format string after \"first\"\n"},
    {"marker_first", [] { return CuArgParse2Init(0, kArgFlagMarker, gP, L"doc", nullptr); },
     "bad arg call: missing format string after \"\"\n"},
};

class ArgFormErrors : public ::testing::TestWithParam<ErrorCase> {};

// The sanitizer build also checks that the forms built before the error are
// released.
TEST_P(ArgFormErrors, MessageAndNoList) {
  CaptureStderr();
  arg_form* f = GetParam().build();
  EXPECT_EQ(GetCapturedStderr(), GetParam().message);
  EXPECT_EQ(f, nullptr);
  // After a correct failure f is null, so this also runs Dispose on an empty list. If a list was
  // returned against expectation, it is released here.
  CuArgParse2Dispose(f);
}

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ArgFormErrors, ::testing::ValuesIn(kErrors),
                         [](const ::testing::TestParamInfo<ErrorCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(ArgForms, ThirtyOneParametersAreTheLimit) {
  void* p[31];
  // Nothing is parsed in this test, so all 31 parameters can share one target.
  for (void*& q : p) q = &gInt;
  arg_form* f = CuArgParse2Init(
      0, L"-x %d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d", p[0], p[1], p[2], p[3],
      p[4], p[5], p[6], p[7], p[8], p[9], p[10], p[11], p[12], p[13], p[14], p[15], p[16], p[17], p[18],
      p[19], p[20], p[21], p[22], p[23], p[24], p[25], p[26], p[27], p[28], p[29], p[30], L"doc", nullptr);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->paramCount, 31);
  // 31 required values set only bit 31, the last one the 32-bit mask has.
  EXPECT_EQ(f->parammask, 0x80000000u);
  CuArgParse2Dispose(f);
}

TEST(ArgForms, FromACallersArgumentList) {
  int v;
  arg_form* f = FromList(0, L"-v", kArgFlagMarker, &v, L"verbose", nullptr);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(W(f->flag), L"-v");
  CuArgParse2Dispose(f);
  // Two arguments, the second a null pointer: the va_list form, which answers null.
  EXPECT_EQ(CuArgParse2Init(0, nullptr), nullptr);
}

TEST(ArgForms, DebugListingShowsTheRecords) {
  int w, h;
  arg_form* f = CuArgParse2Init(0, L"-size %d %d:w:h", &w, &h, L"set size", nullptr);
  // The debug switch is global. It is cleared before the comparison so that later listings do not
  // gain the extra line, which shows the kind 3, the format, the flag, the codes, the mask 4 and
  // the documentation.
  arg_debug = 1;
  const std::string out = Listing(f);
  arg_debug = 0;
  EXPECT_EQ(out, "  -size w h               set size\n   3 (-size %d %d) [-size][dd]4 (set size)\n");
  CuArgParse2Dispose(f);
}

TEST(ArgForms, DocColumnIsASetting) {
  int v;
  arg_form* f = CuArgParse2Init(0, L"-v", kArgFlagMarker, &v, L"verbose", nullptr);
  // Documentation starts arg_doccol columns after the indent of two: "  -v" is 4 wide, so 4 blanks
  // lead to column 8. The listings in the other tests count on 24, hence the reset.
  arg_doccol = 6;
  EXPECT_EQ(Listing(f), "  -v    verbose\n");
  arg_doccol = 24;
  CuArgParse2Dispose(f);
}

}  // namespace
