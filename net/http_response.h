// Reading an HTTP response off a stream buffer as raw bytes: the status
// line, the header lines and the body framed by this response's own headers
// (Content-Length or chunked). Shared by the HTTP client and its fuzz target.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "raw_line.h"
#include "util_streams.h"

namespace Util {
namespace detail {

// What a server may send before its body. No server sends lines or header
// blocks near these; past them the response counts as malformed, so a peer
// cannot make the client hold more than this.
constexpr size_t kMaxLineBytes = 64 * 1024;
constexpr size_t kMaxHeaderBlockBytes = 1024 * 1024;
constexpr size_t kMaxHeaderLines = 1000;

// How a bounded line read ended.
enum class LineEnd { Ended, EndOfInput, TooLong };

// ReadRawLine with a bound: a line longer than max bytes stops the reading
// at once (TooLong, nothing more taken than max + 1 bytes of it), so a
// flood is not read on. EndOfInput: the input ended before a terminator
// (line holds what came).
LineEnd ReadBoundedLine(ByteBuffer& in, std::string& line, size_t max = kMaxLineBytes);

// Counts the lines of one header block (or chunked trailer), the empty line
// that ends it aside, against the bounds above.
class HeaderBudget {
 public:
  // Takes a line of n bytes and its terminator; false once the block is over
  // a bound.
  bool Take(size_t n) {
    bytes += n + 2;
    return ++lines <= kMaxHeaderLines && bytes <= kMaxHeaderBlockBytes;
  }

 private:
  size_t lines = 0;
  size_t bytes = 0;
};

// The status code of "HTTP/major.minor code ...", or -1 when line is not a
// status line.
long ParseStatusLine(const std::string& line);

// One header line split at its first ':'; the value without the blanks and
// tabs that lead it. False for a line without ':'.
bool SplitHeaderLine(const std::string& line, std::string& name, std::string& value);

// How a body is delimited.
struct BodyFraming {
  enum Kind { Length, Chunked, ToEnd, Invalid };
  Kind kind;
  long length;  // for Length
};

// The framing that headers (this response's, in arrival order) give:
// chunked when the last transfer coding is "chunked" (it overrides any
// Content-Length), else a Content-Length of digits only that fits a long,
// else the rest of the connection. A malformed Content-Length is Invalid.
BodyFraming FramingOf(const std::vector<std::pair<std::string, std::string>>& headers);

// Hands out a body in the pieces in which they arrive, never past its end.
class BodyReader {
 public:
  enum Result { Piece, End, Failed };
  BodyReader(ByteBuffer& in, BodyFraming framing);
  // Piece: *data and *n (n > 0) are valid until the next call. End: the body
  // is complete. Failed: it was cut short or its chunk framing is broken.
  Result Next(const unsigned char** data, long* n);

 private:
  Result nextChunkHeader();

  ByteBuffer& in;
  BodyFraming framing;
  long left;         // bytes still due of the body or of the current chunk
  bool inChunk;      // chunked: inside a chunk's data
  bool finished;
};

}  // namespace detail
}  // namespace Util
