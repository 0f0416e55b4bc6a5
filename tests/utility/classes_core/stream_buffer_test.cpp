// The wide stream buffer: characters in every stream type (byte-compared
// with iconv), the CR-LF rule, lines, raw bytes, ordered integers, Tell,
// printing and Stream::Copy between types.

#include <iconv.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "stream_test_util.h"

namespace {

using stream_test::Bytes;
using stream_test::Content;
using stream_test::Hex;
using stream_test::Mem;
using stream_test::ThrownMessage;
using stream_test::TrickleStream;
using Util::MemStream;
using Util::StreamBuffer;

std::string Iconv(const char* to, const std::wstring& text) {
  iconv_t cd = iconv_open(to, "WCHAR_T");
  EXPECT_NE(cd, (iconv_t)-1);
  // Four bytes per character cover the encodings asked for here, with eight to spare; one
  // character gets 12 bytes.
  std::string out(text.size() * 4 + 8, '\0');
  // iconv takes a non-const pointer but only reads the input through it.
  char* in = reinterpret_cast<char*>(const_cast<wchar_t*>(text.data()));
  // iconv counts bytes, not characters.
  size_t inLeft = text.size() * sizeof(wchar_t);
  char* o = &out[0];
  size_t outLeft = out.size();
  EXPECT_NE(iconv(cd, &in, &inLeft, &o, &outLeft), (size_t)-1);
  iconv_close(cd);
  // outLeft is the room iconv did not use, so the difference is the length of the result.
  out.resize(out.size() - outLeft);
  return out;
}

// Bytes that WriteChar of c produces in the given type.
std::string Written(long type, wchar_t c) {
  MemStream m(MemStream::ReadWrite, type);
  StreamBuffer sb(m);
  sb.WriteChar(c);
  // The character sits in the buffer until the flush; without it the content would still be empty.
  sb.Flush();
  return Content(m);
}

struct TypeCase {
  const char* name;
  long type;
  const char* iconvName;  // null: built by hand below
};

// The table fixes two rules: the BOM type writes no mark in front of a single character, as its
// bytes equal plain UTF-8, and the binary type stores a character as two bytes, high byte first.
const TypeCase kTypes[] = {
    {"utf8", Util::TypeUTF8, "UTF-8"},         {"utf8bom", Util::TypeUTF8BOM, "UTF-8"},
    {"utf16be", Util::TypeUTF16BE, "UTF-16BE"}, {"utf16le", Util::TypeUTF16LE, "UTF-16LE"},
    {"binary", Util::TypeBinary, "UTF-16BE"},  {"ascii", Util::TypeAscii, nullptr},
};

TEST(StreamBufferChars, WriteAndReadEveryTypeMatchesIconv) {
  for (const TypeCase& t : kTypes) {
    for (wchar_t c : {L'\u0041', L'\u00e9', L'\u20ac'}) {
      // Ascii has no iconv row: it keeps the low byte of the character, so U+20AC is expected as
      // the single byte 0xAC.
      std::string expected = t.iconvName ? Iconv(t.iconvName, std::wstring(1, c))
                                         : std::string(1, static_cast<char>(c & 0xFF));
      std::string got = Written(t.type, c);
      EXPECT_EQ(Hex(got), Hex(expected)) << t.name << " U+" << std::hex << static_cast<int>(c);
      MemStream m = Mem(got, t.type);
      StreamBuffer sb(m);
      // Ascii has lost the high byte on writing, so U+20AC reads back as 0xAC; the other types
      // return the full character.
      long want = t.type == Util::TypeAscii ? (c & 0xFF) : c;
      EXPECT_EQ(sb.ReadChar(), want) << t.name;
      // The end right after one character shows that reading took all of its bytes and left none
      // behind.
      EXPECT_EQ(sb.ReadChar(), -1) << t.name;
      EXPECT_EQ(sb.GetLastChar(), -1) << t.name;
    }
  }
}

TEST(StreamBufferChars, EuroSignBytesPerType) {
  struct Row {
    const char* name;
    long type;
    std::string bytes;
  } rows[] = {
      {"utf8", Util::TypeUTF8, Bytes({0xE2, 0x82, 0xAC})}, {"utf16le", Util::TypeUTF16LE, Bytes({0xAC, 0x20})},
      {"utf16be", Util::TypeUTF16BE, Bytes({0x20, 0xAC})}, {"binary", Util::TypeBinary, Bytes({0x20, 0xAC})},
      {"ascii", Util::TypeAscii, Bytes({0xAC})},
  };
  for (const Row& r : rows) EXPECT_EQ(Hex(Written(r.type, L'\u20ac')), Hex(r.bytes)) << r.name;
  // Above U+FFFF: the 16-bit types keep the low 16 bits, UTF-8 writes U+FFFD.
  EXPECT_EQ(Hex(Written(Util::TypeUTF16BE, static_cast<wchar_t>(0x1F600))), "F6 00");
  // Both casts need a wchar_t wider than 16 bits to carry 0x1F600. EF BF BD is U+FFFD in UTF-8.
  EXPECT_EQ(Hex(Written(Util::TypeUTF8, static_cast<wchar_t>(0x1F600))), "EF BF BD");
}

TEST(StreamBufferChars, TypesWithoutCodecAreRefused) {
  for (long type : {0L, 1L, 8L, -1L}) {
    // Type 0 is not given to the constructor, which gets 9 instead; the next line puts the wanted
    // type into the field directly.
    MemStream m(MemStream::ReadWrite, type == 0 ? 9 : type);
    m.streamType = type;
    // Building the buffer succeeds with such a type; the refusal comes with the first character
    // written or read.
    StreamBuffer sb(m);
    wchar_t expectWrite[64], expectRead[64];
    swprintf(expectWrite, 64, L"Unknown Stream Type %d", static_cast<int>(type));
    swprintf(expectRead, 64, L"Invalid Stream Type %d", static_cast<int>(type));
    // Writing and reading report the type with different messages, so each is compared with its
    // own.
    EXPECT_EQ(ThrownMessage([&] { sb.WriteChar(L'a'); }), expectWrite);
    EXPECT_EQ(ThrownMessage([&] { sb.ReadChar(); }), expectRead);
  }
}

TEST(StreamBufferChars, ByteFFEndsInputInAsciiAndUtf8AndReadingGoesOn) {
  for (long type : {Util::TypeAscii, Util::TypeUTF8, Util::TypeUTF8BOM}) {
    MemStream m = Mem(Bytes({'a', 0xFF, 'b'}), type);
    StreamBuffer sb(m);
    EXPECT_EQ(sb.ReadChar(), 'a');
    // This -1 stands for the byte 0xFF, which is consumed; it does not stick, so 'b' follows. The
    // last -1 is the real end, and the return value alone does not tell the two apart.
    EXPECT_EQ(sb.ReadChar(), -1);
    EXPECT_EQ(sb.ReadChar(), 'b');
    EXPECT_EQ(sb.ReadChar(), -1);
  }
  // In the 16-bit types 0xFF is an ordinary byte.
  MemStream m = Mem(Bytes({0xFF, 0xFF}), Util::TypeUTF16LE);
  StreamBuffer sb(m);
  // The character is returned as a positive 65535, which stays distinct from -1.
  EXPECT_EQ(sb.ReadChar(), 0xFFFF);
}

TEST(StreamBufferChars, LoneTrailingByteOfTwoByteTypesGivesEnd) {
  for (long type : {Util::TypeUTF16LE, Util::TypeUTF16BE, Util::TypeBinary}) {
    MemStream m = Mem(Bytes({0x41, 0x00, 0x42}), type);
    StreamBuffer sb(m);
    // The first pair gives 0x0041 or 0x4100 depending on the byte order, so the test just asks for
    // a character.
    EXPECT_NE(sb.ReadChar(), -1);
    // 0x42 has no partner, and half a character is reported as the end, not as an exception.
    EXPECT_EQ(sb.ReadChar(), -1) << type;
  }
}

TEST(StreamBufferChars, InvalidUtf8Throws) {
  struct Row {
    const char* name;
    std::string bytes;
  } rows[] = {
      {"bad_continuation", Bytes({0xC3, 0x28})}, {"cut_at_end", Bytes({0xE2, 0x82})},
      {"lone_continuation", Bytes({0x80})},     {"four_byte_lead", Bytes({0xF0, 0x9F, 0x98, 0x80})},
  };
  for (const Row& r : rows) {
    MemStream m = Mem(r.bytes, Util::TypeUTF8);
    StreamBuffer sb(m);
    // The first read throws in each row: 0x28 is no continuation byte, E2 82 lacks its third byte,
    // 0x80 cannot start a character, and four-byte forms are not accepted.
    EXPECT_EQ(ThrownMessage([&] { sb.ReadChar(); }), L"Invalid UTF8 multibyte char found") << r.name;
  }
  // An overlong form decodes as invalid (U+FFFF), never as '/'.
  MemStream m = Mem(Bytes({0xC0, 0xAF}), Util::TypeUTF8);
  StreamBuffer sb(m);
  // By its bits C0 AF would give 0x2F, the slash, in two bytes where one is enough.
  EXPECT_EQ(sb.ReadChar(), 0xFFFF);
}

TEST(StreamBufferWrite, CrLfRule) {
  struct Row {
    const char* name;
    long crlf;
    std::vector<std::wstring> calls;
    std::string bytes;
  } rows[] = {
      {"off", 0, {L"a\nb"}, "a\nb"},
      {"lf_becomes_crlf", 1, {L"a\nb"}, "a\r\nb"},
      {"crlf_unchanged", 1, {L"a\r\nb"}, "a\r\nb"},
      {"split_across_calls", 1, {L"a\r", L"\nb"}, "a\r\r\nb"},
      {"leading_lf", 1, {L"\n\n"}, "\r\n\r\n"},
  };
  for (const Row& r : rows) {
    MemStream m(MemStream::ReadWrite, Util::TypeUTF8);
    m.crlf = r.crlf;
    StreamBuffer sb(m);
    // The rule looks back within one call only. In "split_across_calls" the CR that ended the
    // first call is not remembered, so the LF opening the second gets a CR of its own and the
    // bytes are a, CR, CR, LF, b.
    for (const auto& c : r.calls) sb.Write(c.c_str());
    sb.Flush();
    EXPECT_EQ(Content(m), r.bytes) << r.name;
  }
}

TEST(StreamBufferWrite, WriteLineAndCountedWrite) {
  MemStream m(MemStream::ReadWrite, Util::TypeUTF8);
  StreamBuffer sb(m);
  sb.WriteLine(L"one");
  // A given terminator replaces the newline, so "two" is followed by "--" and the next write
  // continues on the same line.
  sb.WriteLine(L"two", L"--");
  sb.Write(L"abcdef", 3);
  // A count of zero or below writes nothing; it does not mean "up to the NUL".
  sb.Write(L"zz", 0);
  sb.Write(L"zz", -1);
  // The buffer looks at the stream's setting when it writes, so a change made after it was built
  // takes effect for "x" while the earlier lines keep their bare LF.
  m.crlf = 1;
  sb.WriteLine(L"x");
  sb.Flush();
  EXPECT_EQ(Content(m), "one\ntwo--abcx\r\n");
}

TEST(StreamBufferWrite, PrintAndIndentPrint) {
  MemStream m(MemStream::ReadWrite, Util::TypeUTF8);
  StreamBuffer sb(m);
  // The result counts characters, not bytes: "42-é" is four characters but five bytes in UTF-8.
  EXPECT_EQ(sb.Print(L"%d-%ls", 42, L"\u00e9"), 4);
  // The three blanks of the indent are written but not counted in the result.
  EXPECT_EQ(sb.IndentPrint(3, L"x"), 1);
  // A negative indent adds no blanks.
  sb.IndentPrint(-2, L"y");
  Util::Printf(sb, L"%ls", L"!");
  sb.Flush();
  EXPECT_EQ(Content(m), "42-\xC3\xA9   xy!");
}

TEST(StreamBufferWrite, BigWriteBinaryGoesStraightToTheStream) {
  TrickleStream t("", Util::TypeBinary);
  // A size of 0 selects the default size, on which the block lengths below depend.
  StreamBuffer sb(t, 0);
  sb.WriteChar(L'a');
  std::string big(16385, 'x');
  // One byte more than the buffer holds. The pending 'a' has to go out first, or the block would
  // overtake it in the stream.
  sb.WriteBinary(big.data(), 16385);
  EXPECT_EQ(t.writes, 2);  // the pending output, then the block in one write
  // The 'a' takes two bytes, because characters in a binary stream are written as 16-bit values.
  EXPECT_EQ(t.written.size(), 2u + 16385u);
  std::string fits(16384, 'y');
  sb.WriteBinary(fits.data(), 16384);  // the buffer holds 16,384 bytes
  // A block that exactly fills the buffer stays there; no third write happens before the flush.
  EXPECT_EQ(t.writes, 2);
  sb.Flush();
  EXPECT_EQ(t.writes, 3);
}

// One input read by successive calls on the same buffer, with the result and text expected from
// each.
struct LineCase {
  const char* name;
  std::string input;
  // Null stands for the usual line ends CR, LF and CR LF.
  const wchar_t* terminator;
  // Size of the caller's buffer in characters, the closing NUL included.
  long size;
  std::vector<std::pair<long, std::wstring>> results;
};

class StreamBufferReadLine : public testing::TestWithParam<LineCase> {};

TEST_P(StreamBufferReadLine, BufferForm) {
  const LineCase& c = GetParam();
  MemStream m = Mem(c.input, Util::TypeUTF8);
  StreamBuffer sb(m);
  for (const auto& want : c.results) {
    // Filled with '#', so a NUL written by ReadLine is what ends the text compared below.
    std::vector<wchar_t> buf(static_cast<size_t>(c.size) + 1, L'#');
    EXPECT_EQ(sb.ReadLine(buf.data(), c.size, c.terminator), want.first) << c.name;
    EXPECT_EQ(std::wstring(buf.data()), want.second) << c.name;
  }
}

// With size 4, "abcdefg" comes as "abc", "def" and "g", and just the last piece reports a line
// end. In "broken_match_not_rechecked" the first 'a' starts a match of "ab" and the second 'a'
// breaks it without being tried as a new start, so "ab" is missed and the whole input comes back
// with 0. A given terminator also turns LF into ordinary text. The lambda names each test after
// its row, so names must be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, StreamBufferReadLine,
    testing::Values(
        LineCase{"cr_pushes_back", "ab\rcd\n", nullptr, 64, {{1, L"ab"}, {1, L"cd"}, {0, L""}}},
        LineCase{"cr_lf", "ab\r\ncd", nullptr, 64, {{1, L"ab"}, {0, L"cd"}, {0, L""}}},
        LineCase{"lf", "a\n\nb\n", nullptr, 64, {{1, L"a"}, {1, L""}, {1, L"b"}, {0, L""}}},
        LineCase{"full_buffer", "abcdefg\n", nullptr, 4, {{0, L"abc"}, {0, L"def"}, {1, L"g"}}},
        LineCase{"size_one", "ab", nullptr, 1, {{0, L""}}},
        LineCase{"nul_stops", std::string("ab\0cd\n", 6), nullptr, 64, {{0, L"ab"}, {1, L"cd"}}},
        LineCase{"non_ascii", "\xC3\xA9t\xC3\xA9\r\n\xE2\x82\xAC", nullptr, 64, {{1, L"\u00e9t\u00e9"}, {0, L"\u20ac"}}},
        LineCase{"terminator", "a--b", L"--", 64, {{1, L"a"}, {0, L"b"}}},
        LineCase{"broken_match_not_rechecked", "aab\nx", L"ab", 64, {{0, L"aab\nx"}}},
        LineCase{"terminator_ignores_lf", "a\nb;c", L";", 64, {{1, L"a\nb"}, {0, L"c"}}}),
    [](const testing::TestParamInfo<LineCase>& i) { return std::string(i.param.name); });

