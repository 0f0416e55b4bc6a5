// The printf family: caller's buffers, string objects with their 16,383-unit
// cut, vswprintf2, and stdio streams written as UTF-8 bytes.

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "case_name.h"
#include "cu.h"
#include "temp_dir.h"

namespace {

using test_support::operator<<;

using test_support::ReadFileBytes;
using test_support::TempDirTest;

// ---------------------------------------------------------------------------
// CuSPrintf into a caller's buffer
// ---------------------------------------------------------------------------

TEST(SPrintfBuffer, FitsAndAnswersTheLength) {
  wchar_t buf[16];
  EXPECT_EQ(CuSPrintf(buf, 16, L"%d-%ls", 42, L"x\u00e9"), 5);
  EXPECT_EQ(std::wstring(buf), L"42-x\u00e9");
}

// A size of 5 leaves room for four characters and the terminator.
TEST(SPrintfBuffer, TooSmallAnswersNegativeAndLeavesATerminatedCut) {
  wchar_t buf[8];
  // The fill shows how far the call wrote: index 4 holds the terminator, and index 5, the first
  // one past the given size, must be untouched.
  wmemset(buf, L'#', 8);
  EXPECT_LT(CuSPrintf(buf, 5, L"%ls", L"abcdef"), 0);
  EXPECT_EQ(std::wstring(buf), L"abcd");
  EXPECT_EQ(buf[5], L'#');
}

// With a size of zero or less not even a terminator may be written, so a caller must not read the
// buffer as a string afterwards.
TEST(SPrintfBuffer, NoRoomWritesNothing) {
  wchar_t buf[2] = {L'#', L'#'};
  EXPECT_LT(CuSPrintf(buf, 0, L"x"), 0);
  EXPECT_LT(CuSPrintf(buf, -3, L"x"), 0);
  EXPECT_EQ(buf[0], L'#');
}

// ---------------------------------------------------------------------------
// String-object forms, wide and 8-bit
// ---------------------------------------------------------------------------

struct LengthCase {
  const char* name;
  size_t length;   // of the formatted text
  size_t kept;     // characters left in the string
  bool negative;   // wide answer negative
};

// 16383 is the longest text kept whole. One character more loses its last character and turns the
// wide answer negative; the 8-bit tests share these rows but do not use the negative flag.
const LengthCase kLengthCases[] = {
    {"short", 10, 10, false},
    {"beyond_stack_buffer", 600, 600, false},
    {"largest_that_fits", 16383, 16383, false},
    {"one_too_many", 16384, 16383, true},
    {"twenty_thousand", 20000, 16383, true},
};

class WidePrintfLength : public ::testing::TestWithParam<LengthCase> {};

// The earlier content must be gone whatever the length. After a cut the string still holds the
// first 16383 characters, so a negative answer does not mean an empty result.
TEST_P(WidePrintfLength, PrintfKeepsTheFirst16383) {
  const LengthCase& c = GetParam();
  std::wstring arg(c.length, L'x');
  arg[0] = L'\u00e9';
  std::wstring out = L"previous";
  const int r = Util::Printf(out, L"%ls", arg.c_str());
  EXPECT_EQ(out, arg.substr(0, c.kept));
  if (c.negative) {
    EXPECT_LT(r, 0);
  } else {
    EXPECT_EQ(r, static_cast<int>(c.length));
  }
}

TEST_P(WidePrintfLength, SPrintfAndAppendfAgree) {
  const LengthCase& c = GetParam();
  const std::wstring arg(c.length, L'y');
  std::wstring a, b = L"head:";
  const int ra = CuSPrintf(a, L"%ls", arg.c_str());
  // VAppendf takes a va_list, so this variadic lambda builds one from its own arguments and ends
  // it before returning.
  const int rb = [&](const wchar_t* f, ...) {
    va_list args;
    va_start(args, f);
    const int r = Util::VAppendf(b, f, args);
    va_end(args);
    return r;
  }(L"%ls", arg.c_str());
  EXPECT_EQ(ra, rb);
  EXPECT_EQ(a, arg.substr(0, c.kept));
  // The limit counts the new text alone: "head:" stays in front of up to 16383 appended
  // characters.
  EXPECT_EQ(b, L"head:" + arg.substr(0, c.kept));
}

INSTANTIATE_TEST_SUITE_P(Cases, WidePrintfLength, ::testing::ValuesIn(kLengthCases),
                         [](const auto& info) { return std::string(info.param.name); });

class NarrowPrintfLength : public ::testing::TestWithParam<LengthCase> {};

// Unlike the wide forms, these answer the full formatted length even when the text is cut: 20000
// characters answer 20000 and leave 16383. A caller notices the cut by comparing the answer with
// the size of the string.
TEST_P(NarrowPrintfLength, AnswersTheFullLengthAndKeepsAtMost16383) {
  const LengthCase& c = GetParam();
  const std::string arg(c.length, 'z');
  std::string out = "previous";
  EXPECT_EQ(CuSPrintf(out, "%s", arg.c_str()), static_cast<int>(c.length));
  EXPECT_EQ(out, arg.substr(0, c.kept));
  std::string p;
  EXPECT_EQ(Util::Printf(p, "%s", arg.c_str()), static_cast<int>(c.length));
  EXPECT_EQ(p, out);
  std::string appended = "head:";
  EXPECT_EQ(CuSAppendf(appended, "%s", arg.c_str()), static_cast<int>(c.length));
  EXPECT_EQ(appended, "head:" + out);
}

INSTANTIATE_TEST_SUITE_P(Cases, NarrowPrintfLength, ::testing::ValuesIn(kLengthCases),
                         [](const auto& info) { return std::string(info.param.name); });

// %ls and %lc take wide arguments and %hs takes an 8-bit one. The answer counts characters, so the
// euro sign is one of the nine.
TEST(StringPrintf, FormatsArguments) {
  std::wstring w;
  EXPECT_EQ(Util::Printf(w, L"%ld/%lu/%hs/%lc", -5L, 7UL, "ab", static_cast<wint_t>(0x20AC)), 9);
  EXPECT_EQ(w, L"-5/7/ab/\u20ac");
  std::string s;
  EXPECT_EQ(Util::Printf(s, "%05.1f|%-3s|", 3.14159, "a"), 10);
  EXPECT_EQ(s, "003.1|a  |");
}

// %c with 0 puts a terminator in the middle. The answer still counts all three characters, but the
// string ends at the first terminator, so the answer can exceed its size even without a cut.
TEST(StringPrintf, TextEndsAtAnEmbeddedNul) {
  std::string s;
  EXPECT_EQ(CuSPrintf(s, "a%cb", 0), 3);
  EXPECT_EQ(s, "a");
}

// The argument points into the string being written, so the text has to be formatted completely
// before the destination changes.
TEST(StringPrintf, OwnTextAsArgument) {
  std::wstring w = L"self";
  Util::Printf(w, L"[%ls]", w.c_str());
  EXPECT_EQ(w, L"[self]");
}

// ---------------------------------------------------------------------------
// vswprintf2
// ---------------------------------------------------------------------------

struct Swprintf2Case {
  const char* name;
  size_t length;
  long answer;
};

class Swprintf2 : public ::testing::TestWithParam<Swprintf2Case> {};

// swprintf2 takes no buffer size, so the caller must provide room. The buffer here holds the
// longest result with its terminator, 32768 units, and eight more to reveal writing past the end.
TEST_P(Swprintf2, CopiesTheWholeText) {
  const Swprintf2Case& c = GetParam();
  const std::wstring arg(c.length, L'q');
  std::vector<wchar_t> dst(32768 + 8, L'#');
  EXPECT_EQ(swprintf2(dst.data(), L"%ls", arg.c_str()), c.answer);
  EXPECT_EQ(std::wstring(dst.data()), arg.substr(0, static_cast<size_t>(c.answer)));
  // The terminator is at index answer, so the unit after it must still hold the fill: for "short"
  // that is index 6.
  EXPECT_EQ(dst[static_cast<size_t>(c.answer) + 1], L'#');
}

// The lengths lie on both sides of two limits: 1023 and 32767 characters fill 1024 and 32768 units
// with their terminators. Beyond the second the text is cut and the answer is the length kept, not
// a negative number.
INSTANTIATE_TEST_SUITE_P(Cases, Swprintf2,
                         ::testing::Values(Swprintf2Case{"short", 5, 5}, Swprintf2Case{"stack_exact", 1023, 1023},
                                           Swprintf2Case{"needs_heap", 1024, 1024},
                                           Swprintf2Case{"fifteen_hundred", 1500, 1500},
                                           Swprintf2Case{"heap_exact", 32767, 32767},
                                           Swprintf2Case{"beyond_heap_is_cut", 40000, 32767}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Streams: formatted wide text written as UTF-8 bytes
// ---------------------------------------------------------------------------

class FilePrintf : public TempDirTest {};

// The answer counts characters, not bytes: these eight become eleven bytes, two for the accented
// letter and three for the euro sign.
TEST_F(FilePrintf, WritesUtf8AndAnswersTheCharacters) {
  const std::string path = dir_.Join("out.txt");
  FILE* f = fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(CuFPrintf(f, L"caf\u00e9 %d \u20ac", 7), 8);
  fclose(f);
  EXPECT_EQ(ReadFileBytes(path), "caf\xC3\xA9 7 \xE2\x82\xAC");
}

// A stdio stream becomes wide or byte-oriented at its first output, and a wide one does not accept
// byte output. The formatted text therefore has to go out as bytes if fputs is to keep working
// between the calls.
TEST_F(FilePrintf, MixesWithByteOutputOnTheSameStream) {
  const std::string path = dir_.Join("mixed.txt");
  FILE* f = fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fputs("a", f);
  CuFPrintf(f, L"\u00e9");
  fputs("b", f);
  CuFPrintf(f, L"%ls", L"\u0141");
  // A mode of 0 only asks for the orientation; a negative answer means bytes.
  EXPECT_LT(fwide(f, 0), 0) << "the stream stays byte-oriented";
  fclose(f);
  // The literal is split because the "b" would otherwise be read as another hex digit of the
  // escape before it.
  EXPECT_EQ(ReadFileBytes(path), "a\xC3\xA9" "b\xC5\x81");
}

// The cut at 16383 that the string forms make does not apply to streams. The 100000 accented
// letters take two bytes each and the final mark one, which gives 200001 bytes for 100001
// characters.
TEST_F(FilePrintf, LongTextIsNotCut) {
  const std::string path = dir_.Join("long.txt");
  FILE* f = fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  const std::wstring arg(100000, L'\u00e9');
  EXPECT_EQ(CuFPrintf(f, L"%ls!", arg.c_str()), 100001);
  fclose(f);
  const std::string bytes = ReadFileBytes(path);
  EXPECT_EQ(bytes.size(), 200001u);
  EXPECT_EQ(bytes.substr(0, 4), "\xC3\xA9\xC3\xA9");
  EXPECT_EQ(bytes.back(), '!');
}

// Cut to 16 bits, 0x1003C would become 0x3C and print a second "<". The three bytes EF BF BD are
// U+FFFD, and the replaced unit still counts as one character in the answer.
TEST_F(FilePrintf, UnitOutsideTheRangeIsWrittenAsReplacement) {
  const std::string path = dir_.Join("wide.txt");
  FILE* f = fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  const wchar_t text[] = {0x3C, 0x1003C, 0};
  EXPECT_EQ(CuFPrintf(f, L"%ls", text), 2);
  fclose(f);
  EXPECT_EQ(ReadFileBytes(path), "<\xEF\xBF\xBD");
}

// The "x" before the bad argument must not reach the file either, so formatting has to succeed as
// a whole before anything is written.
TEST_F(FilePrintf, FormatErrorAnswersNegativeAndWritesNothing) {
  const std::string path = dir_.Join("error.txt");
  FILE* f = fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  // An 8-bit argument that the "C" locale cannot widen.
  EXPECT_LT(CuFPrintf(f, L"x%hsy", "\xE9"), 0);
  fclose(f);
  EXPECT_EQ(ReadFileBytes(path), "");
}

// An argument the "C" locale cannot widen fails at once, however long the
// text before it: -1 and no byte written. A valid long text still fits.
TEST_F(FilePrintf, ArgumentErrorsAndLongTexts) {
  // Standard wide formatting answers negative both for a full buffer and for a failed conversion.
  // A bad byte behind 100000 good characters is where the two are easily confused, and the long
  // valid rows show that lack of room alone is no error.
  const std::wstring wideLong(100000, L'w');
  const std::string narrowLong(100000, 'n');
  // Each row makes its own call because the arguments differ in type. The lambdas hold the long
  // texts by reference, so those must live until the loop has run.
  struct Row {
    const char* name;
    std::function<int(FILE*)> print;
    int result;
    std::string bytes;
  } rows[] = {
      {"narrow_utf8", [](FILE* f) { return CuFPrintf(f, L"before %s after %ls", "caf\xC3\xA9", L"\u20ac"); }, -1,
       ""},
      {"narrow_latin1", [](FILE* f) { return CuFPrintf(f, L"%hs", "\xE9t\xE9"); }, -1, ""},
      {"bad_after_long_text",
       [&](FILE* f) { return CuFPrintf(f, L"%ls%s", wideLong.c_str(), "\xE9"); }, -1, ""},
      {"long_narrow_ascii", [&](FILE* f) { return CuFPrintf(f, L"%s!", narrowLong.c_str()); }, 100001,
       narrowLong + "!"},
      {"long_wide_then_ascii",
       [&](FILE* f) { return CuFPrintf(f, L"%ls%s", wideLong.c_str(), "ok"); }, 100002,
       std::string(100000, 'w') + "ok"},
  };
  for (const Row& r : rows) {
    const std::string path = dir_.Join(r.name);
    FILE* f = fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr) << r.name;
    EXPECT_EQ(r.print(f), r.result) << r.name;
    // Closing flushes the stream, so it has to come before the file is read back.
    fclose(f);
    EXPECT_EQ(ReadFileBytes(path), r.bytes) << r.name;
  }
}

// Without a stream the call must report failure through its answer and must not pass the null
// pointer on to stdio.
TEST(FilePrintfArgs, NullStreamAnswersNegative) { EXPECT_LT(CuFPrintf(nullptr, L"x"), 0); }

TEST(Printf, WritesUtf8ToStandardOutput) {
  ::testing::internal::CaptureStdout();
  const int r = CuPrintf(L"[%ls]", L"\u00e9");
  // The capture reads what has reached the output descriptor, so stdio's own buffer is emptied
  // first.
  fflush(stdout);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[\xC3\xA9]");
  // Three characters, although the accented letter makes them four bytes.
  EXPECT_EQ(r, 3);
}

// The same rule as for files: one argument that cannot be converted suppresses the whole output,
// including the bracket before it. The ASCII row shows that %s with an 8-bit argument is accepted
// as such.
TEST(Printf, ArgumentErrorWritesNothingToStandardOutput) {
  struct Row {
    const char* name;
    std::function<int()> print;
    int result;
    std::string out;
  } rows[] = {
      {"narrow_utf8", [] { return CuPrintf(L"[%s]", "caf\xC3\xA9"); }, -1, ""},
      {"narrow_latin1", [] { return CuPrintf(L"[%hs]", "\xE9"); }, -1, ""},
      {"ascii", [] { return CuPrintf(L"[%s]", "cafe"); }, 6, "[cafe]"},
  };
  for (const Row& r : rows) {
    ::testing::internal::CaptureStdout();
    // The answer is kept and compared after the capture has ended, so that a failure message goes
    // to the real output and not into the captured text.
    const int got = r.print();
    fflush(stdout);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), r.out) << r.name;
    EXPECT_EQ(got, r.result) << r.name;
  }
}

}  // namespace
