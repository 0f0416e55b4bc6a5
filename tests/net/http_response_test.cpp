// The response reader on memory streams: raw lines, status lines, framing
// and bodies, including the broken responses a server may send.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "case_name.h"
#include "http_response.h"
#include "util_streams.h"

namespace {

using test_support::operator<<;
using Util::detail::BodyFraming;
using Util::detail::BodyReader;

// The stream must be declared before the buffer: members are built in declaration order, and the
// buffer's constructor takes the finished stream. A small bufferSize forces refills in the middle
// of lines and chunks.
struct Input {
  explicit Input(const std::string& bytes, long bufferSize = 0)
      : stream(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), Util::MemStream::ReadOnly,
               Util::TypeAscii),
        buffer(stream, bufferSize) {}
  Util::MemStream stream;
  Util::StreamBuffer buffer;
};

// The second line checks that CR LF counts as one end, and the third that a lone CR ends a line
// without swallowing the byte after it, so "d" still starts the fourth. The fifth line is empty
// because its CR comes straight after the previous CR LF.
TEST(RawLine, EndsAtLfCrLfOrLoneCrAndKeepsTheNextByte) {
  Input in("a\nb\r\nc\rd\xff\r\n\re");
  std::string line;
  EXPECT_TRUE(Util::detail::ReadRawLine(in.buffer, line));
  EXPECT_EQ(line, "a");
  EXPECT_TRUE(Util::detail::ReadRawLine(in.buffer, line));
  EXPECT_EQ(line, "b");
  EXPECT_TRUE(Util::detail::ReadRawLine(in.buffer, line));
  EXPECT_EQ(line, "c");
  EXPECT_TRUE(Util::detail::ReadRawLine(in.buffer, line));
  EXPECT_EQ(line, "d\xff");  // 0xFF is a byte of the line, not its end
  EXPECT_TRUE(Util::detail::ReadRawLine(in.buffer, line));
  EXPECT_EQ(line, "");
  // The input stops before a line end, so the result is false, yet the bytes read so far are still
  // handed over in line.
  EXPECT_FALSE(Util::detail::ReadRawLine(in.buffer, line));
  EXPECT_EQ(line, "e");
}

// With a 64-byte buffer each 20000-byte line spans more than 300 refills, so the reader has to
// join the parts.
TEST(RawLine, LongLinesAcrossRefillsAreReadWholeOrCut) {
  const std::string big(20000, 'x');
  Input in(big + "\r\n" + big + "\nnext\n", 64);
  std::string line;
  EXPECT_TRUE(Util::detail::ReadRawLine(in.buffer, line));
  EXPECT_EQ(line, big);
  // A limit of 10 cuts what is stored, not what is consumed: the other 19990 bytes are skipped up
  // to the LF and the call still succeeds. Otherwise the next read would return more x's instead
  // of "next".
  EXPECT_TRUE(Util::detail::ReadRawLine(in.buffer, line, 10));
  EXPECT_EQ(line, big.substr(0, 10));
  EXPECT_TRUE(Util::detail::ReadRawLine(in.buffer, line));
  EXPECT_EQ(line, "next");
}

// The 4-byte buffer holds "abc" and the CR, so the LF only arrives with the next refill. If the
// reader forgot the CR by then, the second read would give an empty line instead of "d".
TEST(RawLine, CrAtTheEndOfABufferStillPairsWithItsLf) {
  Input in("abc\r\nd\n", 4);
  std::string line;
  EXPECT_TRUE(Util::detail::ReadRawLine(in.buffer, line));
  EXPECT_EQ(line, "abc");
  EXPECT_TRUE(Util::detail::ReadRawLine(in.buffer, line));
  EXPECT_EQ(line, "d");
}

TEST(BoundedLine, StopsOnceALineIsOverItsBound) {
  using Util::detail::LineEnd;
  const std::string big(20000, 'x');
  // Small buffers, so the bound falls inside and at the edge of a refill.
  for (long bufferSize : {7L, 64L, 0L}) {
    Input in("abcd\r\nabcde\r\nrest\n" + big + "\nab", bufferSize);
    std::string line;
    EXPECT_EQ(Util::detail::ReadBoundedLine(in.buffer, line, 4), LineEnd::Ended) << bufferSize;
    EXPECT_EQ(line, "abcd");
    EXPECT_EQ(Util::detail::ReadBoundedLine(in.buffer, line, 4), LineEnd::TooLong) << bufferSize;
    // Nothing past the byte that broke the bound was taken.
    EXPECT_EQ(Util::detail::ReadBoundedLine(in.buffer, line, 4), LineEnd::Ended) << bufferSize;
    EXPECT_EQ(line, "");
    EXPECT_EQ(Util::detail::ReadBoundedLine(in.buffer, line, 4), LineEnd::Ended) << bufferSize;
    EXPECT_EQ(line, "rest");
    EXPECT_EQ(Util::detail::ReadBoundedLine(in.buffer, line, 19999), LineEnd::TooLong) << bufferSize;
    EXPECT_LE(line.size(), 19999u);
    std::string skipped;
    Util::detail::ReadRawLine(in.buffer, skipped);
    EXPECT_EQ(Util::detail::ReadBoundedLine(in.buffer, line, 4), LineEnd::EndOfInput) << bufferSize;
    EXPECT_EQ(line, "ab");
  }
}