TEST(StreamBufferReadLineEdges, NonPositiveSizeWritesNothing) {
  MemStream m = Mem("abc\n", Util::TypeUTF8);
  StreamBuffer sb(m);
  wchar_t buf[4] = {L'#', L'#', 0, 0};
  EXPECT_EQ(sb.ReadLine(buf, 0, nullptr), 0);
  EXPECT_EQ(sb.ReadLine(buf, -5, nullptr), 0);
  // Not even the closing NUL is written when there is no room for it.
  EXPECT_EQ(buf[0], L'#');
  // The refused calls consumed no input either.
  EXPECT_EQ(sb.ReadChar(), 'a');
}

TEST(StreamBufferReadLineEdges, StringFormOfAnyLength) {
  // Longer than one piece of 1,023 characters, so the line has to be joined from several.
  std::string longLine(5000, 'q');
  MemStream m = Mem(longLine + "\nlast", Util::TypeUTF8);
  StreamBuffer sb(m);
  std::wstring line;
  EXPECT_EQ(sb.ReadLine(line), 1);
  EXPECT_EQ(line, std::wstring(5000, L'q'));
  // The last line counts as a line even without a line end; the buffer form returns 0 for the same
  // input.
  EXPECT_EQ(sb.ReadLine(line), 1);
  EXPECT_EQ(line, L"last");
  EXPECT_EQ(sb.ReadLine(line), 0);
  EXPECT_EQ(line, L"");
}

