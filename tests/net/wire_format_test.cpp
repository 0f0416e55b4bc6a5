// The wire format as both directions see it: escapes, header lines, size
// lines, line ends, the reader's checks, and the writers' refusals of text
// that would break a line.

#include <string>

#include <gtest/gtest.h>

#include "case_name.h"
#include "message_test_util.h"

namespace {

using net_test::Failure;
using net_test::Received;
using net_test::ReceiveFailure;
using net_test::Sent;
using test_support::operator<<;

// Checks the text form of messages by turning a Util::Message into bytes, turning bytes back into
// a message, or doing both in a round trip. Sent gives the bytes, Received the message, and
// ReceiveFailure and Failure the error text, which is compared whole. Two parameterized suites
// hold the failures: ReaderChecks feeds broken input to the reader, WriterRefusals gives the
// writer text that it must reject. The plain tests cover what is accepted, with limits and odd
// forms. Many inputs start with this header line, and a line holding just a colon ends a message.
const std::string kHead = "ZOLT2.0 Ping 1.0\n";

// Checks each value in both directions: the exact bytes sent, then the value read back from those
// same bytes, so an error made alike by writer and reader still shows in the first check.
TEST(WireFormatTest, StringValuesAreEscapedAndReadBack) {
  struct Case {
    const char* name;
    std::wstring value;
    std::string line;
  };
  // A backslash is doubled, and CR and LF become a backslash with r or n, so a value stays on one
  // line. Colons and at signs need no escape after the first colon: v:k:v@w reads back as name v
  // and value k:v@w.
  for (const Case& c : {Case{"backslash", L"a\\b", "v:a\\\\b\n"}, Case{"crlf", L"x\r\ny", "v:x\\r\\ny\n"},
                        Case{"empty", L"", "v:\n"}, Case{"separators", L"k:v@w", "v:k:v@w\n"}}) {
    Util::Message m(L"Ping", 1, 0);
    m.AddParam(L"v", c.value.c_str());
    std::string bytes = Sent(m);
    EXPECT_EQ(bytes, kHead + c.line + ":\n") << c.name;
    EXPECT_STREQ(Received(bytes).GetParam(L"v"), c.value.c_str()) << c.name;
  }
}

// The name also serves operator<< from case_name.h, which prints a case by that member.
struct ReadCase {
  const char* name;
  std::string bytes;
  std::wstring error;
};

class ReaderChecks : public testing::TestWithParam<ReadCase> {};

TEST_P(ReaderChecks, Fail) { EXPECT_EQ(ReceiveFailure(GetParam().bytes), GetParam().error); }

// Near pairs show which check answers: the word inf counts as a missing version, while 1e999
// parses as a number, overflows to infinity and fails the range check. An escape error gives the
// character's code, 116 for t, and 0 when the line ends after the backslash. Size 2147483648 is
// refused as a size, but 2147483647 passes and fails only when no data follows. With data@5 and
// two bytes present, the read stops at byte 2 of 5.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReaderChecks,
    testing::Values(ReadCase{"empty_stream", "", L"Could not read from stream"},
                    ReadCase{"lower_case", "zolt2.0 Ping 1.0\n:\n", L"Illegal Message"},
                    ReadCase{"no_version", "ZOLTx Ping 1.0\n:\n", L"Missing Message version"},
                    ReadCase{"version3", "ZOLT3.0 Ping 1.0\n:\n", L"Illegal message version 3.0 (expecting 2.x)"},
                    ReadCase{"nan", "ZOLTnan Ping 1.0\n:\n", L"Missing Message version"},
                    ReadCase{"inf", "ZOLTinf Ping 1.0\n:\n", L"Missing Message version"},
                    ReadCase{"huge", "ZOLT1e999 Ping 1.0\n:\n", L"Illegal message version inf (expecting 2.x)"},
                    ReadCase{"big", "ZOLT1e20 Ping 1.0\n:\n",
                             L"Illegal message version 100000000000000000000.0 (expecting 2.x)"},
                    ReadCase{"negative", "ZOLT-2 Ping 1.0\n:\n", L"Illegal message version -2.0 (expecting 2.x)"},
                    ReadCase{"trailing_backslash", kHead + "v:a\\\n:\n", L"Illegal escape char 0"},
                    ReadCase{"tab_escape", kHead + "v:a\\tb\n:\n", L"Illegal escape char 116"},
                    ReadCase{"ends_after_param", kHead + "v:1\n", L"More data expected"},
                    ReadCase{"empty_line", kHead + "\n:\n", L"Illegal parameter"},
                    ReadCase{"no_separator", kHead + "v\n:\n", L"Illegal parameter"},
                    ReadCase{"negative_size", kHead + "data@-1\n:\n", L"Illegal block size"},
                    ReadCase{"size_above_int32", kHead + "data@2147483648\n:\n", L"Illegal block size"},
                    ReadCase{"huge_hex_size", kHead + "data@0xFFFFFFFFFFFFFFFFFF\n:\n", L"Illegal block size"},
                    ReadCase{"lone_cr_size_line", kHead + "data@2\rab:\n", L"Illegal parameter"},
                    // A NUL after the CR would be eaten with the line end.
                    ReadCase{"lone_cr_nul_size_line", kHead + "data@2\r" + std::string(1, '\0') + "ab:\n",
                             L"Illegal parameter"},
                    ReadCase{"short_data", kHead + "data@5\nab", L"Message read failed at byte 2 of 5."},
                    // The peer's size allocates nothing before data comes.
                    ReadCase{"max_size_no_data", kHead + "x@2147483647", L"Message read failed at byte 0 of 2147483647."}));