struct StatusCase {
  const char* name;
  const char* line;
  // The expected code, or -1 when the line must be rejected.
  long code;
};

class StatusLine : public ::testing::TestWithParam<StatusCase> {};

TEST_P(StatusLine, GivesTheCode) { EXPECT_EQ(Util::detail::ParseStatusLine(GetParam().line), GetParam().code); }

// The reason phrase may be absent, but the minor version may not. A code too large for a long must
// give -1, not a wrapped or clamped number. PrintToStringParamName makes test names from the
// printed cases, so these must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, StatusLine,
                         ::testing::Values(StatusCase{"ok", "HTTP/1.1 200 OK", 200},
                                           StatusCase{"no_reason", "HTTP/1.1 200", 200},
                                           StatusCase{"http10", "HTTP/1.0 404 Not Found", 404},
                                           StatusCase{"not_http", "ICY 200 OK", -1},
                                           StatusCase{"no_code", "HTTP/1.1 OK", -1},
                                           StatusCase{"no_minor", "HTTP/1 200", -1},
                                           StatusCase{"huge_code", "HTTP/1.1 99999999999999999999", -1},
                                           StatusCase{"empty", "", -1}),
                         ::testing::PrintToStringParamName());

using Headers = std::vector<std::pair<std::string, std::string>>;

struct FramingCase {
  const char* name;
  Headers headers;
  BodyFraming::Kind kind;
  // Compared only when kind is Length; the 0 in the other rows is a filler.
  long length;
};

class Framing : public ::testing::TestWithParam<FramingCase> {};

TEST_P(Framing, ComesFromTheHeaders) {
  BodyFraming f = Util::detail::FramingOf(GetParam().headers);
  EXPECT_EQ(f.kind, GetParam().kind);
  if (f.kind == BodyFraming::Length) {
    EXPECT_EQ(f.length, GetParam().length);
  }
}

// "010" must give 10, as reading it as octal would give 8. A present but malformed Content-Length
// is Invalid, while a missing one means the body runs to the end of the stream. Chunked beats
// Content-Length, is matched without regard to case and is found at the end of a coding list; gzip
// alone leaves ToEnd.
INSTANTIATE_TEST_SUITE_P(
    Cases, Framing,
    ::testing::Values(FramingCase{"length", {{"Content-Length", "10"}}, BodyFraming::Length, 10},
                      FramingCase{"leading_zero", {{"content-length", "010"}}, BodyFraming::Length, 10},
                      FramingCase{"trailing_blank", {{"Content-Length", "5 "}}, BodyFraming::Length, 5},
                      FramingCase{"none", {{"Server", "x"}}, BodyFraming::ToEnd, 0},
                      FramingCase{"sign", {{"Content-Length", "+5"}}, BodyFraming::Invalid, 0},
                      FramingCase{"negative", {{"Content-Length", "-1"}}, BodyFraming::Invalid, 0},
                      FramingCase{"letters", {{"Content-Length", "12abc"}}, BodyFraming::Invalid, 0},
                      FramingCase{"empty", {{"Content-Length", ""}}, BodyFraming::Invalid, 0},
                      FramingCase{"overflow", {{"Content-Length", "99999999999999999999"}}, BodyFraming::Invalid, 0},
                      FramingCase{"chunked_wins",
                                  {{"Content-Length", "3"}, {"Transfer-Encoding", "chunked"}},
                                  BodyFraming::Chunked, 0},
                      FramingCase{"chunked_last", {{"Transfer-Encoding", "gzip, Chunked"}}, BodyFraming::Chunked, 0},
                      FramingCase{"other_coding", {{"Transfer-Encoding", "gzip"}}, BodyFraming::ToEnd, 0}),
    ::testing::PrintToStringParamName());

