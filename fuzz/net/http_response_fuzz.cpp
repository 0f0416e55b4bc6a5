// Reads arbitrary bytes as an HTTP response through a memory stream: status
// line, header lines, framing and body. Whatever the bytes, the body never
// runs past its Content-Length, a piece is never empty and nothing is read
// out of bounds.

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

#include "fuzz_check.h"
#include "http_response.h"
#include "util_streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first byte picks the buffer size, so pieces and lines cross refills.
  const long bufferSize = size > 0 ? 1 + data[0] % 64 : 16;
  Util::MemStream stream(data, size, Util::MemStream::ReadOnly, Util::TypeAscii);
  Util::StreamBuffer in(stream, bufferSize);
  std::string line;
  if (!Util::detail::ReadRawLine(in, line)) return 0;
  const long code = Util::detail::ParseStatusLine(line);
  FUZZ_CHECK(code >= -999999999 && code <= 999999999);
  std::vector<std::pair<std::string, std::string>> headers;
  for (;;) {
    const bool ended = Util::detail::ReadRawLine(in, line);
    if (line.empty()) break;
    FUZZ_CHECK(line.find('\n') == std::string::npos && line.find('\r') == std::string::npos);
    std::string name, value;
    if (Util::detail::SplitHeaderLine(line, name, value)) headers.emplace_back(name, value);
    if (!ended) break;
  }
  const Util::detail::BodyFraming framing = Util::detail::FramingOf(headers);
  Util::detail::BodyReader body(in, framing);
  long total = 0;
  const unsigned char* piece;
  long n;
  Util::detail::BodyReader::Result r;
  while ((r = body.Next(&piece, &n)) == Util::detail::BodyReader::Piece) {
    FUZZ_CHECK(n > 0 && piece != nullptr);
    total += n;
    FUZZ_CHECK(total <= static_cast<long>(size));
  }
  if (framing.kind == Util::detail::BodyFraming::Length) {
    FUZZ_CHECK(total <= framing.length);
    FUZZ_CHECK(r == Util::detail::BodyReader::Failed || total == framing.length);
  }
  FUZZ_CHECK(body.Next(&piece, &n) != Util::detail::BodyReader::Piece || r == Util::detail::BodyReader::Failed);
  return 0;
}
