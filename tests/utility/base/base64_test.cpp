// Base64: lengths, padding, the decoders' white space, padding end, room and
// unit checks, and round trips against Python's base64 module.

#include <limits.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "case_name.h"
#include "cu.h"
#include "run_program.h"

namespace {

using test_support::operator<<;

// The string is sized by CuBase64EncodedLength before the encoder writes into it, so the two must
// agree. If the encoder wrote fewer characters than promised, a '#', which is no Base64 digit,
// would stay in the result and fail the comparison.
std::string Encode(const std::string& bytes) {
  std::string out(static_cast<size_t>(CuBase64EncodedLength(static_cast<long>(bytes.size()))), '#');
  CuBase64Encode(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<long>(bytes.size()), &out[0]);
  return out;
}

// Decoded bytes, or "#<result>" when the decoder refuses.
std::string Decode(const char* text, long room = 64) {
  // The extra element gives data() a real address even when room is 0.
  std::vector<unsigned char> out(static_cast<size_t>(room) + 1, 0xAA);
  // len carries the room in and the number of decoded bytes out.
  long len = room;
  const short rc = CuBase64Decode(text, out.data(), &len);
  if (rc != 0) {
    EXPECT_EQ(len, room) << "a refusal keeps *len";
    return "#" + std::to_string(rc);
  }
  return std::string(out.begin(), out.begin() + len);
}

// Uses the same "#<result>" form for a refusal as Decode, so one expected string serves both
// decoders.
std::string DecodeWide(const wchar_t* text, long room = 64) {
  std::vector<unsigned char> out(static_cast<size_t>(room) + 1);
  long len = room;
  const short rc = CuBase64DecodeC16(text, out.data(), &len);
  if (rc != 0) return "#" + std::to_string(rc);
  return std::string(out.begin(), out.begin() + len);
}

TEST(Base64, EncodedLength) {
  // The length is four characters for each started group of three bytes: 4 bytes make 2 groups, so
  // 8. Negative counts give 0. 268435453 and 268435454 both need 89478485 groups, so 357913940,
  // and 3000000000 gives a result that no longer fits 32 bits.
  const long n[] = {0, 1, 2, 3, 4, 5, 6, -1, LONG_MIN, 268435453, 268435454, 3000000000L};
  const long expected[] = {0, 4, 4, 4, 8, 8, 8, 0, 0, 357913940, 357913940, 4000000000L};
  for (size_t i = 0; i < sizeof n / sizeof n[0]; ++i) EXPECT_EQ(CuBase64EncodedLength(n[i]), expected[i]) << n[i];
  EXPECT_EQ(CuBase64EncodedLength(LONG_MAX), 0);  // would not fit a long
  // This count is 3 * 2^61 - 6, or 2^61 - 2 groups, and encodes to 2^63 - 8 characters, which
  // still fits a long. Rounding up must not overflow on the way there.
  EXPECT_GT(CuBase64EncodedLength(LONG_MAX / 4 * 3 - 3), 0);
}

TEST(Base64, PaddingAndNothingPastTheText) {
  char out[12];
  // The filler shows where writing stops: after each call below, out[4] must still be '#', so the
  // encoder adds no terminator.
  memset(out, '#', sizeof out);
  const unsigned char bytes[] = {'M', 'a', 'n'};
  CuBase64Encode(bytes, 1, out);
  // 'M' is 0x4D. Its top six bits, 010011, are digit 19, 'T'; the two left over are filled with
  // zeros to 010000, digit 16, 'Q'. Two '=' complete the group.
  EXPECT_EQ(std::string(out, 5), "TQ==#");
  CuBase64Encode(bytes, 2, out);
  EXPECT_EQ(std::string(out, 5), "TWE=#");
  CuBase64Encode(bytes, 3, out);
  EXPECT_EQ(std::string(out, 5), "TWFu#");
  memset(out, '#', sizeof out);
  // For a negative or zero count the encoder returns the buffer it was given and writes nothing
  // into it.
  EXPECT_EQ(CuBase64Encode(bytes, -3, out), out);
  EXPECT_EQ(CuBase64Encode(bytes, 0, out), out);
  EXPECT_EQ(out[0], '#');
  wchar_t wide[5] = {L'#', L'#', L'#', L'#', L'#'};
  CuBase64EncodeC16(bytes, 2, wide);
  EXPECT_EQ(std::wstring(wide, 5), L"TWE=#");
  // The string starts with old text to show that the call replaces it and does not append. With a
  // count of -1 it ends up empty.
  std::wstring s = L"old";
  CuBase64EncodeWString(bytes, 3, s);
  EXPECT_EQ(s, L"TWFu");
  CuBase64EncodeWString(bytes, -1, s);
  EXPECT_EQ(s, L"");
}

// One decoder call and its outcome. result holds either the decoded bytes or "#" and the error
// code, as Decode and DecodeWide return them.
struct DecodeCase {
  const char* name;
  const char* text;
  long room;
  std::string result;
};

class Base64Decode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Base64Decode, EightBitAndWideAgree) {
  const DecodeCase& c = GetParam();
  EXPECT_EQ(Decode(c.text, c.room), c.result);
  const std::string t = c.text;
  // Each char is widened by value. Where char is signed, \x80 becomes -128, elsewhere 128; neither
  // is a Base64 digit, so the expected refusal is the same.
  const std::wstring w(t.begin(), t.end());
  EXPECT_EQ(DecodeWide(w.c_str(), c.room), c.result);
}