// The parts of a version are separate integers, not a decimal fraction: 1.10 gives minor 10.
TEST(WireFormatTest, HeaderLines) {
  struct Case {
    std::string line;
    std::wstring command;
    unsigned long major, minor;
  };
  // A missing message version reads as 0.0, and a missing minor as 0. Both -1 and 99999999999 come
  // out as 4294967295, the largest 32-bit value. The format version is read as a number, so 2, 2.0
  // and 2e0 all pass; tabs separate fields too, and text after the version is ignored.
  for (const Case& c : {Case{"ZOLT2.5 Ping 3.1", L"Ping", 3, 1}, Case{"ZOLT 2.0 Ping 1.0", L"Ping", 1, 0},
                        Case{"ZOLT2 Ping 1.2", L"Ping", 1, 2}, Case{"ZOLT2.0 Ping 2", L"Ping", 2, 0},
                        Case{"ZOLT2.0 Ping 1.10", L"Ping", 1, 10}, Case{"ZOLT2.0 Ping", L"Ping", 0, 0},
                        Case{"ZOLT2.0 Ping -1.4294967295", L"Ping", 4294967295ul, 4294967295ul},
                        Case{"ZOLT2.0 Ping 99999999999.0", L"Ping", 4294967295ul, 0},
                        Case{"ZOLT2e0\tPing\t7.3 extra", L"Ping", 7, 3}}) {
    Util::Message m = Received(c.line + "\n:\n");
    EXPECT_EQ(m.command, c.command) << c.line;
    EXPECT_EQ(m.major, c.major) << c.line;
    EXPECT_EQ(m.minor, c.minor) << c.line;
  }
}

TEST(WireFormatTest, BlockLines) {
  // Block data has no line end of its own: after the 16 bytes announced by 0x10, c@ follows at
  // once. An absent size means 0. The three bytes of d look like an end line, so a reader that
  // searched for the colon instead of counting would stop too early.
  Util::Message m = Received(kHead + "a@0\nb@0x10\n0123456789abcdef" + "c@\nd@3\n:\n\n" + ":\n");
  // Starts at -1 so that the 0 expected for a must come from the call.
  long size = -1;
  // Looks in the map itself, to show that a block of size zero is still kept as a parameter.
  EXPECT_EQ(m.params.count(L"a"), 1u);
  m.GetParamAsBlock(L"a", size);
  EXPECT_EQ(size, 0);
  const char* b = static_cast<const char*>(m.GetParamAsBlock(L"b", size));
  EXPECT_EQ(std::string(b, static_cast<size_t>(size)), "0123456789abcdef");
  m.GetParamAsBlock(L"c", size);
  EXPECT_EQ(size, 0);
  const char* d = static_cast<const char*>(m.GetParamAsBlock(L"d", size));
  EXPECT_EQ(std::string(d, static_cast<size_t>(size)), ":\n\n");
}