TEST(StreamBufferReadLineEdges, StringFormDropsNulInsideALine) {
  MemStream m = Mem(std::string("ab\0cd\n\0x", 8), Util::TypeUTF8);
  StreamBuffer sb(m);
  std::wstring line;
  // The NUL ends a piece that already holds "ab", so the reader carries on and joins "cd" to it.
  EXPECT_EQ(sb.ReadLine(line), 1);
  EXPECT_EQ(line, L"abcd");
  EXPECT_EQ(sb.ReadLine(line), 0);  // a NUL at the start of a line stops
}

// The string form is defined as pieces of 1,023 characters read with the
// buffer form; this is that definition, written out.
long PiecewiseReadLine(StreamBuffer& sb, std::wstring& line) {
  line.clear();
  wchar_t piece[1024];
  for (;;) {
    long r = sb.ReadLine(piece, 1024, nullptr);
    // Appends up to the first NUL, which is all that the call delivered.
    line += piece;
    if (r == 1) return 1;
    // A result of 0 also comes from a full piece or a NUL, so reading goes on until a piece is
    // empty. Text gathered before then still makes a line: "last" at the end of the input takes a
    // second, empty piece and returns 1.
    if (piece[0] == 0) return line.empty() ? 0 : 1;
  }
}

TEST(StreamBufferReadLineEdges, StringFormEqualsPiecesOfTheBufferForm) {
  // The fixed seed gives the same inputs on each run, so a reported round can be repeated.
  std::mt19937 rng(5);
  const char* atoms[] = {"a", "bc", "\n", "\r", "\r\n", "", "\xC3\xA9", "\xE2\x82\xAC"};
  for (int round = 0; round < 200; ++round) {
    std::string input;
    int n = static_cast<int>(rng() % 40);
    for (int i = 0; i < n; ++i) {
      int pick = static_cast<int>(rng() % 10);
      if (pick == 8) {
        // Runs of 1,000 to 1,059 characters fall on both sides of the 1,023 limit.
        input.append(1000 + rng() % 60, 'q');  // lines around the piece size
      } else if (pick == 5) {  // a NUL
        input.push_back('\0');
      } else {
        // 5 and 8 are handled above; 9 wraps around to index 1, "bc".
        input += atoms[pick % 8];
      }
    }
    // From a refill for each byte, through sizes that split characters and CR LF pairs, to one
    // large block.
    for (long size : {1L, 5L, 16384L}) {
      // Each reader gets a stream of its own, so the position of one cannot disturb the other.
      MemStream m1 = Mem(input, Util::TypeUTF8), m2 = Mem(input, Util::TypeUTF8);
      StreamBuffer a(m1, size), b(m2, size);
      std::wstring la, lb;
      for (int k = 0; k < 60; ++k) {
        long ra = a.ReadLine(la), rb = PiecewiseReadLine(b, lb);
        // Stops at the first difference, since the two readers would be out of step for the calls
        // after it.
        ASSERT_EQ(ra, rb) << "round " << round << " line " << k;
        ASSERT_EQ(la, lb) << "round " << round << " line " << k;
        // 0 alone is no proof of the end, because a NUL at the start of a line gives it too; the
        // loop ends once the stream also has no more bytes to deliver.
        if (ra == 0 && m1.Tell() == m1.Size()) break;
      }
    }
  }
}

