// Reads arbitrary bytes as an HTTP response through a memory stream, the way
// HttpClient::Transact reads a GET's response: a bounded status line, header
// lines against the header budget, then the body framed by those headers.
// Whatever the bytes, every line read is the one the raw bytes hold (worked
// out again here), no line past the bound is taken, the header block never
// passes its line and byte budget, the body never runs past its
// Content-Length, a piece is never empty and nothing is read out of bounds.

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <utility>
#include <vector>

#include "fuzz_check.h"
#include "http_response.h"
#include "util_streams.h"

namespace {

using Util::detail::LineEnd;

// The raw bytes as a line reader with the client's bound must see them:
// where the next read leaves off, and how it ends.
class LineModel {
 public:
  LineModel(const uint8_t* data, size_t size) : data(data), size(size) {}

  // Checks one line read from the stream against the bytes at the current
  // position, then moves past it.
  void Check(LineEnd got, const std::string& line) {
    size_t stop = pos;
    while (stop < size && data[stop] != '\n' && data[stop] != '\r') ++stop;
    if (stop - pos > Util::detail::kMaxLineBytes) {
      FUZZ_CHECK(got == LineEnd::TooLong);
      pos += Util::detail::kMaxLineBytes + 1;
      return;
    }
    FUZZ_CHECK(got != LineEnd::TooLong);
    FUZZ_CHECK(line.size() <= Util::detail::kMaxLineBytes);
    FUZZ_CHECK(line.size() == stop - pos && memcmp(line.data(), data + pos, line.size()) == 0);
    if (stop == size) {
      FUZZ_CHECK(got == LineEnd::EndOfInput);
      pos = size;
      return;
    }
    FUZZ_CHECK(got == LineEnd::Ended);
    pos = stop + 1;
    if (data[stop] == '\r' && pos < size && data[pos] == '\n') ++pos;
  }

  size_t Position() const { return pos; }

 private:
  const uint8_t* data;
  size_t size;
  size_t pos = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first byte picks the buffer size, so pieces and lines cross refills.
  const long bufferSize = size > 0 ? 1 + data[0] % 64 : 16;
  Util::MemStream stream(data, size, Util::MemStream::ReadOnly, Util::TypeAscii);
  Util::StreamBuffer in(stream, bufferSize);
  LineModel model(data, size);

  std::string line;
  LineEnd end = Util::detail::ReadBoundedLine(in, line);
  model.Check(end, line);
  if (end != LineEnd::Ended) return 0;
  const long code = Util::detail::ParseStatusLine(line);
  FUZZ_CHECK(code >= -999999999 && code <= 999999999);
  // The client reads no further for other codes.
  if (code != 200 && code != 302) return 0;

  std::vector<std::pair<std::string, std::string>> headers;
  Util::detail::HeaderBudget budget;
  size_t lines = 0, bytes = 0;
  for (;;) {
    end = Util::detail::ReadBoundedLine(in, line);
    model.Check(end, line);
    if (end == LineEnd::TooLong) return 0;
    if (line.empty()) break;
    ++lines;
    bytes += line.size() + 2;
    const bool within = budget.Take(line.size());
    FUZZ_CHECK(within == (lines <= Util::detail::kMaxHeaderLines && bytes <= Util::detail::kMaxHeaderBlockBytes));
    if (!within) return 0;
    std::string name, value;
    if (Util::detail::SplitHeaderLine(line, name, value)) headers.emplace_back(std::move(name), std::move(value));
    if (end == LineEnd::EndOfInput) break;
  }
  FUZZ_CHECK(headers.size() <= Util::detail::kMaxHeaderLines);

  const Util::detail::BodyFraming framing = Util::detail::FramingOf(headers);
  Util::detail::BodyReader body(in, framing);
  // A body framed by length or by the end of input is the bytes right after
  // the header block.
  const bool plain = framing.kind == Util::detail::BodyFraming::Length ||
                     framing.kind == Util::detail::BodyFraming::ToEnd;
  const size_t bodyStart = model.Position();
  long total = 0;
  const unsigned char* piece;
  long n;
  Util::detail::BodyReader::Result r;
  while ((r = body.Next(&piece, &n)) == Util::detail::BodyReader::Piece) {
    FUZZ_CHECK(n > 0 && piece != nullptr);
    if (plain) {
      FUZZ_CHECK(bodyStart + static_cast<size_t>(total) + static_cast<size_t>(n) <= size);
      FUZZ_CHECK(memcmp(piece, data + bodyStart + total, static_cast<size_t>(n)) == 0);
    }
    total += n;
    FUZZ_CHECK(total <= static_cast<long>(size));
  }
  if (framing.kind == Util::detail::BodyFraming::Length) {
    FUZZ_CHECK(total <= framing.length);
    FUZZ_CHECK(r == Util::detail::BodyReader::Failed || total == framing.length);
    if (r == Util::detail::BodyReader::End) {
      // What follows the body stays unread.
      long left = 0;
      const unsigned char* rest = in.PeekBuffer(&left);
      const size_t after = bodyStart + static_cast<size_t>(total);
      FUZZ_CHECK((rest == nullptr) == (after == size));
      if (rest != nullptr) FUZZ_CHECK(*rest == data[after]);
    }
  }
  if (framing.kind == Util::detail::BodyFraming::ToEnd && r == Util::detail::BodyReader::End) {
    FUZZ_CHECK(bodyStart + static_cast<size_t>(total) == size);
  }
  FUZZ_CHECK(body.Next(&piece, &n) != Util::detail::BodyReader::Piece || r == Util::detail::BodyReader::Failed);
  return 0;
}