TEST(WireFormatTest, LastLineMayEndTheStreamAndLaterNamesWin) {
  // The closing colon has no line feed after it, and v appears twice, the second value replacing
  // the first.
  Util::Message m = Received(kHead + "v:1\nv:2\n:");
  EXPECT_STREQ(m.GetParam(L"v"), L"2");
}

TEST(WireFormatTest, CrlfStreamsEndTheirOwnLinesWithCrLf) {
  Util::Message m(L"Ping", 1, 0);
  m.AddParam(L"s", L"x");
  m.AddBlockParam(L"b", "12", 2);
  std::string bytes = Sent(m, Util::TypeAscii, 1);
  // Header, size line and end line take CRLF, while the string parameter's line ends in a bare LF;
  // the reader must accept both in one message. The block's two bytes run straight into s:x. Here
  // b precedes s although s was added first.
  EXPECT_EQ(bytes, "ZOLT2.0 Ping 1.0\r\nb@2\r\n12s:x\n:\r\n");
  Util::Message back = Received(bytes, nullptr, Util::TypeAscii);
  EXPECT_STREQ(back.GetParam(L"s"), L"x");
}

TEST(WireFormatTest, EveryStreamTypeCarriesTheSameMessage) {
  Util::Message m(L"Ping", 1, 0);
  m.AddParam(L"t\u00e9xt", L"caf\u00e9 \u20ac");
  // Four bytes: FF, NUL, colon and LF. The length is passed because the NUL would end a C string,
  // and the last two would look like an end line if read as text.
  m.AddBlockParam(L"b", "\xff\x00:\n", 4);
  for (long type : {Util::TypeAscii, Util::TypeBinary, Util::TypeUTF8, Util::TypeUTF8BOM, Util::TypeUTF16BE,
                    Util::TypeUTF16LE}) {
    if (type == Util::TypeAscii) m.AddParam(L"t\u00e9xt", L"caf\u00e9");
    std::string bytes = Sent(m, type);
    // Steps of 1 and 3 split characters and line ends across reads; the last is larger than the
    // whole message.
    for (long step : {1L, 3L, 1L << 30}) {
      std::wstring error;
      Util::Message back = Received(bytes, &error, type, step);
      EXPECT_EQ(error, L"") << type;
      EXPECT_STREQ(back.GetParam(L"t\u00e9xt"), m.GetParam(L"t\u00e9xt")) << type;
      long size = 0;
      const void* b = back.GetParamAsBlock(L"b", size);
      // ASSERT leaves the test on a wrong size, before memcmp could read past a shorter block.
      ASSERT_EQ(size, 4);
      EXPECT_EQ(memcmp(b, "\xff\x00:\n", 4), 0);
    }
  }
}

struct WriteCase {
  const char* name;
  long type;
  std::wstring command, paramName, value;
  // When true, the parameter is a block holding the single byte x, and value is not used.
  bool block;
  std::wstring error;
};

class WriterRefusals : public testing::TestWithParam<WriteCase> {};

TEST_P(WriterRefusals, RefuseBeforeWriting) {
  const WriteCase& c = GetParam();
  // Replaced by an empty string once the lambda runs, so the final check for "" cannot pass if
  // Failure never called it.
  std::string written = "(not called)";
  std::wstring error = Failure([&] {
    written.clear();
    Util::Message m(c.command.c_str(), 1, 0);
    // The string parameter is passed as a std::wstring, with its length, so the value with a NUL
    // inside reaches the writer whole.
    if (c.block) m.AddBlockParam(c.paramName.c_str(), "x", 1);
    else m.AddParam(c.paramName, c.value);
    test_support::TrickleStream s("", c.type);
    Util::StreamBuffer sb(s);
    try {
      m.Send(&sb);
    } catch (...) {
      // Pushes out whatever the buffer still holds, so that bytes written before the refusal would
      // show up. The copy is needed because the stream ends with the lambda, and the rethrow hands
      // the error to Failure.
      sb.Flush();
      written = s.written;
      throw;
    }
  });
  EXPECT_EQ(error, c.error);
  EXPECT_EQ(written, "");
}