// The whole body as the reader hands it out, and how it ended.
std::pair<std::string, BodyReader::Result> ReadBody(const std::string& bytes, BodyFraming framing, long bufferSize = 0,
                                                    long* pieces = nullptr) {
  Input in(bytes, bufferSize);
  BodyReader reader(in.buffer, framing);
  std::string body;
  const unsigned char* data;
  long n;
  BodyReader::Result r;
  long count = 0;
  // Both data and n are read only after a Piece result. The bytes are appended at once, before
  // another Next can refill the buffer they may lie in.
  while ((r = reader.Next(&data, &n)) == BodyReader::Piece) {
    // A piece is never empty; the end is told by the result, not by a zero count.
    EXPECT_GT(n, 0);
    body.append(reinterpret_cast<const char*>(data), static_cast<size_t>(n));
    ++count;
  }
  if (pieces != nullptr) *pieces = count;
  return {body, r};
}

struct BodyCase {
  const char* name;
  std::string bytes;
  BodyFraming framing;
  // Bytes handed out before the end or the failure, so a Failed case can still expect a partial
  // body.
  std::string body;
  BodyReader::Result result;
};

class Body : public ::testing::TestWithParam<BodyCase> {};

TEST_P(Body, IsFramedExactly) {
  // Size 3 splits chunk size lines, data and line ends across refills: "Wiki" can't fit in one
  // buffer. Body and result must not depend on the size.
  for (long size : {0L, 3L}) {
    auto got = ReadBody(GetParam().bytes, GetParam().framing, size);
    EXPECT_EQ(got.first, GetParam().body) << "buffer " << size;
    EXPECT_EQ(got.second, GetParam().result) << "buffer " << size;
  }
}

// Chunk sizes are hex, so "a" and "A" both announce 10 bytes, and an extension such as ";ext=1" is
// ignored. Ending after a complete chunk is still Failed until the zero chunk is seen. In
// no_crlf_after_chunk the X stands where the line end belongs, so reading fails after "Wiki". The
// to_end strings carry an explicit length of 6 because a plain literal would stop at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Cases, Body,
    ::testing::Values(
        BodyCase{"length", "0123456789", {BodyFraming::Length, 10}, "0123456789", BodyReader::End},
        BodyCase{"bytes_past_length", "0123456789EXTRA", {BodyFraming::Length, 10}, "0123456789", BodyReader::End},
        BodyCase{"short", "01234", {BodyFraming::Length, 10}, "01234", BodyReader::Failed},
        BodyCase{"zero_length", "", {BodyFraming::Length, 0}, "", BodyReader::End},
        BodyCase{"to_end", std::string("a\0\xff\r\nb", 6), {BodyFraming::ToEnd, -1}, std::string("a\0\xff\r\nb", 6),
                 BodyReader::End},
        BodyCase{"chunked", "4\r\nWiki\r\n5;ext=1\r\npedia\r\n0\r\n\r\n", {BodyFraming::Chunked, -1}, "Wikipedia",
                 BodyReader::End},
        BodyCase{"chunked_trailers", "a\r\n0123456789\r\n0\r\nX-T: 1\r\n\r\nEXTRA", {BodyFraming::Chunked, -1},
                 "0123456789", BodyReader::End},
        BodyCase{"chunked_upper_hex", "A\r\n0123456789\r\n0\r\n\r\n", {BodyFraming::Chunked, -1}, "0123456789",
                 BodyReader::End},
        BodyCase{"missing_last_chunk", "4\r\nWiki\r\n", {BodyFraming::Chunked, -1}, "Wiki", BodyReader::Failed},
        BodyCase{"chunk_cut_short", "9\r\nWiki", {BodyFraming::Chunked, -1}, "Wiki", BodyReader::Failed},
        BodyCase{"no_crlf_after_chunk", "4\r\nWikiX\r\n0\r\n\r\n", {BodyFraming::Chunked, -1}, "Wiki",
                 BodyReader::Failed},
        BodyCase{"bad_chunk_size", "zz\r\n", {BodyFraming::Chunked, -1}, "", BodyReader::Failed},
        BodyCase{"chunk_size_overflow", "fffffffffffffffffff\r\nx", {BodyFraming::Chunked, -1}, "",
                 BodyReader::Failed},
        BodyCase{"invalid", "abc", {BodyFraming::Invalid, -1}, "", BodyReader::Failed}),
    ::testing::PrintToStringParamName());

// 100 bytes through a 16-byte buffer make six full pieces and one of 4. Gathering bytes into
// larger blocks before handing them out would lower the count.
TEST(Body, PiecesAreTheBufferedBytesWithoutCopies) {
  long pieces = 0;
  auto got = ReadBody(std::string(100, 'z'), {BodyFraming::Length, 100}, 16, &pieces);
  EXPECT_EQ(got.first, std::string(100, 'z'));
  EXPECT_EQ(pieces, 7);  // 16-byte refills
}

}  // namespace