TEST(StreamBufferReadLineEdges, NulAtAPieceBoundaryEndsTheLine) {
  // full fills one piece exactly, so the NUL behind it opens the next piece and ends the line
  // there. half leaves its NUL in the middle of a piece, where it is dropped.
  std::string full(1023, 'q'), half(500, 'q');
  MemStream m = Mem(full + std::string(1, '\0') + "rest\n" + half + std::string(1, '\0') + "more\n",
                    Util::TypeUTF8);
  StreamBuffer sb(m);
  std::wstring line;
  EXPECT_EQ(sb.ReadLine(line), 1);
  EXPECT_EQ(line.size(), 1023u);
  // The NUL was consumed with the line before, so this line starts at "rest".
  EXPECT_EQ(sb.ReadLine(line), 1);
  EXPECT_EQ(line, L"rest");
  EXPECT_EQ(sb.ReadLine(line), 1);
  EXPECT_EQ(line, std::wstring(500, L'q') + L"more");
}

TEST(StreamBufferRead, ReadAllAndRawReads) {
  MemStream m = Mem(std::string("h\xC3\xA9\0!", 5), Util::TypeUTF8);
  StreamBuffer sb(m);
  // The text present beforehand shows that ReadAll appends and does not clear.
  std::wstring all = L">";
  sb.ReadAll(all);
  // The NUL is kept here, unlike in the line readers; the length of 5 brings it into the
  // comparison.
  EXPECT_EQ(all, std::wstring(L">h\u00e9\0!", 5));

  MemStream r = Mem("0123456789", Util::TypeBinary);
  StreamBuffer rb(r, 4);
  char buf[16] = {0};
  // A character of a binary stream takes two bytes, high byte first: 0x30 and 0x31 give 0x3031.
  EXPECT_EQ(rb.ReadChar(), ('0' << 8) | '1');
  // Two bytes are left in the buffer of four, so the read has to continue with bytes from the
  // stream.
  EXPECT_EQ(rb.Read(buf, 6), 6);
  EXPECT_EQ(std::string(buf, 6), "234567");
  // A short count tells how much was left; the read after it returns 0.
  EXPECT_EQ(rb.Read(buf, 6), 2);
  EXPECT_EQ(rb.Read(buf, 6), 0);
}