// Several characters would turn into a separator or line end if cut to a narrower unit: U+013A
// keeps 3A, a colon, in its low byte, and U+1000A keeps 000A, a line feed, in its low 16 bits. The
// error must name the full code point. An at sign is refused just in the block's name, where it
// would be taken for the start of the size.
INSTANTIATE_TEST_SUITE_P(
    Cases, WriterRefusals,
    testing::Values(
        WriteCase{"empty_command", Util::TypeUTF8, L"", L"n", L"v", false, L"Empty message command"},
        WriteCase{"spaced_command", Util::TypeUTF8, L"a b", L"n", L"v", false,
                  L"Illegal character U+0020 in message command"},
        WriteCase{"lf_command", Util::TypeUTF8, L"a\nb", L"n", L"v", false, L"Illegal character U+000A in message command"},
        WriteCase{"empty_name", Util::TypeUTF8, L"C", L"", L"", false, L"Empty message parameter name"},
        WriteCase{"colon_name", Util::TypeUTF8, L"C", L"a:b", L"v", false,
                  L"Illegal character U+003A in message parameter name"},
        WriteCase{"cr_name", Util::TypeUTF8, L"C", L"a\rb", L"v", false, L"Illegal character U+000D in message parameter name"},
        WriteCase{"at_block_name", Util::TypeUTF8, L"C", L"a@b", L"", true,
                  L"Illegal character U+0040 in message parameter name"},
        WriteCase{"nul_value", Util::TypeUTF8, L"C", L"n", std::wstring(L"a\0b", 3), false,
                  L"Illegal character U+0000 in message parameter value"},
        // The low byte of U+010A is a line feed.
        WriteCase{"wide_on_ascii", Util::TypeAscii, L"C", L"n", L"a\u010Ab", false,
                  L"Illegal character U+010A in message parameter value"},
        WriteCase{"ff_on_ascii", Util::TypeAscii, L"C", L"n", L"\u00ff", false,
                  L"Illegal character U+00FF in message parameter value"},
        WriteCase{"wide_name_on_ascii", Util::TypeAscii, L"C", L"\u013A", L"v", false,
                  L"Illegal character U+013A in message parameter name"},
        WriteCase{"astral_on_utf16", Util::TypeUTF16BE, L"C", L"n", L"\U0001000A", false,
                  L"Illegal character U+1000A in message parameter value"},
        WriteCase{"astral_command_on_binary", Util::TypeBinary, L"C\U0001003A", L"n", L"v", false,
                  L"Illegal character U+1003A in message command"}));

TEST(WireFormatTest, LongCommandsAndValuesArriveWhole) {
  // The value is longer than 65535 characters, so a 16-bit length or a fixed buffer of that size
  // would cut it.
  const std::wstring command(40000, L'c'), value(70000, L'v');
  Util::Message m(command.c_str(), 4294967295ul, 7);
  m.AddParam(L"n", value.c_str());
  Util::Message back = Received(Sent(m));
  EXPECT_EQ(back.command, command);
  EXPECT_EQ(back.major, 4294967295ul);
  EXPECT_EQ(back.minor, 7u);
  EXPECT_EQ(std::wstring(back.GetParam(L"n")), value);
}

// The line sent is a@b:v, and its colon marks it as a string parameter, so the at sign stays part
// of the name.
TEST(WireFormatTest, StringParamNamesMayHoldAt) {
  Util::Message m(L"C", 1, 0);
  m.AddParam(L"a@b", L"v");
  EXPECT_STREQ(Received(Sent(m)).GetParam(L"a@b"), L"v");
}

}  // namespace
