// Util::PString: the length-prefixed bytes, checked against Python's
// bytes([n]) + text.encode('latin-1') + b'\0', and the two refusals.

#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "case_name.h"
#include "run_program.h"
#include "thrown_message.h"
#include "util.h"

namespace {

// Checks the stored form of Util::PString: a length byte, the text, then a zero byte. This helper
// copies all of it, taking the length from the first byte and adding 2 for that byte and the
// terminator, so "abc" gives 5 bytes. The tests build strings from wide, eight-bit and
// length-prefixed input and compare these bytes with Python's or with literals, then cover refused
// input, sharing between copies and the way back to wide text.
std::string Bytes(const Util::PString& p) {
  return std::string(reinterpret_cast<const char*>(p.p_str()), p.p_str()[0] + 2u);
}

// Returns the text of the exception that building a PString from s throws.
std::wstring Message(const wchar_t* s) {
  return test_support::ThrownMessage([s] { Util::PString p(s); });
}

struct Latin1Case {
  const char* name;
  std::wstring text;
};
using test_support::operator<<;

class PStringPeer : public ::testing::TestWithParam<Latin1Case> {};

TEST_P(PStringPeer, BytesEqualPythonLatin1) {
  const std::wstring& text = GetParam().text;
  // The text travels to Python as one code point number per line.
  std::string input;
  // Sending numbers keeps spaces and the no-break space intact; as raw text they would be lost in
  // Python's split().
  for (wchar_t c : text) input += std::to_string(static_cast<unsigned>(c)) + "\n";
  auto py = test_support::RunPython(
      "import sys; s=''.join(chr(int(l)) for l in sys.stdin.read().split()); "
      "sys.stdout.buffer.write(bytes([len(s)]) + s.encode('latin-1') + b'\\0')",
      input);
  ASSERT_EQ(py.status, 0);
  Util::PString p(text.c_str());
  EXPECT_TRUE(Bytes(p) == py.out);
  // c_str starts after the length byte, and none of the texts contains a zero.
  EXPECT_EQ(strlen(p.c_str()), text.size());
}

// 255 is the largest count a single length byte can hold.
INSTANTIATE_TEST_SUITE_P(Texts, PStringPeer,
                         ::testing::Values(Latin1Case{"empty", L""}, Latin1Case{"ascii", L"abc"},
                                           Latin1Case{"latin1", L"caf\u00e9 \u00ff\u00a0"},
                                           Latin1Case{"longest", std::wstring(255, L'x')}),
                         [](const ::testing::TestParamInfo<Latin1Case>& i) { return std::string(i.param.name); });

TEST(PString, EmptyStringIsTwoZeroBytes) {
  Util::PString p(L"");
  EXPECT_EQ(p.p_str()[0], 0);
  EXPECT_EQ(p.p_str()[1], 0);
  EXPECT_STREQ(p.c_str(), "");
}

TEST(PString, FromEightBitTextKeepsEveryByte) {
  // The literal is split because "\x03abc" would be read as one long hex escape.
  EXPECT_EQ(Bytes(Util::PString("abc")), std::string("\x03" "abc", 4) + '\0');
  EXPECT_EQ(Bytes(Util::PString("\xe9\xff")), std::string("\x02\xe9\xff\0", 4));
}

TEST(PString, TooLongTextsAreRefused) {
  EXPECT_EQ(Message(std::wstring(256, L'x').c_str()), L"Unable to represent string of '256' characters");
  try {
    // The eight-bit constructor has the same limit and the same message as the wide one.
    Util::PString p(std::string(300, 'x').c_str());
    FAIL() << "no exception";
  } catch (const Util::BaseException& e) {
    EXPECT_STREQ(e.what(), L"Unable to represent string of '300' characters");
  }
}

TEST(PString, UnitsAboveAByteAreRefused) {
  // Where wchar_t is signed, -1 is negative and would pass a plain "greater than 255" test, so it
  // needs its own case.
  for (wchar_t unit : {static_cast<wchar_t>(0x100), static_cast<wchar_t>(0x20AC), static_cast<wchar_t>(-1),
                       static_cast<wchar_t>(0x10FFFF)}) {
    const wchar_t text[] = {L'a', unit, 0};
    EXPECT_EQ(Message(text), L"Unable to represent non-ASCII character") << static_cast<long>(unit);
  }
}

TEST(PString, FromLengthPrefixedReadsOnlyItsLength) {
  // No terminator in the source: the copy writes its own, and reads nothing
  // beyond the length byte's count.
  const unsigned char src[] = {3, 'a', 'b', 'c', 'X', 'Y'};
  Util::PString p(src);
  EXPECT_EQ(Bytes(p), std::string("\x03" "abc", 4) + '\0');
  EXPECT_STREQ(p.c_str(), "abc");
}

TEST(PString, CopiesShareTheBytes) {
  Util::PString a("shared");
  Util::PString b = a;
  // Equal pointers, not just equal contents: the copy refers to the same storage.
  EXPECT_EQ(a.p_str(), b.p_str());
}

TEST(PString, ToWideWidensEachByte) {
  const unsigned char p[] = {2, 0x41, 0xE9};
  // Old content shows that the result replaces the string instead of being appended.
  std::wstring out = L"old";
  Util::PString::PStringToC16(p, out);
  // 0xE9 must become U+00E9, with no sign extension on the way.
  EXPECT_EQ(out, std::wstring(L"A\u00e9"));
  const unsigned char empty[] = {0};
  Util::PString::PStringToC16(empty, out);
  EXPECT_EQ(out, L"");
}

}  // namespace
