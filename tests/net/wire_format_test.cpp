// The wire format as both directions see it: escapes, header lines, size
// lines, line ends, the reader's checks, and the writers' refusals of text
// that would break a line.

#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <new>
#include <string>

#include <gtest/gtest.h>

#include "case_name.h"
#include "generated_stream.h"
#include "message_test_util.h"
#include "process_memory.h"

namespace {

using net_test::Failure;
using net_test::Received;
using net_test::ReceiveFailure;
using net_test::Sent;
using test_support::operator<<;

// Checks message reading and writing against literal byte streams, in three ways. Round trips
// write a Util::Message with Sent, compare the bytes in some tests, and read them back with
// Received. Failure tests compare the exact error text, where an empty text stands for success.
// Limit tests feed long generated input to a Message or a MessageSink and watch how much is read
// or allocated. Many streams start with this header, which is what Message(L"Ping", 1, 0) writes,
// and a line holding just ':' ends a message.
const std::string kHead = "ZOLT2.0 Ping 1.0\n";

// The line fields are C++ literals, so "v:a\\\\b\n" is v:a, two backslashes, b and a line feed on
// the wire. Backslash, CR and LF are escaped in a value; ':' and '@' are written as they are,
// because the first ':' has already ended the name.
TEST(WireFormatTest, StringValuesAreEscapedAndReadBack) {
  struct Case {
    const char* name;
    std::wstring value;
    std::string line;
  };
  for (const Case& c : {Case{"backslash", L"a\\b", "v:a\\\\b\n"}, Case{"crlf", L"x\r\ny", "v:x\\r\\ny\n"},
                        Case{"empty", L"", "v:\n"}, Case{"separators", L"k:v@w", "v:k:v@w\n"}}) {
    Util::Message m(L"Ping", 1, 0);
    m.AddParam(L"v", c.value.c_str());
    std::string bytes = Sent(m);
    // Comparing the whole stream also proves that nothing stands between the header, the one
    // parameter line and the closing ':' line.
    EXPECT_EQ(bytes, kHead + c.line + ":\n") << c.name;
    EXPECT_STREQ(Received(bytes).GetParam(L"v"), c.value.c_str()) << c.name;
  }
}

// One malformed stream. The bytes are the complete input, header included, and error must match
// the reader's text exactly. The name is what gtest prints, through the operator<< brought into
// this namespace.
struct ReadCase {
  const char* name;
  std::string bytes;
  std::wstring error;
};

class ReaderChecks : public testing::TestWithParam<ReadCase> {};

TEST_P(ReaderChecks, Fail) { EXPECT_EQ(ReceiveFailure(GetParam().bytes), GetParam().error); }

// Near misses are paired. "nan" and "inf" do not count as a version, while 1e999 is a number that
// overflows to infinity and fails the 2.x check instead. 2147483648 is one above the largest
// 32-bit size and is illegal, but 2147483647 is accepted and fails for want of data. Escape errors
// give the character code: 116 is 't', and 0 means that nothing followed the backslash. The NUL is
// added as a std::string of length 1 because a literal would be cut off at it.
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

// Major and minor are separate integers, so 1.10 has minor 10, and a number left out reads as 0.
// -1 wraps to 4294967295, and 99999999999 is clamped to that same value. Blanks or a tab may
// separate the fields, and text after the version is ignored.
TEST(WireFormatTest, HeaderLines) {
  struct Case {
    std::string line;
    std::wstring command;
    unsigned long major, minor;
  };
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

// Block data starts right after its size line and has no line end of its own: the 16 bytes of b
// (0x10) run straight into "c@". A size left out counts as 0. The three bytes of d look like a
// closing line, so they survive only if the reader goes by the count.
TEST(WireFormatTest, BlockLines) {
  Util::Message m = Received(kHead + "a@0\nb@0x10\n0123456789abcdef" + "c@\nd@3\n:\n\n" + ":\n");
  // Starts at -1 so that the 0 expected for block a must have been stored by the call.
  long size = -1;
  // A size of 0 alone would not tell an empty block from an absent one, so its presence is checked
  // first.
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

// The stream stops right after the closing ':' with no line feed, and the second v replaces the
// first.
TEST(WireFormatTest, LastLineMayEndTheStreamAndLaterNamesWin) {
  Util::Message m = Received(kHead + "v:1\nv:2\n:");
  EXPECT_STREQ(m.GetParam(L"v"), L"2");
}

TEST(WireFormatTest, CrlfStreamsEndTheirOwnLinesWithCrLf) {
  Util::Message m(L"Ping", 1, 0);
  m.AddParam(L"s", L"x");
  m.AddBlockParam(L"b", "12", 2);
  std::string bytes = Sent(m, Util::TypeAscii, 1);
  // With the CR LF flag set, the header, the size line and the closing line end in CR LF, but the
  // string line s:x keeps a bare LF. Block b comes before s although it was added second.
  EXPECT_EQ(bytes, "ZOLT2.0 Ping 1.0\r\nb@2\r\n12s:x\n:\r\n");
  // The reader is given no such flag and must accept both kinds of line end within one stream.
  Util::Message back = Received(bytes, nullptr, Util::TypeAscii);
  EXPECT_STREQ(back.GetParam(L"s"), L"x");
}

TEST(WireFormatTest, EveryStreamTypeCarriesTheSameMessage) {
  Util::Message m(L"Ping", 1, 0);
  m.AddParam(L"t\u00e9xt", L"caf\u00e9 \u20ac");
  // These four bytes include a NUL and both characters that could end a line or a name, so the
  // length has to be passed explicitly.
  m.AddBlockParam(L"b", "\xff\x00:\n", 4);
  for (long type : {Util::TypeAscii, Util::TypeBinary, Util::TypeUTF8, Util::TypeUTF8BOM, Util::TypeUTF16BE,
                    Util::TypeUTF16LE}) {
    if (type == Util::TypeAscii) m.AddParam(L"t\u00e9xt", L"caf\u00e9");
    std::string bytes = Sent(m, type);
    // Small steps cut the input inside multi-byte characters, escapes and size lines; the largest
    // one lets the whole message through at once.
    for (long step : {1L, 3L, 1L << 30}) {
      std::wstring error;
      Util::Message back = Received(bytes, &error, type, step);
      EXPECT_EQ(error, L"") << type;
      EXPECT_STREQ(back.GetParam(L"t\u00e9xt"), m.GetParam(L"t\u00e9xt")) << type;
      long size = 0;
      const void* b = back.GetParamAsBlock(L"b", size);
      // ASSERT, not EXPECT: the memcmp below reads four bytes and must not run on a shorter block.
      ASSERT_EQ(size, 4);
      EXPECT_EQ(memcmp(b, "\xff\x00:\n", 4), 0);
    }
  }
}

// A message the writer must refuse. When block is set, value is ignored and a one-byte block is
// added under paramName instead.
struct WriteCase {
  const char* name;
  long type;
  std::wstring command, paramName, value;
  bool block;
  std::wstring error;
};

class WriterRefusals : public testing::TestWithParam<WriteCase> {};

TEST_P(WriterRefusals, RefuseBeforeWriting) {
  const WriteCase& c = GetParam();
  // This marker is replaced only if the callback runs, so the final check for an empty string
  // cannot pass by accident.
  std::string written = "(not called)";
  std::wstring error = Failure([&] {
    written.clear();
    Util::Message m(c.command.c_str(), 1, 0);
    // The string branch passes the std::wstring itself; going through c_str() would cut the
    // nul_value case to "a" and leave nothing to refuse.
    if (c.block) m.AddBlockParam(c.paramName.c_str(), "x", 1);
    else m.AddParam(c.paramName, c.value);
    test_support::TrickleStream s("", c.type);
    Util::StreamBuffer sb(s);
    try {
      m.Send(&sb);
    } catch (...) {
      // Bytes still held in the StreamBuffer would not show up in s.written. Flushing before the
      // look makes a partly written message visible, and the rethrow then lets Failure see the
      // error.
      sb.Flush();
      written = s.written;
      throw;
    }
  });
  EXPECT_EQ(error, c.error);
  EXPECT_EQ(written, "");
}

// Wide characters are chosen so that cutting them down would forge a separator: U+013A has the low
// byte 0x3A, a ':', and U+1000A and U+1003A lose their top bits in 16 units to become LF and ':'.
// A space in a command would split the header field in two.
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
  const std::wstring command(4096, L'c'), value(70000, L'v');
  Util::Message m(command.c_str(), 4294967295ul, 7);
  m.AddParam(L"n", value.c_str());
  Util::Message back = Received(Sent(m));
  EXPECT_EQ(back.command, command);
  EXPECT_EQ(back.major, 4294967295ul);
  EXPECT_EQ(back.minor, 7u);
  EXPECT_EQ(std::wstring(back.GetParam(L"n")), value);
  // The limit is 4096 characters, so this is one too many. Building the message happens outside
  // Failure, which means the refusal has to come from sending it.
  Util::Message tooLong(std::wstring(4097, L'c').c_str(), 1, 0);
  EXPECT_EQ(Failure([&] { Sent(tooLong); }), L"Message command longer than 4096 characters");
}

TEST(WireFormatTest, EscapesAndSeparatorsAcrossReadPiecesReadBack) {
  // Lines are read in pieces of 1,023 characters: an escape, the ':' or the
  // line end may fall on either side of a boundary.
  for (size_t lead = 1010; lead < 1030; ++lead) {
    // With a one-letter name, lead 1020 puts the first backslash at index 1022, the last of a
    // piece, and its partner at the start of the next. With a name of lead letters, the ':' itself
    // sits at index lead, so 1022 and 1023 place it on either side of the boundary.
    for (size_t nameLength : {size_t(1), lead}) {
      const std::wstring name(nameLength, L'n');
      const std::wstring value = std::wstring(lead, L'a') + L"\\\r\n" + std::wstring(lead, L'b') + L"\\";
      Util::Message m(L"P", 1, 0);
      m.AddParam(name.c_str(), value.c_str());
      Util::Message back = Received(Sent(m));
      // A null result would crash the comparison with a std::wstring below, so the test stops here
      // instead.
      ASSERT_NE(back.GetParam(name.c_str()), nullptr) << lead << " " << nameLength;
      EXPECT_EQ(back.GetParam(name.c_str()), value) << lead << " " << nameLength;
    }
  }
  // A backslash ending the value is refused wherever the piece ends.
  for (size_t lead = 1018; lead < 1024; ++lead)
    EXPECT_EQ(ReceiveFailure(kHead + "v:" + std::string(lead, 'a') + "\\\n:\n"), L"Illegal escape char 0") << lead;
}

// A reader over a generated stream: its failure text and the bytes it took.
struct GiantRead {
  std::wstring error;
  unsigned long delivered;
};

// Both constructors read the message as they run, so creating the object is the whole test and it
// can be dropped at once. The count is taken after the failure, while the stream is still alive.
GiantRead ReadGiant(bool sink, const std::string& prefix, char fill, unsigned long count, const std::string& suffix) {
  test_support::GeneratedStream s(prefix, fill, count, suffix, Util::TypeUTF8);
  Util::StreamBuffer sb(s);
  GiantRead r;
  r.error = Failure([&] {
    if (sink) Util::MessageSink k(&sb, L"/nonexistent");
    else Util::Message m(&sb);
  });
  r.delivered = s.Delivered();
  return r;
}

TEST(WireFormatTest, GiantLinesAreRefusedAfterAFewKilobytes) {
  struct Case {
    const char* name;
    std::string prefix;
    char fill;
    std::string suffix;
  };
  const unsigned long giant = 256ul << 20;
  for (bool sink : {false, true}) {
    // The long run falls in a different part of the line in each case: command, parameter name,
    // size digits, file name, and a line with no separator at all.
    for (const Case& c : {Case{"header", "ZOLT2.0 ", 'c', " 1.0\n:\n"}, Case{"name", kHead, 'n', ":v\n:\n"},
                          Case{"size", kHead + "d@", '1', "\n:\n"}, Case{"file_name", kHead + "d@1@", 'f', "\nx:\n"},
                          Case{"no_separator", kHead, 'x', "\n:\n"}}) {
      SCOPED_TRACE(std::string(c.name) + (sink ? " (sink)" : ""));
      GiantRead r = ReadGiant(sink, c.prefix, c.fill, giant, c.suffix);
      EXPECT_EQ(r.error, L"Message line too long");
      // Less than 1 MiB of the 256 MiB may be taken, which shows that the reader gives up early
      // and does not first collect the line.
      EXPECT_LT(r.delivered, 1ul << 20);
    }
  }
  // At the bound itself a line is still read.
  GiantRead r = ReadGiant(false, kHead, 'n', 16384, ":v\n:\n");
  // An empty text means the read succeeded: a name of 16,384 characters is still allowed.
  EXPECT_EQ(r.error, L"");
}

TEST(WireFormatTest, AReaderKeepsAtMost65536Parameters) {
  std::string many = kHead, same = kHead;
  for (int i = 0; i < 65536; ++i) many += "p" + std::to_string(i) + ":\n";
  // 70,000 lines exceed the limit of 65,536, but they share one name, so the limit must count
  // distinct names and not lines.
  for (int i = 0; i < 70000; ++i) same += "p:" + std::to_string(i) + "\n";
  Util::Message full = Received(many + ":\n");
  EXPECT_EQ(full.params.size(), 65536u);
  // Replacing one keeps the count; a new name is one too many.
  EXPECT_EQ(ReceiveFailure(many + "p7:x\n:\n"), L"");
  // A string, a block in memory and a block with a file name are tried, since the limit has to
  // hold for each kind of parameter.
  for (const char* extra : {"q:\n", "q@1\nx", "q@1@f\nx"}) {
    SCOPED_TRACE(extra);
    EXPECT_EQ(ReceiveFailure(many + extra + ":\n"), L"Too many message parameters");
    test_support::TrickleStream s(many + extra + ":\n", Util::TypeUTF8, 1 << 30);
    Util::StreamBuffer sb(s);
    // Refused before the sink tries to create the file.
    EXPECT_EQ(Failure([&] { Util::MessageSink k(&sb, L"/nonexistent"); }), L"Too many message parameters");
  }
  EXPECT_STREQ(Received(same + ":\n").GetParam(L"p"), L"69999");
}

// Reads prefix, count fills and suffix in a child whose address space may
// grow by at most `room` bytes: 0 when the message was read (and its value
// holds count characters), 1 for a Util::BaseException, 2 for bad_alloc.
int ReadWithin(unsigned long room, bool sink, unsigned long count) {
  // An address-space limit cannot be tried in the test process without starving later tests, so
  // the child takes it and reports through its exit status.
  pid_t pid = fork();
  if (pid == 0) {
    test_support::GeneratedStream s(kHead + "v:", 'a', count, "\n:\n", Util::TypeUTF8);
    Util::StreamBuffer sb(s);
    // Measured after the stream and its buffer exist, so that room is left for reading the
    // message.
    const long mapped = test_support::MappedBytes();
    rlimit rl;
    rl.rlim_cur = rl.rlim_max = static_cast<rlim_t>(mapped) + room;
    // Status 4 keeps a failed setup apart from the outcomes the test expects; 3 stands for a wrong
    // value and 5 for an unexpected exception.
    if (mapped == 0 || setrlimit(RLIMIT_AS, &rl) != 0) _exit(4);
    try {
      const wchar_t* v;
      if (sink) {
        Util::MessageSink k(&sb, nullptr);
        v = k.GetParam(L"v");
        // _exit leaves at once, so the child never returns into the test runner it was forked
        // from.
        _exit(v != nullptr && wcslen(v) == count ? 0 : 3);
      }
      Util::Message m(&sb);
      v = m.GetParam(L"v");
      _exit(v != nullptr && wcslen(v) == count ? 0 : 3);
    } catch (const Util::BaseException&) {
      _exit(1);
    } catch (const std::bad_alloc&) {
      // Kept apart from status 1, so that an allocation failure escaping unconverted makes the
      // test fail.
      _exit(2);
    } catch (...) {
      _exit(5);
    }
  }
  int status = 0;
  // A child that was killed by a signal has no exit status and gives -1, which matches neither
  // expected result.
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(WireFormatTest, AStringValueCostsItsWideTextAndRunningOutIsABaseException) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's shadow memory does not fit an address-space limit";
#endif
  // 64 MiB of value is 256 MiB of wide text: it fits in six times what was
  // sent, and twice that value does not, which must be a clean failure.
  const unsigned long value = 64ul << 20, room = 6 * value;
  for (bool sink : {false, true}) {
    SCOPED_TRACE(sink ? "sink" : "message");
    EXPECT_EQ(ReadWithin(room, sink, value), 0);
    EXPECT_EQ(ReadWithin(room, sink, 2 * value), 1);
  }
}

// The line a@b:v holds both separators and must not be taken for a block named a. In a block name
// the same '@' is refused, as the at_block_name case shows.
TEST(WireFormatTest, StringParamNamesMayHoldAt) {
  Util::Message m(L"C", 1, 0);
  m.AddParam(L"a@b", L"v");
  EXPECT_STREQ(Received(Sent(m)).GetParam(L"a@b"), L"v");
}

}  // namespace
