// Plain duplicates and the low-byte 8-bit form.

#include <stdint.h>

#include <string>

#include <gtest/gtest.h>

#include "case_name.h"
#include "cu.h"

namespace {

using test_support::operator<<;

struct DupCase {
  const char* name;
  long max;
  std::string expected;
};

class StrDup : public ::testing::TestWithParam<DupCase> {};

// A positive max caps the number of characters, so 3 gives "abc", while 6 and 100 reach the end of
// the text first. Zero and negative values mean no limit. The wide test below runs the same rows.
TEST_P(StrDup, NarrowText) {
  char* p = CuStrDup("abcdef", GetParam().max);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::string(p), GetParam().expected);
  CuFree(p);
}

TEST_P(StrDup, WideText) {
  wchar_t* p = CuStrDup(L"abcdef", GetParam().max);
  ASSERT_NE(p, nullptr);
  const std::string& e = GetParam().expected;
  // The expected text is widened byte by byte, which is correct because the rows hold ASCII.
  EXPECT_EQ(std::wstring(p), std::wstring(e.begin(), e.end()));
  CuFree(p);
}

INSTANTIATE_TEST_SUITE_P(Cases, StrDup,
                         ::testing::Values(DupCase{"cut_to_three", 3, "abc"}, DupCase{"max_zero_whole", 0, "abcdef"},
                                           DupCase{"max_negative_whole", -1, "abcdef"},
                                           DupCase{"max_equal_whole", 6, "abcdef"},
                                           DupCase{"max_larger_whole", 100, "abcdef"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Null still yields a block that the caller must free, with or without a limit.
TEST(StrDup, NullGivesTheEmptyText) {
  char* a = CuStrDup(static_cast<const char*>(nullptr), 0);
  wchar_t* w = CuStrDup(static_cast<const wchar_t*>(nullptr), 3);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(w, nullptr);
  EXPECT_STREQ(a, "");
  EXPECT_EQ(std::wstring(w), L"");
  CuFree(a);
  CuFree(w);
}

TEST(StrDup8, KeepsTheLowByte) {
  // 0x141 loses its high part and becomes 0x41, the letter A; 0xE9 fits in a byte and stays as it
  // is.
  const wchar_t text[] = {0x141, 0x61, 0xE9, 0};
  char* p = CuStrDup8(text);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::string(p), "\x41" "a\xE9");
  CuFree(p);
}

TEST(StrDup8, LowByteZeroEndsTheText) {
  // 0x100 has the low byte 0, which a reader of the result takes for the terminator, so 0x62 is
  // not seen.
  const wchar_t text[] = {0x61, 0x100, 0x62, 0};
  char* p = CuStrDup8(text);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::string(p), "a");
  CuFree(p);
  char* empty = CuStrDup8(nullptr);
  ASSERT_NE(empty, nullptr);
  EXPECT_STREQ(empty, "");
  CuFree(empty);
}

struct Cpy8Case {
  const char* name;
  const wchar_t* source;
  long size;
  std::string written;  // bytes written, terminator included when written
};

class StrCpy8Buffer : public ::testing::TestWithParam<Cpy8Case> {};

// The buffer starts as twelve # marks. The first written.size() bytes must match the row and the
// rest must still be #, so a missing terminator and a stray extra byte both show up.
TEST_P(StrCpy8Buffer, WritesExactlyTheseBytes) {
  const Cpy8Case& c = GetParam();
  std::string dst(12, '#');
  EXPECT_EQ(CuStrCpy8(&dst[0], c.source, c.size, 0), &dst[0]);
  EXPECT_EQ(dst.substr(0, c.written.size()), c.written);
  EXPECT_EQ(dst.substr(c.written.size()), std::string(dst.size() - c.written.size(), '#'));
}

// The size counts bytes, and the terminator is written when there is room for it: "abcde" with
// size 5 has none, with size 6 it has one. std::string("abcde", 6) takes in the literal's own NUL
// to express that. A null source writes one NUL if the size is positive, otherwise nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, StrCpy8Buffer,
    ::testing::Values(Cpy8Case{"cut_unterminated", L"abcde", 3, "abc"},
                      Cpy8Case{"one_short_unterminated", L"abcde", 5, "abcde"},
                      Cpy8Case{"fits_terminated", L"abcde", 6, std::string("abcde", 6)},
                      Cpy8Case{"low_bytes", L"\u0141\u00e9", 8, std::string("\x41\xE9", 3)},
                      Cpy8Case{"size_zero_nothing", L"abc", 0, ""},
                      Cpy8Case{"size_negative_nothing", L"abc", -4, ""},
                      Cpy8Case{"null_one_nul", nullptr, 3, std::string(1, '\0')},
                      Cpy8Case{"null_size_zero_nothing", nullptr, 0, ""},
                      Cpy8Case{"null_size_negative_nothing", nullptr, -1, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Unlike a C string, the string object keeps the zero byte made from 0x100, so three characters
// give three bytes. The old contents are replaced, by nothing at all when the source is null.
TEST(StrCpy8String, OneByteForEveryCharacter) {
  std::string out = "previous";
  const wchar_t text[] = {0x61, 0x100, 0x141, 0};
  EXPECT_EQ(CuStrCpy8(out, text, 0), out.c_str());
  EXPECT_EQ(out, std::string("a\0\x41", 3));
  CuStrCpy8(out, nullptr, 0);
  EXPECT_EQ(out, "");
}

}  // namespace