// -1 stands for a character outside the alphabet and -2 for too little room. Missing padding is
// accepted, and leftover bits are dropped: "TW=Fu" stops at '=' with 010011 010110, which gives
// the byte 0x4D, "M", and four unused bits. A lone "/" is 111111, filled with zeros to 0xFC. The
// flush cases run out of room on the last, incomplete group, not on a full one.
INSTANTIATE_TEST_SUITE_P(
    Cases, Base64Decode,
    ::testing::Values(DecodeCase{"room_short", "TWFu", 2, "#-2"}, DecodeCase{"room_exact", "TWFu", 3, "Man"},
                      DecodeCase{"white_space", " T\nW\r\tF u ", 3, "Man"},
                      DecodeCase{"two_digits", "TQ", 8, "M"}, DecodeCase{"three_digits", "TWE", 8, "Ma"},
                      DecodeCase{"one_digit_top_bits", "/", 8, "\xFC"},
                      DecodeCase{"stop_at_padding", "TQ==junk!*", 8, "M"},
                      DecodeCase{"stop_at_first_equals", "TW=Fu", 8, "M"},
                      DecodeCase{"empty", "", 8, ""}, DecodeCase{"blanks_only", " \t\r\n", 8, ""},
                      DecodeCase{"outside_alphabet", "TW-u", 8, "#-1"},
                      DecodeCase{"high_byte", "TW\x80u", 8, "#-1"}, DecodeCase{"byte_ff", "\xFFTWFu", 8, "#-1"},
                      DecodeCase{"flush_needs_room", "TWFuTQ", 3, "#-2"},
                      DecodeCase{"flush_second_byte_needs_room", "TWE", 1, "#-2"},
                      DecodeCase{"zero_room", "TQ", 0, "#-2"}, DecodeCase{"zero_room_no_digits", "  ", 0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Base64, WideUnitsAreCheckedWhole) {
  EXPECT_EQ(DecodeWide(L"TW\u0141u"), "#-1");  // low byte 'A'
  // The low byte here is 0. A decoder that narrowed first would take it for the end of the text
  // and return "M" instead of refusing.
  EXPECT_EQ(DecodeWide(L"TW\u0100u"), "#-1");
  const wchar_t negative[] = {L'T', L'W', static_cast<wchar_t>(-191), L'u', 0};  // low byte 'A'
  EXPECT_EQ(DecodeWide(negative), "#-1");
  // The low 16 bits are 'A' as well, so narrowing to a 16-bit unit would also accept this value by
  // mistake.
  const wchar_t above[] = {L'T', L'W', static_cast<wchar_t>(0x10041), L'u', 0};
  EXPECT_EQ(DecodeWide(above), "#-1");
}

TEST(Base64, DecodeTerminatesWhenRoomIsLeft) {
  unsigned char out[8];
  memset(out, 0xAA, sizeof out);
  long len = sizeof out;
  // Two bytes are decoded into a room of eight. The byte after them becomes 0 but is not counted
  // in len, and the one after that keeps its filler.
  EXPECT_EQ(CuBase64Decode("TWE=", out, &len), 0);
  EXPECT_EQ(len, 2);
  EXPECT_EQ(out[2], 0);
  EXPECT_EQ(out[3], 0xAA);
  memset(out, 0xAA, sizeof out);
  len = sizeof out;
  EXPECT_EQ(CuBase64Decode(" ", out, &len), 0);  // no digits: only the terminator
  EXPECT_EQ(len, 0);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 0xAA);
  // A null text counts as an empty one: it succeeds with length 0. A null length pointer, in
  // contrast, is reported as -2.
  len = 3;
  EXPECT_EQ(CuBase64Decode(nullptr, out, &len), 0);
  EXPECT_EQ(len, 0);
  EXPECT_EQ(CuBase64Decode("TQ", out, nullptr), -2);
}

TEST(Base64, AgreesWithPythonBase64) {
  // Random blocks of every small length and a few large ones; Python encodes
  // them, we encode and decode them.
  std::mt19937 rng(9);
  std::vector<std::string> blocks;
  // Lengths 0 to 69 cover each remainder by three many times over, and include the empty block.
  for (size_t n = 0; n < 70; ++n) {
    std::string b(n, '\0');
    for (char& c : b) c = static_cast<char>(rng());
    blocks.push_back(b);
  }
  for (size_t n : {1000u, 65537u, 300001u}) {
    std::string b(n, '\0');
    for (char& c : b) c = static_cast<char>(rng());
    blocks.push_back(b);
  }
  std::string input;
  static const char* hex = "0123456789abcdef";
  for (const std::string& b : blocks) {
    // Hex keeps arbitrary bytes, newlines included, from breaking the line format: 0x4D is sent as
    // "4d". Reading the bytes as unsigned char keeps c >> 4 within 0 to 15.
    for (unsigned char c : b) input += {hex[c >> 4], hex[c & 15]};
    input += "\n";
  }
  // The script drops the last piece of the split, which is the empty text after the final newline.
  // The empty line of the zero-length block comes first and stays, so blocks and output lines keep
  // the same index.
  const test_support::ProgramResult r = test_support::RunPython(
      "import base64,sys\n"
      "for line in sys.stdin.read().split('\\n')[:-1]:\n"
      "  print(base64.b64encode(bytes.fromhex(line)).decode())\n",
      input);
  ASSERT_EQ(r.status, 0);
  const std::vector<std::string> lines = test_support::OutputLines(r.out);
  ASSERT_EQ(lines.size(), blocks.size());
  for (size_t i = 0; i < blocks.size(); ++i) {
    const std::string& b = blocks[i];
    const std::string& expected = lines[i];
    EXPECT_EQ(Encode(b), expected) << b.size() << " bytes";
    std::wstring wide;
    CuBase64EncodeWString(reinterpret_cast<const unsigned char*>(b.data()), static_cast<long>(b.size()), wide);
    EXPECT_EQ(wide, std::wstring(expected.begin(), expected.end()));
    std::vector<unsigned char> back(b.size() + 1);
    // The room is exactly the block's size, with nothing left for a terminator, so decoding must
    // succeed without one. The spare byte in back gives the empty block a valid address.
    long len = static_cast<long>(b.size());
    ASSERT_EQ(CuBase64Decode(expected.c_str(), back.data(), &len), 0);
    EXPECT_EQ(std::string(back.begin(), back.begin() + len), b);
    // The first decoder has written its result to len, so the room is set again for the second
    // one.
    len = static_cast<long>(b.size());
    ASSERT_EQ(CuBase64DecodeC16(wide.c_str(), back.data(), &len), 0);
    EXPECT_EQ(std::string(back.begin(), back.begin() + len), b);
  }
}

}  // namespace
