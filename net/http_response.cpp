// The response side of HTTP/1.1 as the client reads it: lines are raw bytes
// up to a bound (a byte 0xFF is a character like any other, never the end of
// the input), and a body ends where its own framing says, so bytes past it
// never reach the caller and a body cut short is told apart from a whole one.

#include "http_response.h"

#include <limits.h>
#include <string.h>

namespace Util {
namespace detail {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string trimmed(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && isBlank(s[b])) ++b;
  while (e > b && isBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

bool equalsNoCase(const std::string& a, const char* b) {
  size_t n = strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    char x = a[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (x != b[i]) return false;
  }
  return true;
}

// A decimal number as sscanf's "%d" reads one (leading white space, a sign),
// limited to nine digits so it cannot overflow.
bool scanNumber(const char*& p, long* value) {
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  long v = 0;
  int digits = 0;
  while (*p >= '0' && *p <= '9') {
    if (++digits > 9) return false;
    v = v * 10 + (*p++ - '0');
  }
  if (digits == 0) return false;
  *value = negative ? -v : v;
  return true;
}

// Digits only, without overflow.
bool parseLength(const std::string& text, long* value) {
  if (text.empty()) return false;
  long v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    long d = c - '0';
    if (v > (LONG_MAX - d) / 10) return false;
    v = v * 10 + d;
  }
  *value = v;
  return true;
}

// A chunk-size line: hexadecimal digits, then optional blanks and extensions
// after ';'.
bool parseChunkSize(const std::string& line, long* value) {
  size_t i = 0;
  long v = 0;
  while (i < line.size()) {
    char c = line[i];
    long d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else {
      break;
    }
    if (v > (LONG_MAX - d) / 16) return false;
    v = v * 16 + d;
    ++i;
  }
  if (i == 0) return false;
  while (i < line.size() && isBlank(line[i])) ++i;
  if (i < line.size() && line[i] != ';') return false;
  *value = v;
  return true;
}

}  // namespace

LineEnd ReadBoundedLine(ByteBuffer& in, std::string& line, size_t max) {
  line.clear();
  for (;;) {
    long n = 0;
    const unsigned char* p = in.PeekBuffer(&n);
    if (p == nullptr) return LineEnd::EndOfInput;
    const unsigned char* end = p + n;
    const unsigned char* stop = p;
    while (stop < end && *stop != '\n' && *stop != '\r') ++stop;
    const size_t take = static_cast<size_t>(stop - p);
    if (take > max - line.size()) {
      in.Consume(static_cast<long>(max - line.size() + 1));
      return LineEnd::TooLong;
    }
    line.append(reinterpret_cast<const char*>(p), take);
    if (stop == end) {
      in.Consume(n);
      continue;
    }
    const bool cr = *stop == '\r';
    in.Consume(stop - p + 1);
    if (cr) {
      // A lone CR ends the line too; whatever follows it stays unread.
      const unsigned char* next = in.PeekBuffer(&n);
      if (next != nullptr && *next == '\n') in.Consume(1);
    }
    return LineEnd::Ended;
  }
}

long ParseStatusLine(const std::string& line) {
  // "HTTP/%d.%d %d " on the text up to a byte 0, as sscanf would read it.
  const char* p = line.c_str();
  if (strncmp(p, "HTTP/", 5) != 0) return -1;
  p += 5;
  long major, minor, code;
  if (!scanNumber(p, &major) || *p++ != '.') return -1;
  if (!scanNumber(p, &minor) || !scanNumber(p, &code)) return -1;
  return code;
}

bool SplitHeaderLine(const std::string& line, std::string& name, std::string& value) {
  size_t colon = line.find(':');
  if (colon == std::string::npos) return false;
  name = line.substr(0, colon);
  size_t v = colon + 1;
  while (v < line.size() && isBlank(line[v])) ++v;
  value = line.substr(v);
  return true;
}

BodyFraming FramingOf(const std::vector<std::pair<std::string, std::string>>& headers) {
  const std::string* length = nullptr;
  const std::string* coding = nullptr;
  for (const auto& h : headers) {
    if (equalsNoCase(h.first, "content-length")) length = &h.second;
    if (equalsNoCase(h.first, "transfer-encoding")) coding = &h.second;
  }
  if (coding != nullptr) {
    size_t comma = coding->rfind(',');
    std::string last = trimmed(comma == std::string::npos ? *coding : coding->substr(comma + 1));
    if (equalsNoCase(last, "chunked")) return {BodyFraming::Chunked, -1};
    // Another final coding: the body runs to the end of the connection.
    return {BodyFraming::ToEnd, -1};
  }
  if (length != nullptr) {
    long v;
    if (!parseLength(trimmed(*length), &v)) return {BodyFraming::Invalid, -1};
    return {BodyFraming::Length, v};
  }
  return {BodyFraming::ToEnd, -1};
}

BodyReader::BodyReader(ByteBuffer& input, BodyFraming f)
    : in(input), framing(f), left(f.kind == BodyFraming::Length ? f.length : 0), inChunk(false), finished(false) {}

BodyReader::Result BodyReader::nextChunkHeader() {
  std::string line;
  if (inChunk) {
    // The CR LF after a chunk's data.
    if (ReadBoundedLine(in, line) != LineEnd::Ended || !line.empty()) return Failed;
    inChunk = false;
  }
  if (ReadBoundedLine(in, line) != LineEnd::Ended || !parseChunkSize(line, &left)) return Failed;
  if (left == 0) {
    // Trailer lines up to the empty line, bounded as a header block; the end
    // of input there is taken as the end, since the last chunk has come.
    HeaderBudget budget;
    for (;;) {
      const LineEnd e = ReadBoundedLine(in, line);
      if (e == LineEnd::TooLong) return Failed;
      if (line.empty()) break;
      if (!budget.Take(line.size())) return Failed;
      if (e == LineEnd::EndOfInput) break;
    }
    finished = true;
    return End;
  }
  inChunk = true;
  return Piece;
}

BodyReader::Result BodyReader::Next(const unsigned char** data, long* n) {
  if (framing.kind == BodyFraming::Invalid) return Failed;
  if (finished) return End;
  if (framing.kind == BodyFraming::Length && left == 0) {
    finished = true;
    return End;
  }
  if (framing.kind == BodyFraming::Chunked && left == 0) {
    Result r = nextChunkHeader();
    if (r != Piece) return r;
  }
  long avail = 0;
  const unsigned char* p = in.PeekBuffer(&avail);
  if (p == nullptr) {
    if (framing.kind == BodyFraming::ToEnd) {
      finished = true;
      return End;
    }
    return Failed;
  }
  if (framing.kind != BodyFraming::ToEnd && avail > left) avail = left;
  in.Consume(avail);
  if (framing.kind != BodyFraming::ToEnd) left -= avail;
  *data = p;
  *n = avail;
  return Piece;
}

}  // namespace detail
}  // namespace Util