TEST(StreamBufferRead, TellCountsUnreadBufferedBytes) {
  MemStream m = Mem("0123456789", Util::TypeAscii);
  StreamBuffer sb(m);
  for (int i = 0; i < 3; ++i) sb.ReadChar();
  EXPECT_EQ(m.Tell(), 10);
  // The stream stands at 10 with seven bytes unread in the buffer: 10 - 7 = 3.
  EXPECT_EQ(sb.Tell(), 3);
  EXPECT_EQ(sb.Seek(8, 0), 8);
  // Seek must discard the read-ahead, or '3' would come next.
  EXPECT_EQ(sb.ReadChar(), '8');
  EXPECT_EQ(sb.IsRandomAccess(), 1);
  EXPECT_EQ(sb.GetStreamType(), Util::TypeAscii);
}

TEST(StreamBufferRead, GetNextBuffer) {
  MemStream m = Mem("abcdef", Util::TypeAscii);
  StreamBuffer sb(m, 4);
  sb.ReadChar();
  long n = 0;
  const unsigned char* p = sb.GetNextBuffer(&n);
  ASSERT_NE(p, nullptr);
  // The first call hands out the rest of the current block, and handing out consumes it: the next
  // call fetches "ef".
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n)), "bcd");
  p = sb.GetNextBuffer(&n);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n)), "ef");
  // Null marks the end of the input.
  EXPECT_EQ(sb.GetNextBuffer(&n), nullptr);
}

