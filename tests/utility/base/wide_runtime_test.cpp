// Wide runtime functions: path and process wrappers on real files in a
// temporary folder, text functions, integer texts and time texts.

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "case_name.h"
#include "cu.h"
#include "temp_dir.h"

namespace {

using test_support::operator<<;

using test_support::ReadFileBytes;
using test_support::TempDirTest;
using test_support::Wide;

// ---------------------------------------------------------------------------
// Refusals shared by every path wrapper
// ---------------------------------------------------------------------------

struct Wrapper {
  const char* name;
  std::function<bool(const wchar_t*)> call;  // true when the call reported failure
};

// Each lambda turns its wrapper's own failure sign, a null pointer or -1, into one bool, so a
// single test body can drive them all. The wfopen_mode entry passes the tested text as the mode,
// and wrename appears twice so that each of its two arguments is tried with a well-formed path in
// the other. wmkdir is left to a test of its own because it reports refusals through its return
// value.
std::vector<Wrapper> PathWrappers() {
  return {
      {"wfopen", [](const wchar_t* p) { return wfopen(p, L"r") == nullptr; }},
      {"wfopen_mode", [](const wchar_t* p) { return wfopen(L"/dev/null", p) == nullptr; }},
      {"wfsopen", [](const wchar_t* p) { return wfsopen(p, L"r", 0) == nullptr; }},
      {"wfreopen", [](const wchar_t* p) { return wfreopen(p, L"r", stdin) == nullptr; }},
      {"wchdir", [](const wchar_t* p) { return wchdir(p) == -1; }},
      {"wremove", [](const wchar_t* p) { return wremove(p) == -1; }},
      {"wrmdir", [](const wchar_t* p) { return wrmdir(p) == -1; }},
      {"waccess", [](const wchar_t* p) { return waccess(p, F_OK) == -1; }},
      {"wcstat", [](const wchar_t* p) {
         struct stat st;
         return wcstat(p, &st) == -1;
       }},
      {"wopen", [](const wchar_t* p) { return wopen(p, O_RDONLY) == -1; }},
      {"wrename_from", [](const wchar_t* p) { return wrename(p, L"/nonexistent/x") == -1; }},
      {"wrename_to", [](const wchar_t* p) { return wrename(L"/nonexistent/x", p) == -1; }},
  };
}

// One bad argument and the errno it must give. The name becomes part of a gtest name, so it may
// hold letters, digits and underscores but no spaces or dashes.
struct RefusalCase {
  const char* name;
  std::wstring path;
  // Set when a null pointer is to be passed; a std::wstring cannot express that, so path is then
  // ignored.
  bool null_path;
  int error;
};

std::wstring Repeat(wchar_t c, size_t n) { return std::wstring(n, c); }

// The two length cases reach ENAMETOOLONG differently. 1,024 letters are one more than the longest
// path tried in LongestPathIsTried. 600 times U+00E9 is well below that count, but each takes two
// bytes in UTF-8, which makes 1,200 bytes. The last two cases hold a unit that is refused with
// EINVAL: one above U+FFFF, one with all bits set.
std::vector<RefusalCase> RefusalCases() {
  return {
      {"null", L"", true, EFAULT},
      {"1024_characters", Repeat(L'a', 1024), false, ENAMETOOLONG},
      {"utf8_form_too_long", Repeat(L'\u00e9', 600), false, ENAMETOOLONG},
      {"above_bmp", L"/tmp/\U0001F600", false, EINVAL},
      {"negative_unit", std::wstring(L"/tmp/") + static_cast<wchar_t>(-1), false, EINVAL},
  };
}

// Combine pairs each wrapper with each refusal, so a new row in either table is tested against the
// whole of the other.
class PathRefusal : public ::testing::TestWithParam<std::tuple<Wrapper, RefusalCase>> {};

TEST_P(PathRefusal, SetsErrnoAndFails) {
  const Wrapper& w = std::get<0>(GetParam());
  const RefusalCase& c = std::get<1>(GetParam());
  // Cleared first, so that a value left by an earlier call cannot pass for this one's.
  errno = 0;
  EXPECT_TRUE(w.call(c.null_path ? nullptr : c.path.c_str()));
  EXPECT_EQ(errno, c.error);
}

INSTANTIATE_TEST_SUITE_P(Cases, PathRefusal, ::testing::Combine(::testing::ValuesIn(PathWrappers()),
                                                                ::testing::ValuesIn(RefusalCases())),
                         [](const auto& info) {
                           // Gives names such as wfopen_null; the pair must be unique, so names
                           // may not repeat within either table.
                           return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

// Ties the symbolic names used in the refusal table to their numbers, so the table also fixes the
// numeric values a caller sees.
TEST(PathRefusal, LinuxErrnoValues) {
  EXPECT_EQ(EFAULT, 14);
  EXPECT_EQ(ENAMETOOLONG, 36);
}

// A refused path makes wmkdir return the error value itself, not -1. The odd value 12345 shows
// that errno is not written, not even with zero. A failure from the OS is reported the other way,
// as -1 with errno set; see MkdirStatAccessRenameRemove.
TEST(Wmkdir, AnswersTheErrorValueAndLeavesErrno) {
  errno = 12345;
  EXPECT_EQ(wmkdir(nullptr), EFAULT);
  EXPECT_EQ(errno, 12345);
  EXPECT_EQ(wmkdir(Repeat(L'a', 1024).c_str()), ENAMETOOLONG);
  EXPECT_EQ(errno, 12345);
}

// ---------------------------------------------------------------------------
// Wrappers on real files
// ---------------------------------------------------------------------------

class PathWrappersOnFiles : public TempDirTest {
 protected:
  // Takes the name as wide text so tests can pass non-ASCII names directly. It adds no separator,
  // so Join("") has to end in one.
  std::wstring W(const std::wstring& name) const { return Wide(dir_.Join("")) + name; }
};

TEST_F(PathWrappersOnFiles, LongestPathIsTried) {
  // 1,023 characters of short components: the OS answers, not the limit.
  std::wstring path = Wide(dir_.path());
  while (path.size() < 1023) path += L"/d";
  // The loop adds two characters at a time and may overshoot. From 21 characters it stops at
  // exactly 1,023; from 20 it reaches 1,024, and the cut then leaves a trailing slash, which the
  // next line turns into part of the last name.
  path.resize(1023);
  if (path.back() == L'/') path.back() = L'e';
  errno = 0;
  EXPECT_EQ(wfopen(path.c_str(), L"r"), nullptr);
  // ENOENT comes from looking up the missing "d" folder, which shows that the path got past the
  // length check.
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(PathWrappersOnFiles, NonAsciiNameReachesTheOsAsUtf8) {
  const std::wstring path = W(L"") + L"caf\u00e9 \u20ac.txt";
  FILE* f = wfopen(path.c_str(), L"w");
  ASSERT_NE(f, nullptr);
  fputs("x", f);
  fclose(f);
  // Reading back through the narrow name checks the bytes on disk: U+00E9 must have become C3 A9
  // and U+20AC E2 82 AC. Opening it again with wfopen would also succeed if both calls made the
  // same mistake.
  EXPECT_EQ(ReadFileBytes(dir_.Join("caf\xC3\xA9 \xE2\x82\xAC.txt")), "x");
}

TEST_F(PathWrappersOnFiles, FopenReadsWhatWasWritten) {
  const std::wstring path = W(L"data.txt");
  FILE* f = wfsopen(path.c_str(), L"wb", 0x40);
  ASSERT_NE(f, nullptr);
  fputs("hello", f);
  fclose(f);
  f = wfopen(path.c_str(), L"rb");
  ASSERT_NE(f, nullptr);
  // Zero-filled, so the five bytes read are followed by a terminator for the string comparison
  // below.
  char buf[16] = {};
  EXPECT_EQ(fread(buf, 1, sizeof buf, f), 5u);
  fclose(f);
  EXPECT_STREQ(buf, "hello");
}

TEST_F(PathWrappersOnFiles, FreopenRedirectsAStream) {
  FILE* f = fopen(dir_.Join("first").c_str(), "w");
  ASSERT_NE(f, nullptr);
  // Reopening closes the old file, and the result replaces f, so there is one stream to close.
  // "first" was created by fopen but got no text, hence its empty content at the end.
  f = wfreopen(W(L"second").c_str(), L"w", f);
  ASSERT_NE(f, nullptr);
  fputs("moved", f);
  fclose(f);
  EXPECT_EQ(ReadFileBytes(dir_.Join("second")), "moved");
  EXPECT_EQ(ReadFileBytes(dir_.Join("first")), "");
}

TEST_F(PathWrappersOnFiles, MkdirStatAccessRenameRemove) {
  const std::wstring sub = W(L"d\u00e9");
  ASSERT_EQ(wmkdir(sub.c_str()), 0);
  struct stat st;
  ASSERT_EQ(wcstat(sub.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // The path is well formed, so here the OS refuses it, and the result is -1 with errno, unlike
  // the refusals in the Wmkdir test.
  EXPECT_EQ(wmkdir(sub.c_str()), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(waccess(sub.c_str(), F_OK), 0);

  const std::wstring renamed = W(L"\u0141");
  ASSERT_EQ(wrename(sub.c_str(), renamed.c_str()), 0);
  EXPECT_EQ(waccess(sub.c_str(), F_OK), -1);
  EXPECT_EQ(errno, ENOENT);
  // Checked through the narrow call, so the new name is known to be the UTF-8 form of U+0141, C5
  // 81.
  EXPECT_EQ(access(dir_.Join("\xC5\x81").c_str(), F_OK), 0);
  EXPECT_EQ(wrmdir(renamed.c_str()), 0);
  EXPECT_EQ(wrmdir(renamed.c_str()), -1);
  EXPECT_EQ(errno, ENOENT);

  FILE* f = wfopen(W(L"gone").c_str(), L"w");
  ASSERT_NE(f, nullptr);
  fclose(f);
  EXPECT_EQ(wremove(W(L"gone").c_str()), 0);
  EXPECT_EQ(wremove(W(L"gone").c_str()), -1);
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(PathWrappersOnFiles, MkdirUsesMode0755) {
  // The umask is process-wide and removes bits from the requested mode. With a usual 022, a
  // request for 0777 would also end up as 0755 and the test could not tell them apart. The old
  // mask is put back before the assertion, so a failure cannot leave it at zero.
  const mode_t old = umask(0);
  const int r = wmkdir(W(L"m").c_str());
  umask(old);
  ASSERT_EQ(r, 0);
  struct stat st;
  ASSERT_EQ(stat(dir_.Join("m").c_str(), &st), 0);
  // The mask 07777 drops the file type bits and keeps the permission bits along with setuid,
  // setgid and sticky.
  EXPECT_EQ(st.st_mode & 07777, 0755u);
}

TEST_F(PathWrappersOnFiles, OpenCreatesWithMode0666) {
  const mode_t old = umask(0);
  // No mode argument is passed, so the 0666 checked below is what wopen supplies itself. O_EXCL
  // makes the same call fail with EEXIST once the file is there.
  const int fd = wopen(W(L"created").c_str(), O_CREAT | O_WRONLY | O_EXCL);
  umask(old);
  ASSERT_GE(fd, 0);
  close(fd);
  struct stat st;
  ASSERT_EQ(stat(dir_.Join("created").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0666u);
  EXPECT_EQ(wopen(W(L"created").c_str(), O_CREAT | O_WRONLY | O_EXCL), -1);
  EXPECT_EQ(errno, EEXIST);
}

// chdir changes the process: each test runs in its own process under CTest,
// and these put the working directory back anyway.
class WorkingDirectory : public TempDirTest {
 protected:
  void SetUp() override { ASSERT_NE(getcwd(saved_, sizeof saved_), nullptr); }
  // gtest runs TearDown even after a fatal assertion in the test body, so the directory is
  // restored on that path too.
  void TearDown() override { EXPECT_EQ(chdir(saved_), 0); }
  char saved_[PATH_MAX];
};

TEST_F(WorkingDirectory, ChdirAndGetcwdRoundTripNonAscii) {
  const std::string sub = dir_.Join("w\xC3\xA9\xE2\x82\xAC");
  ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
  // The comparisons below need dir_.path() to be free of symbolic links, since the system reports
  // the resolved directory.
  const std::wstring wide = Wide(dir_.path()) + L"/w\u00e9\u20ac";
  ASSERT_EQ(wchdir(wide.c_str()), 0);
  wchar_t buf[1024];
  // The size counts wide characters, not bytes, and success returns the caller's own buffer.
  ASSERT_EQ(wgetcwd(buf, 1024), buf);
  EXPECT_EQ(std::wstring(buf), wide);

  // With a null buffer the result is newly allocated and belongs to the caller, who releases it
  // with CuFree.
  wchar_t* copy = wgetcwd(nullptr, 0);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(std::wstring(copy), wide);
  CuFree(copy);
}

TEST_F(WorkingDirectory, GetcwdTooSmallFails) {
  ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  // Too small for any temporary folder's absolute path: even "/tmp" needs five characters with its
  // terminator.
  wchar_t buf[4];
  errno = 0;
  EXPECT_EQ(wgetcwd(buf, 4), nullptr);
  EXPECT_EQ(errno, ERANGE);
}

TEST_F(WorkingDirectory, GetcwdOfAnUndecodableNameFails) {
  // Linux accepts nearly any byte in a name, but FF cannot occur in UTF-8, so this directory has
  // no wide form. It is entered with the narrow chdir for that reason, and both the buffer form
  // and the allocating form must report EILSEQ.
  const std::string sub = dir_.Join("bad\xFF");
  ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
  ASSERT_EQ(chdir(sub.c_str()), 0);
  wchar_t buf[1024];
  errno = 0;
  EXPECT_EQ(wgetcwd(buf, 1024), nullptr);
  EXPECT_EQ(errno, EILSEQ);
  errno = 0;
  EXPECT_EQ(wgetcwd(nullptr, 0), nullptr);
  EXPECT_EQ(errno, EILSEQ);
}

// ---------------------------------------------------------------------------
// wperror and wsystem
// ---------------------------------------------------------------------------

TEST(Wperror, PrintsTheMessageAsUtf8) {
  ::testing::internal::CaptureStderr();
  // Set after the capture has started and right before the call, because wperror takes its message
  // from errno.
  errno = ENOENT;
  wperror(L"caf\u00e9");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "caf\xC3\xA9: " + std::string(strerror(ENOENT)) + "\n");
}

TEST(Wperror, NullOrEmptyPrintsTheBareError) {
  // Both forms must drop the ": " separator along with the prefix.
  for (const wchar_t* s : {static_cast<const wchar_t*>(nullptr), L""}) {
    ::testing::internal::CaptureStderr();
    errno = EACCES;
    wperror(s);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), std::string(strerror(EACCES)) + "\n");
  }
}

TEST_F(PathWrappersOnFiles, SystemRunsTheCommandAsUtf8) {
  // The command leaves two traces: five UTF-8 bytes in a file, which show how the text reached the
  // shell, and exit code 3, which shows that the shell's status comes back.
  const std::wstring command = L"printf '%s' '\u00e9\u20ac' > '" + Wide(dir_.Join("out")) + L"'; exit 3";
  const int status = wsystem(command.c_str());
  // The result is a wait status, not the exit code itself, so WEXITSTATUS has a meaning only once
  // WIFEXITED holds.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_EQ(ReadFileBytes(dir_.Join("out")), "\xC3\xA9\xE2\x82\xAC");
}

// As with system, null runs nothing and a nonzero answer means that a shell is available.
TEST(Wsystem, NullAsksForAShell) { EXPECT_NE(wsystem(nullptr), 0); }

TEST(Wsystem, RefusesAUnitTheOsCannotTake) {
  errno = 0;
  EXPECT_EQ(wsystem(L"echo \U0001F600"), -1);
  EXPECT_EQ(errno, EINVAL);
}

// ---------------------------------------------------------------------------
// Text functions
// ---------------------------------------------------------------------------

int Sign(int v) { return (v > 0) - (v < 0); }

// Holds the expected sign for both functions, as they can differ on one pair. For "abcd" and
// "ABCE" with n = 3, the full comparison reaches d against e and gives -1, while the first three
// letters fold to equal and give 0.
struct CompareCase {
  const char* name;
  const wchar_t* a;
  const wchar_t* b;
  size_t n;  // for wcsnicmp
  int icmp;  // sign of wcsicmp
  int nicmp;  // sign of wcsnicmp over n
};

class CaseInsensitiveCompare : public ::testing::TestWithParam<CompareCase> {};

TEST_P(CaseInsensitiveCompare, Sign) {
  const CompareCase& c = GetParam();
  // Reduced to a sign, since the size of the difference is not part of what is checked.
  EXPECT_EQ(Sign(wcsicmp(c.a, c.b)), c.icmp);
  EXPECT_EQ(Sign(wcsnicmp(c.a, c.b, c.n)), c.nicmp);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CaseInsensitiveCompare,
    ::testing::Values(CompareCase{"equal_ignoring_case", L"abc", L"ABC", 3, 0, 0},
                      CompareCase{"differ_after_n", L"abcd", L"ABCE", 3, -1, 0},
                      CompareCase{"differ_within_n", L"abcd", L"ABCE", 4, -1, -1},
                      CompareCase{"greater", L"abd", L"ABC", 3, 1, 1},
                      CompareCase{"prefix_shorter", L"ab", L"abc", 3, -1, -1},
                      CompareCase{"prefix_longer", L"abc", L"AB", 3, 1, 1},
                      CompareCase{"n_past_both_ends", L"ab", L"AB", 10, 0, 0},
                      CompareCase{"n_zero", L"x", L"y", 0, -1, 0},
                      CompareCase{"empty", L"", L"", 1, 0, 0},
                      // Upper-case order: '_' (5F) sorts after 'A' (41), not before 'a' (61).
                      CompareCase{"upper_case_order", L"_", L"a", 1, 1, 1},
                      // The test process never calls setlocale: these fold in "C" too.
                      CompareCase{"latin1_letters", L"caf\u00e9", L"CAF\u00c9", 4, 0, 0},
                      CompareCase{"greek_letters", L"\u03b1\u03b2", L"\u0391\u0392", 2, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CaseMapping, LowerAndUpperInPlace) {
  wchar_t text[] = L"MiXeD 123_z";
  EXPECT_EQ(wcslwr(text), text);
  EXPECT_EQ(std::wstring(text), L"mixed 123_z");
  EXPECT_EQ(wcsupr(text), text);
  EXPECT_EQ(std::wstring(text), L"MIXED 123_Z");

  // The second call works on the result of the first, so the upper-case text also has T and U+00C9
  // where the input had small letters.
  wchar_t accented[] = L"\u00c9t\u00e9 \u0394";
  EXPECT_EQ(std::wstring(wcslwr(accented)), L"\u00e9t\u00e9 \u03b4");
  EXPECT_EQ(std::wstring(wcsupr(accented)), L"\u00c9T\u00c9 \u0394");
}

struct ReverseCase {
  const char* name;
  std::wstring in;
  std::wstring out;
};

class Reverse : public ::testing::TestWithParam<ReverseCase> {};

TEST_P(Reverse, InPlace) {
  std::wstring text = GetParam().in;
  // For the empty case &text[0] points at the string's terminator, so wcsrev gets a valid empty
  // string and must return it unchanged.
  EXPECT_EQ(wcsrev(&text[0]), &text[0]);
  EXPECT_EQ(text, GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(Cases, Reverse,
                         ::testing::Values(ReverseCase{"empty", L"", L""}, ReverseCase{"one", L"a", L"a"},
                                           ReverseCase{"two", L"ab", L"ba"}, ReverseCase{"three", L"abc", L"cba"},
                                           ReverseCase{"four", L"abcd", L"dcba"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Watoi, DecimalLikeWcstol) {
  EXPECT_EQ(watoi(L"42"), 42);
  EXPECT_EQ(watoi(L"  -17xyz"), -17);
  EXPECT_EQ(watoi(L"abc"), 0);
  // The result has the range of long, not int: this value would not survive a narrowing to 32
  // bits.
  EXPECT_EQ(watoi(L"9223372036854775807"), LONG_MAX);
}

struct LtowCase {
  const char* name;
  long value;
  int radix;
  std::wstring text;
};

class Ltow : public ::testing::TestWithParam<LtowCase> {};

TEST_P(Ltow, Text) {
  // 66 is the exact need of the longest case: LONG_MIN in binary is a minus sign and 64 digits,
  // plus the terminator. The '#' fill exposes a missing terminator, above all in the empty
  // results, where the text would otherwise start with '#'.
  wchar_t buf[66];
  wmemset(buf, L'#', 66);
  EXPECT_EQ(ltow(GetParam().value, buf, GetParam().radix), buf);
  EXPECT_EQ(std::wstring(buf), GetParam().text);
}

// Negative values are written as a minus sign and a magnitude in every radix tried, not as a two's
// complement pattern. LONG_MIN matters because its magnitude, 2^63, does not fit in a long. Digits
// above 9 are capitals, and a radix outside 2 to 36 gives an empty string.
INSTANTIATE_TEST_SUITE_P(
    Cases, Ltow,
    ::testing::Values(LtowCase{"hex", 255, 16, L"FF"}, LtowCase{"negative_decimal", -10, 10, L"-10"},
                      LtowCase{"zero_binary", 0, 2, L"0"}, LtowCase{"radix_36", 35, 36, L"Z"},
                      LtowCase{"int_min_hex", -2147483648L, 16, L"-80000000"},
                      LtowCase{"long_min_hex", LONG_MIN, 16, L"-8000000000000000"},
                      LtowCase{"long_min_decimal", LONG_MIN, 10, L"-9223372036854775808"},
                      LtowCase{"long_min_binary", LONG_MIN, 2, L"-1" + std::wstring(63, L'0')},
                      LtowCase{"long_max_binary", LONG_MAX, 2, std::wstring(63, L'1')},
                      LtowCase{"long_max_radix_36", LONG_MAX, 36, L"1Y2P0IJ32E8E7"},
                      LtowCase{"radix_one_empty", 5, 1, L""}, LtowCase{"radix_zero_empty", 5, 0, L""},
                      LtowCase{"radix_negative_empty", 5, -10, L""},
                      LtowCase{"radix_37_empty", 5, 37, L""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Wtoa, LowByteNarrowing) {
  char out[8];
  const wchar_t text[] = {0x141, 0x62, 0};
  wtoa(out, text);
  // The literal is split because a hex escape takes as many hex digits as follow; "\x41b" would be
  // one character. 0x141 keeps its low byte 0x41, which is 'A'.
  EXPECT_STREQ(out, "\x41" "b");
  // 0x100 has a low byte of zero, and copying ends there: 'a' and the zero are written, and the
  // third byte keeps its '#'.
  const wchar_t ended[] = {0x61, 0x100, 0x62, 0};
  memset(out, '#', sizeof out);
  wtoa(out, ended);
  // Compared with an explicit length, since a plain string comparison would stop at the zero and
  // miss the third byte.
  EXPECT_EQ(std::string(out, 3), std::string("a\0#", 3));
}

TEST(Atow, SignExtendsEveryByte) {
  wchar_t out[4];
  atow(out, "a\xE9");
  EXPECT_EQ(out[0], L'a');
  // The byte E9 is -23 as a signed char, and widening keeps that value, so the result is neither
  // U+00E9 nor a decoded UTF-8 character.
  EXPECT_EQ(static_cast<uint32_t>(out[1]), 0xFFFFFFE9u);
  EXPECT_EQ(out[2], 0);
}

// A null first argument continues from the remembered position, and a new string replaces it, so
// two texts cannot be split in turns. Delimiters at the start are skipped and a run such as ";;"
// counts as one, so no empty tokens appear.
TEST(Wcstok2, TokenizesWithOneProcessPosition) {
  wchar_t text[] = L",a,b;;c;";
  EXPECT_EQ(std::wstring(wcstok2(text, L",;")), L"a");
  EXPECT_EQ(std::wstring(wcstok2(nullptr, L",;")), L"b");
  EXPECT_EQ(std::wstring(wcstok2(nullptr, L",;")), L"c");
  EXPECT_EQ(wcstok2(nullptr, L",;"), nullptr);
  wchar_t other[] = L"x y";
  EXPECT_EQ(std::wstring(wcstok2(other, L" ")), L"x");
  EXPECT_EQ(std::wstring(wcstok2(nullptr, L" ")), L"y");
}

// ---------------------------------------------------------------------------
// Time texts (TZ=UTC)
// ---------------------------------------------------------------------------

TEST(TimeText, CtimeOfTheEpoch) {
  const time_t t = 0;
  const wchar_t* text = wctime(&t);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::wstring(text), L"Thu Jan  1 00:00:00 1970\n");
}

TEST(TimeText, AsctimeSharesTheBuffer) {
  struct tm tm = {};
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 1 mean February 2024. The weekday is
  // set by hand, as wasctime is handed a finished tm.
  tm.tm_year = 124;
  tm.tm_mon = 1;
  tm.tm_mday = 29;
  tm.tm_hour = 13;
  tm.tm_min = 5;
  tm.tm_sec = 9;
  tm.tm_wday = 4;
  const wchar_t* a = wasctime(&tm);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(std::wstring(a), L"Thu Feb 29 13:05:09 2024\n");
  const time_t t = 86400;
  // The same pointer comes back, and the text that a showed before is overwritten. A caller who
  // needs the first text must copy it before the next call to either function.
  EXPECT_EQ(wctime(&t), a);
  EXPECT_EQ(std::wstring(a), L"Fri Jan  2 00:00:00 1970\n");
}

TEST(TimeText, OverLongYearsAnswerNull) {
  // The first second whose year has five digits, one more than the fixed-width text has room for.
  // The second before it is checked at the end, so the limit is pinned from both sides.
  const time_t year10000 = 253402300800;  // 10000-01-01 00:00:00 UTC
  EXPECT_EQ(wctime(&year10000), nullptr);
  struct tm tm = {};
  tm.tm_year = 10000 - 1900;
  tm.tm_mday = 1;
  EXPECT_EQ(wasctime(&tm), nullptr);
  // Adding 1900 to this year does not fit in an int, so the refusal must also hold at the far end
  // of the range.
  tm.tm_year = INT_MAX;
  EXPECT_EQ(wasctime(&tm), nullptr);
  const time_t last = 253402300799;  // 9999-12-31 23:59:59
  const wchar_t* text = wctime(&last);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::wstring(text), L"Fri Dec 31 23:59:59 9999\n");
}

TEST(TimeText, NullArgumentsAnswerNull) {
  EXPECT_EQ(wctime(nullptr), nullptr);
  EXPECT_EQ(wasctime(nullptr), nullptr);
}

}  // namespace
