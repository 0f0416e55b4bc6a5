// UTF-8 conversions: single characters, whole texts, the buffer and string
// forms, the one-pass checked decoder of the parse events, and a round trip
// against glibc's iconv.

#include <iconv.h>
#include <stdint.h>
#include <string.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "case_name.h"
#include "cu.h"
#include "utf8.h"

namespace {

using test_support::operator<<;

// Takes numbers because some units cannot be written in a literal: 0xFFFFFFFF becomes a negative
// wchar_t where that type is signed and has 32 bits. A zero is stored like the others and does not
// end the string.
std::wstring Units(std::initializer_list<uint32_t> units) {
  std::wstring w;
  for (uint32_t u : units) w.push_back(static_cast<wchar_t>(u));
  return w;
}

// Takes over a block returned by the library: copies the text up to its NUL, then frees it. A null
// result is recorded as a failure and read as empty text, so the test can go on without reading
// through it.
std::wstring TakeWide(wchar_t* w) {
  EXPECT_NE(w, nullptr);
  std::wstring out = w != nullptr ? w : L"";
  CuFree(w);
  return out;
}

// The same for 8-bit text.
std::string TakeBytes(char* s) {
  EXPECT_NE(s, nullptr);
  std::string out = s != nullptr ? s : "";
  CuFree(s);
  return out;
}

// ---------------------------------------------------------------------------
// CuWideToUTF8
// ---------------------------------------------------------------------------

struct EncodeCase {
  const char* name;
  uint32_t unit;
  // A string with a length, so that the row for unit 0 can expect one zero byte.
  std::string bytes;
};

class WideToUtf8 : public ::testing::TestWithParam<EncodeCase> {};

// The function returns the number of bytes and writes no terminator. The longest form here has 3
// bytes, so out[n] still lies in the 8-byte buffer and must keep its 0xAA filling.
TEST_P(WideToUtf8, WritesTheUnitsForm) {
  const EncodeCase& c = GetParam();
  unsigned char out[8];
  memset(out, 0xAA, sizeof out);
  const int n = CuWideToUTF8(out, static_cast<wchar_t>(c.unit));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), static_cast<size_t>(n)), c.bytes);
  EXPECT_EQ(out[n], 0xAA) << "no terminator";
}