TEST(StreamBufferRead, PeekBufferConsumesOnlyWhatIsCounted) {
  MemStream m = Mem("abcdef", Util::TypeAscii);
  StreamBuffer sb(m, 4);
  long n = 0;
  // Looking does not consume; the same bytes come again until Consume counts them off.
  const unsigned char* p = sb.PeekBuffer(&n);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n)), "abcd");
  sb.Consume(1);
  p = sb.PeekBuffer(&n);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n)), "bcd");
  // Three bytes are buffered, so the count is capped at three and 'e', from the next block, is not
  // lost.
  sb.Consume(99);  // never past the buffered bytes
  EXPECT_EQ(sb.ReadChar(), 'e');
  char rest[4] = {};
  EXPECT_EQ(sb.Read(rest, 4), 1);
  EXPECT_EQ(rest[0], 'f');
  EXPECT_EQ(sb.PeekBuffer(&n), nullptr);
  // At the end the length is set to 0 as well, so a caller may test either.
  EXPECT_EQ(n, 0);
}

TEST(StreamBufferRead, WriteDropsReadAheadAndPushBack) {
  MemStream m = Mem("ab\rcd", Util::TypeAscii);
  // With two bytes per block, 'd' is still in the stream when the write comes; X replaces it
  // there.
  StreamBuffer sb(m, 2);
  wchar_t buf[8];
  EXPECT_EQ(sb.ReadLine(buf, 8, nullptr), 1);  // 'c' now pushed back
  // The stream stands after the read-ahead ("ab", "\rc"): X lands there.
  sb.WriteChar(L'X');
  sb.Flush();
  EXPECT_EQ(Content(m), "ab\rcX");
  // The pushed-back 'c' must be gone as well, or it would be returned here.
  EXPECT_EQ(sb.ReadChar(), -1);
}

