// A stream that delivers one byte per BlockRead (a slow socket) must give
// every reader the same results as a stream that delivers everything at
// once: characters of every type, lines, raw bytes, integers, ReadAll.

#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "stream_test_util.h"

namespace {

using stream_test::Bytes;
using stream_test::Mem;
using stream_test::TrickleStream;

// Runs a fixed mix of readers over sb and writes down what each returned.
template <typename Buffer, typename Char, typename Text>
std::string Transcript(Buffer& sb, int rounds) {
  std::ostringstream out;
  // An exception becomes part of the transcript and the next reader still runs, so both buffers
  // must fail at the same step and recover alike. Other exception types are not caught and fail
  // the test.
  auto guarded = [&](auto step) {
    try {
      step();
    } catch (const Util::BaseException& e) {
      out << "throw ";
    }
  };
  // The readers follow one another on the same buffer, so a character pushed back by a line reader
  // feeds whichever reader comes next.
  for (int r = 0; r < rounds; ++r) {
    guarded([&] { out << "c" << sb.ReadChar() << " "; });
    guarded([&] {
      // Room for five characters and the NUL, so longer lines are cut and continue in the next
      // reader.
      Char buf[6];
      long n = sb.ReadLine(buf, 6, nullptr);
      out << "l" << n << ":" << Text(buf).size() << " ";
    });
    guarded([&] {
      Text line;
      long n = sb.ReadLine(line, nullptr);
      out << "L" << n << ":" << line.size() << " ";
      // Written as numbers, so a difference in a non-ASCII character shows in the failure text.
      for (auto ch : line) out << static_cast<long>(ch) << ",";
    });
    guarded([&] {
      unsigned char raw[5];
      long n = sb.Read(raw, 5);
      out << "r" << n << ":";
      // Just the n bytes reported as read are printed; the rest of raw is unset.
      for (long i = 0; i < n; ++i) out << static_cast<int>(raw[i]) << ",";
    });
    guarded([&] {
      uint16_t v[3];
      long n = sb.ReadLEUInt16(v, 3);
      out << " le16:" << n << ":";
      for (long i = 0; i < n; ++i) out << v[i] << ",";
    });
    guarded([&] {
      uint32_t v[2];
      long n = sb.ReadHEUInt32(v, 2);
      out << " he32:" << n << ":";
      for (long i = 0; i < n; ++i) out << v[i] << ",";
    });
    guarded([&] {
      Char buf[16];
      // Built from Char so that the same code serves wchar_t and char buffers; the sample holds
      // this pair in "x--y".
      const Char term[] = {'-', '-', 0};
      long n = sb.ReadLine(buf, 16, term);
      out << " t" << n << ":" << Text(buf).size();
    });
    out << "\n";
  }
  guarded([&] {
    Text rest;
    sb.ReadAll(rest);
    out << "all:" << rest.size();
  });
  return out.str();
}

std::string SampleInput() {
  // Mixes a lone CR, CR LF, LF, the "--" terminator and two- and three-byte UTF-8 characters; the
  // bytes added next bring NULs, 0xFE and 0xFF.
  std::string s = "ab\rcd\r\nline one\nx--y\xC3\xA9t\xC3\xA9 \xE2\x82\xAC\n";
  s += Bytes({0x00, 0x01, 0x02, 0x03, 0xFE, 0xFF, 0x7F, 0x80, 0x41, 0x00, 0x0A, 0x00});
  s += "tail without end";
  return s;
}

class ShortReads : public testing::TestWithParam<long> {};

TEST_P(ShortReads, WideBufferGivesTheSameResults) {
  long type = GetParam();
  std::string input = SampleInput();
  // Each cut starts the input elsewhere: 6 begins at the LF of a CR LF, 18 between the two dashes,
  // 21 inside a two-byte character. Odd cuts also shift the pairing of bytes in the 16-bit types.
  for (int cut = 0; cut < 24; cut += 3) {
    std::string bytes = input.substr(static_cast<size_t>(cut));
    Util::MemStream whole = Mem(bytes, type);
    // Seven is odd, so two- and four-byte units straddle the refills even when the stream delivers
    // full blocks.
    Util::StreamBuffer a(whole, 7);
    TrickleStream trickle(bytes, type, 1);
    Util::StreamBuffer b(trickle, 7);
    // The extra parentheses keep the commas between template arguments from splitting the macro's
    // arguments.
    EXPECT_EQ((Transcript<Util::StreamBuffer, wchar_t, std::wstring>(a, 8)),
              (Transcript<Util::StreamBuffer, wchar_t, std::wstring>(b, 8)))
        << "type " << type << " cut " << cut;
  }
}

INSTANTIATE_TEST_SUITE_P(Types, ShortReads,
                         testing::Values(Util::TypeBinary, Util::TypeAscii, Util::TypeUTF8, Util::TypeUTF8BOM,
                                         Util::TypeUTF16BE, Util::TypeUTF16LE));

TEST(ShortReads8, ByteBufferGivesTheSameResults) {
  std::string input = SampleInput();
  // StreamBuffer8 refuses the other stream types in its constructor.
  for (long type : {Util::TypeBinary, Util::TypeAscii}) {
    for (int cut = 0; cut < 24; cut += 3) {
      std::string bytes = input.substr(static_cast<size_t>(cut));
      Util::MemStream whole = Mem(bytes, type);
      Util::StreamBuffer8 a(whole, 7);
      TrickleStream trickle(bytes, type, 1);
      Util::StreamBuffer8 b(trickle, 7);
      EXPECT_EQ((Transcript<Util::StreamBuffer8, char, std::string>(a, 8)),
                (Transcript<Util::StreamBuffer8, char, std::string>(b, 8)))
          << "type " << type << " cut " << cut;
    }
  }
}

TEST(ShortReads8, IntegersAcrossOneByteReads) {
  TrickleStream t(Bytes({1, 2, 3, 4, 5, 6, 7, 8}), Util::TypeBinary, 1);
  // The buffer is smaller than one value and each read brings one byte, so a value has to be put
  // together over several refills.
  Util::StreamBuffer sb(t, 2);
  uint32_t v[2];
  EXPECT_EQ(sb.ReadHEUInt32(v, 2), 2);
  EXPECT_EQ(v[0], 0x01020304u);
  EXPECT_EQ(v[1], 0x05060708u);
}

}  // namespace