// The rows sit on both sides of the length limits: 0x7F and 0x80, 0x7FF and 0x800. 0x20AC splits
// into the bits 0010, 000010 and 101100, hence E2 82 AC. A lone surrogate is written as three
// bytes. Units above 0xFFFF become U+FFFD; the low 16 bits of 0x1003C are those of "<", so plain
// truncation would turn the unit into markup.
INSTANTIATE_TEST_SUITE_P(
    Cases, WideToUtf8,
    ::testing::Values(EncodeCase{"nul", 0x0, std::string(1, '\0')},
                      EncodeCase{"ascii", 0x41, "A"},
                      EncodeCase{"last_one_byte", 0x7F, "\x7F"},
                      EncodeCase{"first_two_byte", 0x80, "\xC2\x80"},
                      EncodeCase{"e_acute", 0xE9, "\xC3\xA9"},
                      EncodeCase{"last_two_byte", 0x7FF, "\xDF\xBF"},
                      EncodeCase{"first_three_byte", 0x800, "\xE0\xA0\x80"},
                      EncodeCase{"euro", 0x20AC, "\xE2\x82\xAC"},
                      EncodeCase{"surrogate", 0xD800, "\xED\xA0\x80"},
                      EncodeCase{"u_ffff", 0xFFFF, "\xEF\xBF\xBF"},
                      EncodeCase{"above_bmp_not_lt", 0x1003C, "\xEF\xBF\xBD"},
                      EncodeCase{"above_bmp_not_a", 0x10041, "\xEF\xBF\xBD"},
                      EncodeCase{"max_code_point", 0x10FFFF, "\xEF\xBF\xBD"},
                      EncodeCase{"negative", 0xFFFFFFFF, "\xEF\xBF\xBD"},
                      EncodeCase{"negative_ascii_low_bits", 0x8000002F, "\xEF\xBF\xBD"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// CuUTF8ToWide
// ---------------------------------------------------------------------------

struct DecodeOneCase {
  const char* name;
  std::string bytes;
  long n;
  uint32_t unit;
};

class Utf8ToWide : public ::testing::TestWithParam<DecodeOneCase> {};

// The caller states the sequence length, and the decoder answers 0xFFFF when the bytes do not form
// one character of that length. The four zero bytes behind the sequence keep memory readable past
// n.
TEST_P(Utf8ToWide, DecodesExactlyNBytes) {
  const DecodeOneCase& c = GetParam();
  std::string padded = c.bytes + std::string(4, '\0');
  EXPECT_EQ(static_cast<uint32_t>(CuUTF8ToWide(reinterpret_cast<const unsigned char*>(padded.data()), c.n)),
            c.unit);
}

// C3 A9 gives 3 * 64 + 0x29 = 0xE9. An overlong form is refused: E0 9F BF would be 0x7FF, which
// fits in two bytes, and E0 A0 80 is the first that needs three. EF BF BF decodes to 0xFFFF, the
// same value as a failure, so the answer alone cannot tell the two apart.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8ToWide,
    ::testing::Values(DecodeOneCase{"ascii", "A", 1, 0x41},
                      DecodeOneCase{"high_byte_alone", "\x80", 1, 0xFFFF},
                      DecodeOneCase{"two_byte", "\xC3\xA9", 2, 0xE9},
                      DecodeOneCase{"two_byte_bad_second", "\xC3\x41", 2, 0xFFFF},
                      DecodeOneCase{"two_byte_second_is_lead", "\xC3\xC3", 2, 0xFFFF},
                      DecodeOneCase{"overlong_c0_80", "\xC0\x80", 2, 0xFFFF},
                      DecodeOneCase{"overlong_c1_bf", "\xC1\xBF", 2, 0xFFFF},
                      DecodeOneCase{"three_byte", "\xE2\x82\xAC", 3, 0x20AC},
                      DecodeOneCase{"three_byte_bad_third", "\xE2\x82\x41", 3, 0xFFFF},
                      DecodeOneCase{"overlong_e0_80", "\xE0\x80\xAF", 3, 0xFFFF},
                      DecodeOneCase{"overlong_e0_9f", "\xE0\x9F\xBF", 3, 0xFFFF},
                      DecodeOneCase{"smallest_three_byte", "\xE0\xA0\x80", 3, 0x800},
                      DecodeOneCase{"surrogate", "\xED\xA0\x80", 3, 0xD800},
                      DecodeOneCase{"u_ffff", "\xEF\xBF\xBF", 3, 0xFFFF},
                      DecodeOneCase{"four_bytes", "\xF0\x90\x80\x80", 4, 0xFFFF},
                      DecodeOneCase{"zero_bytes", "A", 0, 0xFFFF}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Whole-text decoding: CuStrDup16 and both CuStrCpy16 forms agree.
// ---------------------------------------------------------------------------

struct DecodeCase {
  const char* name;
  std::string bytes;
  std::wstring wide;  // empty for invalid text
};

// 36 bytes, which is four words of 8 and 4 bytes over, so whatever follows it is met after a long
// ASCII run.
const std::string kLongAscii = "0123456789abcdefghijklmnopqrstuvwxyz";

std::string Repeat(const std::string& s, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += s;
  return out;
}

// One bad sequence makes the whole result empty, however much valid text surrounds it; "ab"
// followed by a cut sequence does not give "ab". U+FFFF counts as bad too, while surrogates and
// U+FFFE are kept. Literals are split where the next letter is a hex digit, as in "a\xF0" "b",
// because the escape would otherwise take it in. The checked decoder further down runs these rows
// as well.
std::vector<DecodeCase> DecodeCases() {
  return {
      {"empty", "", L""},
      {"ascii", "abc", L"abc"},
      {"cafe", "caf\xC3\xA9", Units({0x63, 0x61, 0x66, 0xE9})},
      {"two_byte_min", "\xC2\x80", Units({0x80})},
      {"three_byte_min", "\xE0\xA0\x80", Units({0x800})},
      {"surrogate_kept", "\xED\xA0\x80\xED\xBF\xBF", Units({0xD800, 0xDFFF})},
      {"u_fffd", "\xEF\xBF\xBD", Units({0xFFFD})},
      {"u_fffe", "\xEF\xBF\xBE", Units({0xFFFE})},
      {"long_ascii_then_mixed", kLongAscii + "\xC3\xA9\xE2\x82\xAC" + kLongAscii,
       Units({}) + std::wstring(kLongAscii.begin(), kLongAscii.end()) + Units({0xE9, 0x20AC}) +
           std::wstring(kLongAscii.begin(), kLongAscii.end())},
      {"lead_f0", "a\xF0" "b", L""},
      {"four_byte_form", "\xF0\x90\x80\x80", L""},
      {"lead_ff", "\xFF", L""},
      {"stray_continuation", "a\x80" "b", L""},
      {"stray_after_fast_path", kLongAscii + "\x80", L""},
      {"two_byte_cut_by_end", "ab\xC3", L""},
      {"three_byte_cut_by_end", "ab\xE2\x82", L""},
      {"three_byte_cut_after_fast_path", kLongAscii + "\xE2\x82", L""},
      {"u_ffff", "a\xEF\xBF\xBF", L""},
      {"overlong_nul", "\xC0\x80" "A", L""},
      {"overlong_c1", "\xC1\xBF", L""},
      {"overlong_slash_three_byte", "\xE0\x80\xAF", L""},
      {"overlong_e0_9f", "\xE0\x9F\xBF", L""},
      // Where the leading ASCII run ends: inside, at and after a word of 8.
      {"ascii_7_then_three_byte", "abcdefg\xE2\x82\xAC", std::wstring(L"abcdefg") + Units({0x20AC})},
      {"ascii_8_then_two_byte", "abcdefgh\xC3\xA9", std::wstring(L"abcdefgh") + Units({0xE9})},
      {"ascii_9_then_lead_ff", "abcdefghi\xFF", L""},
      {"ascii_16_then_cut_sequence", "0123456789abcdef\xE2\x82", L""},
      {"ascii_17_then_overlong", "0123456789abcdefg\xC0\xAF", L""},
      // Whole blocks of the validating count from the third byte on.
      {"invalid_block_near_the_start", "c" + std::string(31, '\xFF') + "3V<V", L""},
      {"two_byte_blocks", "ab" + std::string(20, 'x') + Repeat("\xC3\xA9", 24),
       std::wstring(L"ab") + std::wstring(20, L'x') + std::wstring(24, static_cast<wchar_t>(0xE9))},
  };
}

class WholeDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(WholeDecode, StrDup16) {
  EXPECT_EQ(TakeWide(CuStrDup16(GetParam().bytes.c_str(), 0)), GetParam().wide);
}

TEST_P(WholeDecode, StrCpy16IntoBuffer) {
  // A sequence gives no more units than it has bytes, so the byte count plus a terminator is
  // enough. The copy below has no limit and relies on that.
  std::vector<wchar_t> dst(GetParam().bytes.size() + 2, L'#');
  EXPECT_EQ(CuStrCpy16(dst.data(), GetParam().bytes.c_str(), 0, 0), dst.data());
  EXPECT_EQ(std::wstring(dst.data()), GetParam().wide);
}

TEST_P(WholeDecode, StrCpy16IntoString) {
  // Starts with text in it, so that a row with invalid bytes shows the old contents being cleared.
  std::wstring out = L"previous";
  EXPECT_EQ(std::wstring(CuStrCpy16(out, GetParam().bytes.c_str(), 0, 0)), GetParam().wide);
  EXPECT_EQ(out, GetParam().wide);
}

INSTANTIATE_TEST_SUITE_P(Cases, WholeDecode, ::testing::ValuesIn(DecodeCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// In raw mode the bytes are not decoded: C3 A9 stays two units. They are widened as unsigned
// values, so FF gives 0xFF; widening a signed char would give a negative unit.
TEST(StrDup16, RawWidensEveryByteUnsigned) {
  EXPECT_EQ(TakeWide(CuStrDup16("caf\xC3\xA9", 1)), Units({0x63, 0x61, 0x66, 0xC3, 0xA9}));
  EXPECT_EQ(TakeWide(CuStrDup16("\xFF\x80", 1)), Units({0xFF, 0x80}));
}

TEST(StrDup16, NullGivesTheEmptyText) {
  EXPECT_EQ(TakeWide(CuStrDup16(nullptr, 0)), L"");
  EXPECT_EQ(TakeWide(CuStrDup16(nullptr, 1)), L"");
}

// ---------------------------------------------------------------------------
// CuStrDupUTF8
// ---------------------------------------------------------------------------

struct EncodeTextCase {
  const char* name;
  std::wstring wide;
  std::string bytes;
};

class StrDupUtf8 : public ::testing::TestWithParam<EncodeTextCase> {};

TEST_P(StrDupUtf8, Encodes) { EXPECT_EQ(TakeBytes(CuStrDupUTF8(GetParam().wide.c_str())), GetParam().bytes); }

// Encoding does not fail the way decoding does: a unit that has no form here is replaced by EF BF
// BD and the text goes on. In ascii_run_broken_late the d after 0x1F600 is still written. The
// mixed row takes 1 + 2 + 3 + 1 = 7 bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, StrDupUtf8,
    ::testing::Values(
        EncodeTextCase{"empty", L"", ""},
        EncodeTextCase{"u_007f_one_byte", Units({0x7F}), "\x7F"},
        EncodeTextCase{"u_0080_two_bytes", Units({0x80}), "\xC2\x80"},
        EncodeTextCase{"u_07ff_two_bytes", Units({0x7FF}), "\xDF\xBF"},
        EncodeTextCase{"u_0800_three_bytes", Units({0x800}), "\xE0\xA0\x80"},
        EncodeTextCase{"u_ffff_three_bytes", Units({0xFFFF}), "\xEF\xBF\xBF"},
        EncodeTextCase{"mixed", Units({0x61, 0xE9, 0x20AC, 0x62}), "a\xC3\xA9\xE2\x82\xAC" "b"},
        EncodeTextCase{"above_bmp_is_fffd_not_lt", Units({0x41, 0x1003C, 0x42}), "A\xEF\xBF\xBD" "B"},
        EncodeTextCase{"negative_is_fffd", Units({0xFFFFFFFF, 0x41}), "\xEF\xBF\xBD" "A"},
        EncodeTextCase{"long_ascii_then_wide", L"abcdefghijk\u00e9", "abcdefghijk\xC3\xA9"},
        EncodeTextCase{"ascii_run_broken_late", Units({0x61, 0x62, 0x63, 0x1F600, 0x64}),
                       "abc\xEF\xBF\xBD" "d"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StrDupUtf8, NullGivesTheEmptyText) { EXPECT_EQ(TakeBytes(CuStrDupUTF8(nullptr)), ""); }

// ---------------------------------------------------------------------------
// CuStrCpy16 into a caller's buffer: limits and terminators.
// ---------------------------------------------------------------------------

struct CopyCase {
  const char* name;
  const char* source;  // may be null
  // Counted in units written. Zero means no limit, and a negative value writes nothing.
  long max;
  char raw;
  std::wstring written;  // the units written, terminator included when written
};

class StrCpy16Buffer : public ::testing::TestWithParam<CopyCase> {};

// Compares the full 16 units, including those behind a NUL: first the expected ones, then
// untouched # marks. A row may therefore expect 16 units at most.
TEST_P(StrCpy16Buffer, WritesExactlyTheseUnits) {
  const CopyCase& c = GetParam();
  std::vector<wchar_t> dst(16, L'#');
  EXPECT_EQ(CuStrCpy16(dst.data(), c.source, c.max, c.raw), dst.data());
  const std::wstring got(dst.data(), dst.size());
  EXPECT_EQ(got.substr(0, c.written.size()), c.written);
  EXPECT_EQ(got.substr(c.written.size()), std::wstring(dst.size() - c.written.size(), L'#'))
      << "wrote past the expected units";
}

// The two modes treat the limit differently. Raw mode keeps one unit for the terminator: "abcdef"
// with 4 gives abc and a NUL, and with 1 just the NUL. UTF-8 mode fills the limit and adds a
// terminator if there is room: 4 gives abcd without one, 7 gives the text with one. The limit
// counts units, so the two bytes of é use up one. Invalid text leaves a single NUL, and the units
// before the bad byte are not written.
INSTANTIATE_TEST_SUITE_P(
    Cases, StrCpy16Buffer,
    ::testing::Values(
        CopyCase{"cut_utf8_unterminated", "abcdef", 4, 0, L"abcd"},
        CopyCase{"cut_raw_terminated", "abcdef", 4, 1, std::wstring(L"abc") + L'\0'},
        CopyCase{"no_limit_utf8", "abcdef", 0, 0, std::wstring(L"abcdef") + L'\0'},
        CopyCase{"no_limit_raw", "ab\xE9", 0, 1, Units({0x61, 0x62, 0xE9, 0})},
        CopyCase{"exact_fit_utf8", "abcdef", 7, 0, std::wstring(L"abcdef") + L'\0'},
        CopyCase{"one_short_utf8", "abcdef", 6, 0, L"abcdef"},
        CopyCase{"exact_fit_raw", "abcdef", 7, 1, std::wstring(L"abcdef") + L'\0'},
        CopyCase{"max_one_raw_only_terminator", "abcdef", 1, 1, std::wstring(1, L'\0')},
        CopyCase{"max_one_utf8_one_unit", "abcdef", 1, 0, L"a"},
        CopyCase{"multibyte_cut", "caf\xC3\xA9!", 4, 0, Units({0x63, 0x61, 0x66, 0xE9})},
        CopyCase{"negative_max_writes_nothing", "abc", -1, 0, L""},
        CopyCase{"negative_max_raw_writes_nothing", "abc", -1, 1, L""},
        CopyCase{"null_source_utf8", nullptr, 0, 0, std::wstring(1, L'\0')},
        CopyCase{"null_source_raw", nullptr, 3, 1, std::wstring(1, L'\0')},
        CopyCase{"invalid_lone_terminator", "ab\x80", 8, 0, std::wstring(1, L'\0')},
        CopyCase{"overlong_lone_terminator", "\xC0\xAF", 8, 0, std::wstring(1, L'\0')},
        CopyCase{"cut_inside_ascii_run", "abcdefghij\xC3\xA9", 5, 0, L"abcde"},
        CopyCase{"cut_after_ascii_run", "abcdefghi\xC3\xA9", 10, 0,
                 std::wstring(L"abcdefghi") + Units({0xE9})},
        CopyCase{"invalid_after_ascii_run", "abcdefghi\x80", 16, 0, std::wstring(1, L'\0')}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StrCpy16Buffer, NullDestinationAnswersNull) { EXPECT_EQ(CuStrCpy16(nullptr, "abc", 0, 0), nullptr); }

// ---------------------------------------------------------------------------
// CuStrCpy16 into a string: byte limit.
// ---------------------------------------------------------------------------

struct StringCase {
  const char* name;
  std::string source;  // may hold NULs
  // Needed because a std::string cannot stand for a null pointer.
  bool null_source;
  char raw;
  // Counts source bytes, not units. Zero means up to the NUL, and a negative value gives an empty
  // text.
  long len;
  std::wstring out;
};

class StrCpy16String : public ::testing::TestWithParam<StringCase> {};

TEST_P(StrCpy16String, Converts) {
  const StringCase& c = GetParam();
  std::wstring out = L"previous";
  // The argument order differs from the buffer form: here raw comes before the limit, there the
  // limit comes before raw. Both are plain numbers, so a swapped pair would still compile.
  const wchar_t* text = CuStrCpy16(out, c.null_source ? nullptr : c.source.c_str(), c.raw, c.len);
  EXPECT_EQ(out, c.out);
  EXPECT_EQ(text, out.c_str());
}

// A sequence that starts inside the limit is read to its end: with a limit of 2, E2 82 AC still
// gives the euro sign, and the x behind it is left out. Bytes beyond the limit are not checked, so
// "ab\x80" with 2 is valid and gives ab, while a bad byte within the limit empties the result. A
// limit past the NUL stops at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Cases, StrCpy16String,
    ::testing::Values(
        StringCase{"whole_utf8", "caf\xC3\xA9", false, 0, 0, Units({0x63, 0x61, 0x66, 0xE9})},
        StringCase{"limit_reads_whole_sequence", "\xE2\x82\xAC" "x", false, 0, 2, Units({0x20AC})},
        StringCase{"limit_one_byte", "ab", false, 0, 1, L"a"},
        StringCase{"limit_past_nul", "ab", false, 0, 10, L"ab"},
        StringCase{"limit_hides_invalid_tail", "ab\x80", false, 0, 2, L"ab"},
        StringCase{"invalid_in_limit", "a\x80" "b", false, 0, 3, L""},
        StringCase{"negative_len", "abc", false, 0, -1, L""},
        StringCase{"null_utf8", "", true, 0, 0, L""},
        StringCase{"raw_whole", "ab\xE9", false, 1, 0, Units({0x61, 0x62, 0xE9})},
        StringCase{"raw_limit", "abcdef", false, 1, 3, L"abc"},
        StringCase{"raw_stops_at_nul", std::string("ab\0cd", 5), false, 1, 5, L"ab"},
        StringCase{"raw_negative_len", "abc", false, 1, -2, L""},
        StringCase{"raw_null", "", true, 1, 4, L""}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The one-pass checked decoder (what the parse events use) gives what
// CuStrDup16 gives for a NUL-terminated copy of the same bytes.
// ---------------------------------------------------------------------------

// Decodes the bytes from a block of exactly their size into a block of
// exactly one unit per byte, so the sanitizer sees any access past either.
std::wstring DecodeChecked(const std::string& bytes) {
  const size_t n = bytes.size();
  std::unique_ptr<unsigned char[]> in(new unsigned char[n]);
  memcpy(in.get(), bytes.data(), n);
  std::unique_ptr<wchar_t[]> out(new wchar_t[n]);
  // The answer is the number of units, or -1 for invalid bytes. No terminator is counted on: the
  // output block has no unit to spare for one when the text is pure ASCII.
  const long units = cu::detail::Utf8DecodeChecked(in.get(), n, out.get());
  EXPECT_GE(units, -1);
  EXPECT_LE(units, static_cast<long>(n));
  // Invalid and empty text both become an empty string, as in the wide field of DecodeCase, so one
  // comparison serves both.
  return units > 0 ? std::wstring(out.get(), static_cast<size_t>(units)) : std::wstring();
}

// CuStrDup16 on the bytes as a C string: up to the first NUL.
std::wstring DupOfCopy(const std::string& bytes) { return TakeWide(CuStrDup16(bytes.c_str(), 0)); }

class CheckedDecode : public ::testing::TestWithParam<DecodeCase> {};

// Both decoders are held to the same expected text. That works for rows with a NUL as well, since
// the checked decoder stops there although it is given the full length.
TEST_P(CheckedDecode, AgreesWithStrDup16) {
  EXPECT_EQ(DecodeChecked(GetParam().bytes), GetParam().wide);
  EXPECT_EQ(DupOfCopy(GetParam().bytes), GetParam().wide);
}

const std::string kAscii32 = "<item id=\"42\">text &amp; more</";
// Widened byte by byte, which holds because the text is pure ASCII.
const std::wstring kWide32(kAscii32.begin(), kAscii32.end());

// Adds rows that a C string cannot carry, and characters lying across a 16-byte boundary. Bytes
// behind a NUL do not matter: "ab", NUL, FF gives ab. A NUL inside a sequence does not rescue it:
// E2 82 NUL is invalid. After 15 letters the lead of a three-byte character is at offset 15 and
// its other bytes are at 16 and 17. The lengths given to std::string are needed to keep the NULs.
std::vector<DecodeCase> CheckedDecodeCases() {
  std::vector<DecodeCase> cases = DecodeCases();
  const std::vector<DecodeCase> more = {
      {"nul_ends_the_text", std::string("ab\0\xFF", 4), L"ab"},
      {"nul_first", std::string("\0abc", 4), L""},
      {"nul_after_chunks", kAscii32 + std::string("x\0\x80", 3) + kAscii32, kWide32 + L"x"},
      {"nul_inside_a_sequence", std::string("ab\xE2\x82\0", 5) + kAscii32, L""},
      {"nul_in_a_mixed_chunk", kAscii32 + std::string("\xC3\xA9z\0\xC3", 5) + kAscii32,
       kWide32 + Units({0xE9, 'z'})},
      {"invalid_before_a_nul", kAscii32 + std::string("\x80\0", 2), L""},
      {"three_byte_across_chunks", std::string(15, 'a') + "\xE2\x82\xAC" + kAscii32,
       std::wstring(15, L'a') + Units({0x20AC}) + kWide32},
      {"two_byte_across_chunks", std::string(15, 'a') + "\xC3\xA9" + kAscii32,
       std::wstring(15, L'a') + Units({0xE9}) + kWide32},
      {"u_ffff_across_chunks", std::string(15, 'a') + "\xEF\xBF\xBF" + kAscii32, L""},
      {"overlong_across_chunks", std::string(15, 'a') + "\xE0\x9F\xBF" + kAscii32, L""},
      {"cut_sequence_in_last_chunk", kAscii32 + std::string(15, 'a') + "\xE2\x82", L""},
      {"two_byte_ends_the_last_chunk", std::string(16, 'a') + std::string(15, 'b') + "\xC3\xA9",
       std::wstring(16, L'a') + std::wstring(15, L'b') + Units({0xE9})},
      {"only_three_byte", "\xE6\x97\xA5\xE6\x9C\xAC\xE6\x97\xA5\xE6\x9C\xAC\xE6\x97\xA5\xE6\x9C\xAC\xE6\x97\xA5",
       Units({0x65E5, 0x672C, 0x65E5, 0x672C, 0x65E5, 0x672C, 0x65E5})},
      {"four_byte_after_chunks", kAscii32 + kAscii32 + "\xF0\x9F\x98\x80", L""},
      {"lead_ff_after_chunks", kAscii32 + "\xC3\xA9" + kAscii32 + "\xFF", L""},
  };
  cases.insert(cases.end(), more.begin(), more.end());
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, CheckedDecode, ::testing::ValuesIn(CheckedDecodeCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// One piece at every offset of ASCII texts of every length around the
// decoder's steps (8, 16 and 18 bytes) and the bridges' 256-unit buffer.
struct Piece {
  const char* name;
  std::string bytes;
  // Decides what the whole text must become: kValid keeps the letters on both sides, kInvalid
  // empties the result, and kEndsText keeps what stands before the piece.
  enum { kValid, kInvalid, kEndsText } kind;
  std::wstring wide;  // for kValid
};

class CheckedDecodePiece : public ::testing::TestWithParam<Piece> {};

// Builds texts of n bytes in total and moves the piece from the front to the very end, where a cut
// sequence meets the end of the input instead of a letter. With n = 5 and the piece C3 A9 at
// offset 1, the filler is "abc", the bytes are a C3 A9 b c, and the result is the four units a,
// 0xE9, b, c.
TEST_P(CheckedDecodePiece, AtEveryOffset) {
  const Piece& p = GetParam();
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 50; ++n) lengths.push_back(n);
  for (size_t n = 250; n <= 262; ++n) lengths.push_back(n);
  for (size_t n : {511, 512, 513}) lengths.push_back(n);
  for (size_t n : lengths) {
    if (n < p.bytes.size()) continue;
    for (size_t at = 0; at + p.bytes.size() <= n; ++at) {
      std::string bytes;
      // The filler is ASCII letters, none of which can complete a cut sequence, so an invalid
      // piece stays invalid at every offset.
      for (size_t i = 0; i < n - p.bytes.size(); ++i) bytes.push_back(static_cast<char>('a' + i % 26));
      // Must be copied before the insert below, because the expected text is put together from the
      // letters without the piece.
      const std::wstring filler(bytes.begin(), bytes.end());
      bytes.insert(at, p.bytes);
      std::wstring want;
      if (p.kind == Piece::kValid) {
        want = filler.substr(0, at) + p.wide + filler.substr(at);
      } else if (p.kind == Piece::kEndsText) {
        want = filler.substr(0, at);
      }
      // The known answer is checked against CuStrDup16 first, so a failure tells which of the two
      // decoders is off.
      ASSERT_EQ(DupOfCopy(bytes), want) << n << " bytes, piece at " << at;
      ASSERT_EQ(DecodeChecked(bytes), want) << n << " bytes, piece at " << at;
    }
  }
}

// The F4 row is U+10FFFF in correct UTF-8 and is still refused, like the other four-byte form. A
// NUL ends the text even with FF behind it, but E2 NUL AC is a broken sequence and empties the
// result. mixed_run turns 8 bytes into 4 units.
INSTANTIATE_TEST_SUITE_P(
    Cases, CheckedDecodePiece,
    ::testing::Values(Piece{"two_byte", "\xC3\xA9", Piece::kValid, Units({0xE9})},
                      Piece{"two_byte_max", "\xDF\xBF", Piece::kValid, Units({0x7FF})},
                      Piece{"three_byte", "\xE2\x82\xAC", Piece::kValid, Units({0x20AC})},
                      Piece{"three_byte_min", "\xE0\xA0\x80", Piece::kValid, Units({0x800})},
                      Piece{"surrogate", "\xED\xA0\x80", Piece::kValid, Units({0xD800})},
                      Piece{"u_fffe", "\xEF\xBF\xBE", Piece::kValid, Units({0xFFFE})},
                      Piece{"mixed_run", "\xC3\xA9x\xE6\x97\xA5\xC2\x80", Piece::kValid,
                            Units({0xE9, 'x', 0x65E5, 0x80})},
                      Piece{"u_ffff", "\xEF\xBF\xBF", Piece::kInvalid, {}},
                      Piece{"four_byte", "\xF0\x9F\x98\x80", Piece::kInvalid, {}},
                      Piece{"lead_f4", "\xF4\x8F\xBF\xBF", Piece::kInvalid, {}},
                      Piece{"lead_ff", "\xFF", Piece::kInvalid, {}},
                      Piece{"stray_continuation", "\x80", Piece::kInvalid, {}},
                      Piece{"stray_continuation_bf", "\xBF", Piece::kInvalid, {}},
                      Piece{"two_byte_lead_alone", "\xC3", Piece::kInvalid, {}},
                      Piece{"three_byte_cut", "\xE2\x82", Piece::kInvalid, {}},
                      Piece{"two_byte_extra_continuation", "\xC3\xA9\xA9", Piece::kInvalid, {}},
                      Piece{"overlong_c0", "\xC0\xAF", Piece::kInvalid, {}},
                      Piece{"overlong_c1", "\xC1\xBF", Piece::kInvalid, {}},
                      Piece{"overlong_e0", "\xE0\x9F\xBF", Piece::kInvalid, {}},
                      Piece{"three_byte_bad_third", "\xE2\x82\x41", Piece::kInvalid, {}},
                      Piece{"nul", std::string(1, '\0'), Piece::kEndsText, {}},
                      Piece{"nul_then_invalid", std::string("\0\xFF", 2), Piece::kEndsText, {}},
                      Piece{"nul_inside_a_sequence", std::string("\xE2\0\xAC", 3), Piece::kInvalid, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Random bytes drawn mostly from the bytes that matter to UTF-8: leads,
// continuations, the overlong and out-of-range leads, NUL and ASCII.
TEST(CheckedDecodeRandom, AgreesWithStrDup16) {
  // The fixed seed repeats the same texts on each run with the same library, so the round number
  // in a failure message is enough to find the text again.
  std::mt19937 rng(31337);
  const unsigned char interesting[] = {0x00, 0x41, 0x7F, 0x80, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2,
                                       0xDF, 0xE0, 0xE2, 0xED, 0xEF, 0xF0, 0xF4, 0xFF};
  // The bounds of this distribution are inclusive, hence the - 1 for the last index of the table.
  std::uniform_int_distribution<int> length(0, 300), kind(0, 9), pick(0, sizeof interesting - 1);
  std::uniform_int_distribution<int> ascii(0x20, 0x7E), cont(0x80, 0xBF), lead2(0xC2, 0xDF), lead3(0xE0, 0xEF);
  for (int round = 0; round < 20000; ++round) {
    std::string bytes;
    const int n = length(rng);
    // Mostly well-formed text with a few odd bytes, so invalid spots lie
    // deep inside as often as at the start.
    const bool sparse = round % 2 == 0;
    // n counts steps, not bytes; a step adds up to three. In sparse rounds 6 of 10 values of k
    // give ASCII, 2 a two-byte form, 1 a three-byte form, and the last adds an odd byte once in 64
    // and otherwise nothing. In the other rounds the shares are 2, 2 and 2, and the remaining 4
    // add an odd byte.
    for (int i = 0; i < n; ++i) {
      const int k = kind(rng);
      if (sparse ? k < 6 : k < 2) {
        bytes.push_back(static_cast<char>(ascii(rng)));
      } else if (sparse ? k < 8 : k < 4) {
        bytes.push_back(static_cast<char>(lead2(rng)));
        bytes.push_back(static_cast<char>(cont(rng)));
      } else if (sparse ? k < 9 : k < 6) {
        // These bytes are not valid in every case: E0 followed by a byte below A0 is overlong, and
        // EF BF BF is U+FFFF. Sparse texts can therefore be invalid without an odd byte.
        bytes.push_back(static_cast<char>(lead3(rng)));
        bytes.push_back(static_cast<char>(cont(rng)));
        bytes.push_back(static_cast<char>(cont(rng)));
      } else if (!sparse || rng() % 64 == 0) {
        bytes.push_back(static_cast<char>(interesting[pick(rng)]));
      }
    }
    // There is no expected text here; the two decoders check each other.
    ASSERT_EQ(DecodeChecked(bytes), DupOfCopy(bytes)) << "round " << round;
  }
}

// ---------------------------------------------------------------------------
// Round trip against iconv on generated valid text.
// ---------------------------------------------------------------------------

std::string IconvConvert(const char* to, const char* from, const void* data, size_t bytes) {
  iconv_t cd = iconv_open(to, from);
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
  // Large enough for one iconv call in both uses: a UTF-8 byte gives at most one UTF-32 unit of 4
  // bytes, and the UTF-8 form of wide text is no longer than its 4-byte units.
  std::string out(bytes * 4 + 16, '\0');
  // iconv wants a pointer to non-const input, though it moves the pointer and does not write to
  // the bytes.
  char* in = const_cast<char*>(static_cast<const char*>(data));
  size_t inLeft = bytes;
  char* o = &out[0];
  size_t outLeft = out.size();
  EXPECT_NE(iconv(cd, &in, &inLeft, &o, &outLeft), static_cast<size_t>(-1));
  iconv_close(cd);
  // iconv has lowered outLeft by what it wrote, so this cuts off the unused zero bytes.
  out.resize(out.size() - outLeft);
  return out;
}

TEST(RoundTrip, MatchesIconvOnGeneratedText) {
  std::mt19937 rng(20240601);
  std::uniform_int_distribution<int> length(0, 300);
  std::uniform_int_distribution<int> kind(0, 2);
  // Zero is left out because the text is passed on as a C string, and 0xFFFF because the decoder
  // refuses it.
  std::uniform_int_distribution<uint32_t> ascii(0x01, 0x7F), two(0x80, 0x7FF), three(0x800, 0xFFFE);
  for (int round = 0; round < 2000; ++round) {
    std::wstring text;
    const int n = length(rng);
    for (int i = 0; i < n; ++i) {
      uint32_t u;
      // Surrogates are drawn again: CuStrDupUTF8 writes them as three bytes, but iconv rejects
      // them, so the two could not agree.
      do {
        const int k = kind(rng);
        u = k == 0 ? ascii(rng) : k == 1 ? two(rng) : three(rng);
      } while (u >= 0xD800 && u <= 0xDFFF);
      text.push_back(static_cast<wchar_t>(u));
    }
    const std::string ours = TakeBytes(CuStrDupUTF8(text.c_str()));
    // WCHAR_T is glibc's name for the platform's own wchar_t encoding, and the length is given in
    // bytes.
    const std::string theirs = IconvConvert("UTF-8", "WCHAR_T", text.data(), text.size() * sizeof(wchar_t));
    ASSERT_EQ(ours, theirs) << "round " << round;

    // Naming the byte order keeps iconv from putting a byte order mark in front. The memory
    // comparison below relies on wchar_t being 4 bytes, lowest byte first.
    const std::string utf32 = IconvConvert("UTF-32LE", "UTF-8", ours.data(), ours.size());
    // Must come before memcmp, which reads utf32.size() bytes from both sides.
    ASSERT_EQ(utf32.size(), text.size() * 4);
    ASSERT_EQ(memcmp(utf32.data(), text.data(), utf32.size()), 0) << "round " << round;

    ASSERT_EQ(TakeWide(CuStrDup16(ours.c_str(), 0)), text) << "round " << round;
    std::wstring viaString;
    CuStrCpy16(viaString, ours.c_str(), 0, 0);
    ASSERT_EQ(viaString, text);
    // Exactly one unit more than the text, so the limit passed below just leaves room for the
    // terminator that the comparison needs. An empty text gives a buffer of one unit.
    std::vector<wchar_t> buf(text.size() + 1, L'#');
    CuStrCpy16(buf.data(), ours.c_str(), static_cast<long>(buf.size()), 0);
    ASSERT_EQ(std::wstring(buf.data()), text);
    ASSERT_EQ(DecodeChecked(ours), text) << "round " << round;
  }
}

}  // namespace