TEST(StreamBufferIntegers, WritersInBothOrders) {
  const uint16_t v16[2] = {0x1234, 0xABCD};
  const uint32_t v32[1] = {0x01020304};
  const int16_t s16[1] = {-2};
  const int32_t s32[1] = {-2};
  struct Row {
    const char* name;
    std::function<long(StreamBuffer&)> write;
    // Counts values, not bytes: two 16-bit values give 2 and four bytes.
    long result;
    std::string bytes;
  } rows[] = {
      {"le16", [&](StreamBuffer& b) { return b.WriteLEUInt16(v16, 2); }, 2, Bytes({0x34, 0x12, 0xCD, 0xAB})},
      {"he16", [&](StreamBuffer& b) { return b.WriteHEUInt16(v16, 2); }, 2, Bytes({0x12, 0x34, 0xAB, 0xCD})},
      {"plain16", [&](StreamBuffer& b) { return b.WriteUInt16(v16, 1); }, 1, Bytes({0x34, 0x12})},
      {"le16s", [&](StreamBuffer& b) { return b.WriteLEInt16(s16, 1); }, 1, Bytes({0xFE, 0xFF})},
      {"he16s", [&](StreamBuffer& b) { return b.WriteHEInt16(s16, 1); }, 1, Bytes({0xFF, 0xFE})},
      {"le32", [&](StreamBuffer& b) { return b.WriteLEUInt32(v32, 1); }, 1, Bytes({4, 3, 2, 1})},
      {"he32", [&](StreamBuffer& b) { return b.WriteHEUInt32(v32, 1); }, 1, Bytes({1, 2, 3, 4})},
      {"plain32", [&](StreamBuffer& b) { return b.WriteInt32(s32, 1); }, 1, Bytes({0xFE, 0xFF, 0xFF, 0xFF})},
      {"he32s", [&](StreamBuffer& b) { return b.WriteHEInt32(s32, 1); }, 1, Bytes({0xFF, 0xFF, 0xFF, 0xFE})},
      {"zero", [&](StreamBuffer& b) { return b.WriteLEUInt32(v32, 0); }, 0, ""},
  };
  for (const Row& r : rows) {
    MemStream m(MemStream::ReadWrite, Util::TypeBinary);
    StreamBuffer sb(m);
    // The rows expect the low byte first from the "le" and plain writers and the high byte first
    // from the "he" ones; -2 as 16 bits is FF FE or FE FF accordingly.
    EXPECT_EQ(r.write(sb), r.result) << r.name;
    sb.Flush();
    EXPECT_EQ(Hex(Content(m)), Hex(r.bytes)) << r.name;
  }
}

TEST(StreamBufferIntegers, ManyValuesNeedNoHeapAndStayInOrder) {
  std::vector<uint32_t> values(10000);
  // The product is cut to 32 bits; as the multiplier is odd, the values are all different and a
  // lost or swapped one shows in the comparison.
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<uint32_t>(i * 2654435761u);
  MemStream m(MemStream::ReadWrite, Util::TypeBinary);
  // 40,000 bytes pass through a buffer of 100, so the writer has to empty it many times within one
  // call.
  StreamBuffer sb(m, 100);
  EXPECT_EQ(sb.WriteHEUInt32(values.data(), 10000), 10000);
  sb.Flush();
  // The second buffer reads from the stream's current position, which is behind the data after
  // writing.
  m.Seek(0, 0);
  StreamBuffer rb(m, 64);
  std::vector<uint32_t> back(10000);
  EXPECT_EQ(rb.ReadHEUInt32(back.data(), 10000), 10000);
  EXPECT_EQ(back, values);
}

TEST(StreamBufferIntegers, ReadersInBothOrders) {
  std::string bytes = Bytes({0x01, 0x02, 0x03, 0x04, 0xFF, 0xFE, 0x80, 0x00});
  struct Row {
    const char* name;
    // The values are widened to long, so the sign shows: FF FE read high byte first is 65534
    // unsigned and -2 signed.
    std::function<std::vector<long>(StreamBuffer&)> read;
    std::vector<long> want;
  } rows[] = {
      {"le16", [](StreamBuffer& b) { uint16_t v[4]; long n = b.ReadLEUInt16(v, 4); return std::vector<long>(v, v + n); }, {0x0201, 0x0403, 0xFEFF, 0x0080}},
      {"he16", [](StreamBuffer& b) { uint16_t v[4]; long n = b.ReadHEUInt16(v, 4); return std::vector<long>(v, v + n); }, {0x0102, 0x0304, 0xFFFE, 0x8000}},
      {"he16s", [](StreamBuffer& b) { int16_t v[4]; long n = b.ReadHEInt16(v, 4); return std::vector<long>(v, v + n); }, {0x0102, 0x0304, -2, -32768}},
      {"plain16s", [](StreamBuffer& b) { int16_t v[4]; long n = b.ReadInt16(v, 4); return std::vector<long>(v, v + n); }, {0x0201, 0x0403, -257, 128}},
      {"le32", [](StreamBuffer& b) { uint32_t v[2]; long n = b.ReadLEUInt32(v, 2); return std::vector<long>(v, v + n); }, {0x04030201, 0x0080FEFF}},
      {"he32", [](StreamBuffer& b) { uint32_t v[2]; long n = b.ReadHEUInt32(v, 2); return std::vector<long>(v, v + n); }, {0x01020304, 0xFFFE8000L}},
      {"he32s", [](StreamBuffer& b) { int32_t v[2]; long n = b.ReadHEInt32(v, 2); return std::vector<long>(v, v + n); }, {0x01020304, -98304}},
      {"plain32u", [](StreamBuffer& b) { uint32_t v[2]; long n = b.ReadUInt32(v, 2); return std::vector<long>(v, v + n); }, {0x04030201, 0x0080FEFF}},
  };
  for (const Row& r : rows) {
    MemStream m = Mem(bytes, Util::TypeBinary);
    // A three-byte buffer splits two- and four-byte values between refills.
    StreamBuffer sb(m, 3);
    EXPECT_EQ(r.read(sb), r.want) << r.name;
  }
}

