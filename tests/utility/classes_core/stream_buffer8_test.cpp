// The 8-bit stream buffer (bytes, lines, push-back into raw and integer
// reads) and the stream tokenizer.

#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "stream_test_util.h"

namespace {

using stream_test::Bytes;
using stream_test::Content;
using stream_test::Mem;
using stream_test::ThrownMessage;
using Util::MemStream;
using Util::StreamBuffer8;

TEST(StreamBuffer8, OnlyAsciiAndBinaryStreams) {
  for (long type : {Util::TypeUTF8, Util::TypeUTF16LE, Util::TypeDetect, Util::TypeDefault}) {
    MemStream m = Mem("x", type);
    // The refusal comes from the constructor, before any byte is read.
    EXPECT_EQ(ThrownMessage([&] { StreamBuffer8 sb(m); }), L"StreamBuffer8 only works with Ascii and Binary streams")
        << type;
  }
  MemStream a = Mem("x", Util::TypeAscii);
  StreamBuffer8 sb(a);
  EXPECT_EQ(sb.GetStreamType(), Util::TypeAscii);
}

TEST(StreamBuffer8, ByteFFIsOrdinaryForReadCharButEndsLinesAndReadAll) {
  MemStream m = Mem(Bytes({'a', 0xFF, 'b', 'c', 0xFF, 'd'}), Util::TypeBinary);
  StreamBuffer8 sb(m);
  EXPECT_EQ(sb.ReadChar(), 'a');
  // 0xFF comes back as 255, so ReadChar keeps it apart from -1, the end of the stream.
  EXPECT_EQ(sb.ReadChar(), 255);
  char buf[8];
  // Reading starts at 'b' and stops at the second 0xFF. The result is 0 because no line end was
  // found, although 'd' is still to come.
  EXPECT_EQ(sb.ReadLine(buf, 8), 0);
  EXPECT_STREQ(buf, "bc");
  std::string all;
  sb.Seek(0, 0);
  sb.ReadAll(all);
  EXPECT_EQ(all, "a");
  // ReadAll stopped at the first 0xFF and consumed it, so reading goes on with the byte behind it.
  EXPECT_EQ(sb.ReadChar(), 'b');
}

TEST(StreamBuffer8, ReadLineTable) {
  struct Row {
    const char* name;
    std::string input;
    const char* terminator;
    // One pair per call: the result, 1 if a line end or the terminator was found and otherwise 0,
    // and the text delivered.
    std::vector<std::pair<long, std::string>> results;
  } rows[] = {
      {"cr_pushes_back_high_byte", Bytes({'a', '\r', 0xE9, 'b'}), nullptr, {{1, "a"}, {0, "\xE9" "b"}}},
      {"cr_lf", "a\r\nb\n", nullptr, {{1, "a"}, {1, "b"}, {0, ""}}},
      {"cr_then_ff_consumed", Bytes({'a', '\r', 0xFF, 'b'}), nullptr, {{1, "a"}, {0, "b"}}},
      {"nul_stops", std::string("a\0b", 3), nullptr, {{0, "a"}, {0, "b"}}},
      {"terminator", "x--y", "--", {{1, "x"}, {0, "y"}}},
      {"full", "abcdefghij", nullptr, {{0, "abcdefg"}, {0, "hij"}}},
  };
  for (const Row& r : rows) {
    MemStream m = Mem(r.input, Util::TypeAscii);
    StreamBuffer8 sb(m);
    // The calls share one buffer, so a byte pushed back after a lone CR must open the next result.
    for (const auto& want : r.results) {
      // Eight chars leave room for seven and the NUL: "abcdefghij" arrives as "abcdefg" and "hij".
      char buf[8];
      EXPECT_EQ(sb.ReadLine(buf, 8, r.terminator), want.first) << r.name;
      EXPECT_EQ(std::string(buf), want.second) << r.name;
    }
  }
}

TEST(StreamBuffer8, PushBackFeedsReadAndIntegers) {
  MemStream m = Mem("a\rbcdefgh", Util::TypeBinary);
  StreamBuffer8 sb(m);
  char buf[8];
  EXPECT_EQ(sb.ReadLine(buf, 8), 1);  // 'b' pushed back
  char raw[4];
  // The pushed-back 'b' counts as the first of the four bytes; three more come from the buffer.
  EXPECT_EQ(sb.Read(raw, 4), 4);
  EXPECT_EQ(std::string(raw, 4), "bcde");

  MemStream m2 = Mem(Bytes({'a', '\r', 0x34, 0x12, 0x78, 0x56}), Util::TypeBinary);
  StreamBuffer8 sb2(m2);
  EXPECT_EQ(sb2.ReadLine(buf, 8), 1);
  uint16_t v[2];
  // 0x34 was pushed back after the lone CR, so the first value joins a pushed-back byte with a
  // buffered one: 0x34, 0x12 gives 0x1234.
  EXPECT_EQ(sb2.ReadLEUInt16(v, 2), 2);
  EXPECT_EQ(v[0], 0x1234);
  EXPECT_EQ(v[1], 0x5678);
}

TEST(StreamBuffer8, IntegerReaders) {
  MemStream m = Mem(Bytes({1, 2, 3, 4, 5, 6, 7}), Util::TypeBinary);
  // A buffer of three bytes forces each four-byte value across a refill.
  StreamBuffer8 sb(m, 3);
  uint32_t le[2];
  EXPECT_EQ(sb.ReadLEUInt32(le, 2), 1);
  EXPECT_EQ(le[0], 0x04030201u);
  // The three bytes left after the first value do not fill a second one, yet they were consumed,
  // so the stream is at its end.
  EXPECT_EQ(sb.ReadChar(), -1);
  sb.Seek(0, 0);
  int32_t he[1];
  EXPECT_EQ(sb.ReadHEInt32(he, 1), 1);
  EXPECT_EQ(he[0], 0x01020304);
  int16_t s[1];
  EXPECT_EQ(sb.ReadHEInt16(s, 1), 1);
  EXPECT_EQ(s[0], 0x0506);
  // Four bytes for the 32-bit value and two for the 16-bit one.
  EXPECT_EQ(sb.Tell(), 6);
}

TEST(StreamBuffer8, WritingWithCrLf) {
  MemStream m(MemStream::ReadWrite, Util::TypeAscii);
  m.crlf = 1;
  // Four bytes hold less than the text, so the CR LF rule has to work across flushes of the
  // buffer.
  StreamBuffer8 sb(m, 4);
  sb.Write("a\nb\r\n");
  sb.WriteLine("c");
  sb.WriteLine("d", ";");
  sb.WriteChar('e');
  // Raw bytes bypass the CR LF rule: both LFs stay bare in the expected content.
  sb.WriteBinary("\n\n", 2);
  // The count cuts the text to "xy".
  sb.Write("xyz", 2);
  sb.Flush();
  EXPECT_EQ(Content(m), "a\r\nb\r\nc\r\nd;e\n\nxy");
}

// A write after a read drops the read-ahead, the line end of an empty line
// too: the next read sees the stream's end, as with the wide buffer.
TEST(StreamBuffer8, WriteLineAfterReadDropsTheReadAhead) {
  struct Row {
    const char* name;
    long crlf;
    const char* line;
    const char* terminator;
    std::string content;
  } rows[] = {
      {"empty_line_lf", 0, "", nullptr, "ABCDEFGH\n"},
      {"empty_line_crlf", 1, "", nullptr, "ABCDEFGH\r\n"},
      {"text_line", 0, "xy", nullptr, "ABCDEFGHxy\n"},
      {"empty_line_terminator", 0, "", ";", "ABCDEFGH;"},
  };
  for (const Row& r : rows) {
    MemStream m = Mem("ABCDEFGH", Util::TypeAscii);
    m.crlf = r.crlf;
    StreamBuffer8 sb(m);
    // This read fetches the whole text ahead, so the stream itself already stands behind 'H' and
    // the line is written there.
    EXPECT_EQ(sb.ReadChar(), 'A') << r.name;
    sb.WriteLine(r.line, r.terminator);
    EXPECT_EQ(sb.ReadChar(), -1) << r.name;
    sb.Flush();
    EXPECT_EQ(Content(m), r.content) << r.name;

    MemStream wm = Mem("ABCDEFGH", Util::TypeAscii);
    wm.crlf = r.crlf;
    Util::StreamBuffer wide(wm);
    EXPECT_EQ(wide.ReadChar(), 'A') << r.name;
    // Widens char by char, which is enough for the ASCII text in the rows.
    const std::wstring line(r.line, r.line + strlen(r.line));
    const std::wstring term = r.terminator != nullptr ? std::wstring(r.terminator, r.terminator + strlen(r.terminator)) : L"";
    // Null selects the stream's own line end, so it is passed on as null and not as an empty text.
    wide.WriteLine(line.c_str(), r.terminator != nullptr ? term.c_str() : nullptr);
    EXPECT_EQ(wide.ReadChar(), -1) << r.name << " wide";
    wide.Flush();
    EXPECT_EQ(Content(wm), r.content) << r.name << " wide";
  }
}

TEST(StreamBuffer8, GetNextBufferAndTell) {
  MemStream m = Mem("abcdef", Util::TypeAscii);
  StreamBuffer8 sb(m, 4);
  EXPECT_EQ(sb.ReadChar(), 'a');
  // The position counts what was handed out, not the four bytes the buffer has fetched.
  EXPECT_EQ(sb.Tell(), 1);
  long n;
  const unsigned char* p = sb.GetNextBuffer(&n);
  // The unread rest of the current block, not a fresh block.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n)), "bcd");
  EXPECT_EQ(sb.IsRandomAccess(), 1);
}

TEST(StreamTokenizer, BlanksAndCommas) {
  MemStream m = Mem("  ab, cd", Util::TypeUTF8);
  Util::StreamBuffer sb(m);
  Util::StreamTokenizer tok(sb);
  // Finding out takes a read past the two blanks to the first character that is no delimiter.
  EXPECT_EQ(tok.HasMoreTokens(L" ,"), 1);
  EXPECT_EQ(sb.ReadChar(), 'a');  // it was pushed back
  // sb has read ahead, so the stream is rewound and a new buffer is put over it.
  m.Seek(0, 0);
  Util::StreamBuffer sb2(m);
  Util::StreamTokenizer tok2(sb2);
  EXPECT_EQ(tok2.HasMoreTokens(L" ,"), 1);
  EXPECT_EQ(tok2.NextToken(L" ,"), L"ab");
  // The comma and the blank are skipped together; they do not give an empty token between them.
  EXPECT_EQ(tok2.NextToken(L" ,"), L"cd");
  EXPECT_EQ(tok2.HasMoreTokens(L" ,"), 0);
  EXPECT_EQ(tok2.NextToken(L" ,"), L"");
}

TEST(StreamTokenizer, EmptyDelimitersAndNul) {
  // The explicit length keeps the NUL and the 'c' behind it.
  MemStream m = Mem(std::string("a b\0c", 5), Util::TypeUTF8);
  Util::StreamBuffer sb(m);
  Util::StreamTokenizer tok(sb);
  // Without delimiters the blank belongs to the token and the NUL ends it; the next token starts
  // behind the NUL.
  EXPECT_EQ(tok.NextToken(L""), L"a b");
  EXPECT_EQ(tok.NextToken(L""), L"c");
  EXPECT_EQ(tok.nextChar(L""), -1);
}

TEST(StreamTokenizer, NextCharSkipsDelimiters) {
  MemStream m = Mem(";;\xC3\xA9;", Util::TypeUTF8);
  Util::StreamBuffer sb(m);
  Util::StreamTokenizer tok(sb);
  EXPECT_EQ(tok.nextChar(L";"), 0xE9);
  // The last ';' is skipped as a delimiter before the end is met.
  EXPECT_EQ(tok.nextChar(L";"), -1);
}

}  // namespace