TEST(StreamBufferIntegers, TrailingPartialValueIsConsumedNotCounted) {
  MemStream m = Mem("1234567", Util::TypeBinary);
  StreamBuffer sb(m);
  uint32_t v[2];
  // Seven bytes hold one full value; "567" is taken from the stream too but does not count.
  EXPECT_EQ(sb.ReadLEUInt32(v, 2), 1);
  EXPECT_EQ(sb.ReadChar(), -1);
  EXPECT_EQ(m.Tell(), 7);
}

TEST(StreamCopy, BetweenTypes) {
  struct Row {
    const char* name;
    long srcType, dstType;
    std::string src;
    long dstCrlf;
    std::string want;
  } rows[] = {
      {"same_type_raw", Util::TypeUTF8, Util::TypeUTF8, "\xEF\xBB\xBF" "a\r\nb", 0, "\xEF\xBB\xBF" "a\r\nb"},
      {"into_binary_raw", Util::TypeUTF16LE, Util::TypeBinary, Bytes({'a', 0, '\r', 0}), 0, Bytes({'a', 0, '\r', 0})},
      {"utf16le_to_utf8", Util::TypeUTF16LE, Util::TypeUTF8, Bytes({'a', 0, '\r', 0, '\n', 0, 'b', 0}), 0, "a\nb\n"},
      {"utf8_to_utf16be", Util::TypeUTF8, Util::TypeUTF16BE, "\xE2\x82\xAC\rx", 0, Bytes({0x20, 0xAC, 0, '\n', 0, 'x', 0, '\n'})},
      {"to_crlf", Util::TypeUTF8, Util::TypeAscii, "a\nb\n", 1, "a\r\nb\r\n"},
      {"nul_at_line_start_stops", Util::TypeUTF8, Util::TypeAscii, std::string("a\n\0b\n", 5), 0, "a\n"},
      {"nul_inside_line_dropped", Util::TypeUTF8, Util::TypeAscii, std::string("a\0b\n", 4), 0, "ab\n"},
  };
  // Equal types and a binary target copy the bytes untouched, BOM and CR LF included. Other pairs
  // go line by line, and each line gets the target's line end, so "a\r\nb" becomes "a\nb\n" with a
  // newline its last line did not have. A NUL at the start of a line ends such a copy early, as it
  // ends the line reader.
  for (const Row& r : rows) {
    MemStream src = Mem(r.src, r.srcType);
    MemStream dst(MemStream::ReadWrite, r.dstType);
    dst.crlf = r.dstCrlf;
    // Three bytes per block, so longer input takes several rounds and the raw copy splits
    // characters without harm.
    Util::Stream::Copy(dst, src, 3, nullptr);
    EXPECT_EQ(Hex(Content(dst)), Hex(r.want)) << r.name;
  }
}

TEST(StreamCopy, CallerBufferAndZeroSize) {
  MemStream src = Mem("hello world", Util::TypeBinary);
  MemStream dst(MemStream::ReadWrite, Util::TypeBinary);
  char block[4];
  // The block belongs to the caller and its size goes with it: 11 bytes pass through in rounds of
  // at most four.
  Util::Stream::Copy(dst, src, sizeof block, block);
  EXPECT_EQ(Content(dst), "hello world");
  MemStream src2 = Mem("abc", Util::TypeBinary);
  MemStream dst2(MemStream::ReadWrite, Util::TypeBinary);
  // With size 0 and no block nothing is copied, and the call still returns normally.
  Util::Stream::Copy(dst2, src2, 0, nullptr);
  EXPECT_EQ(Content(dst2), "");
}

TEST(StreamCopy, TextModeWithoutCodecFails) {
  MemStream src = Mem("abc", Util::TypeUTF8);
  MemStream dst(MemStream::ReadWrite, Util::TypeAscii);
  // Changed after the stream was built. The types now differ and the target is not binary, so the
  // copy has to decode characters, and the first read refuses the type.
  src.streamType = Util::TypeDetect;
  EXPECT_EQ(ThrownMessage([&] { Util::Stream::Copy(dst, src, 16, nullptr); }), L"Invalid Stream Type 1");
}

}  // namespace
