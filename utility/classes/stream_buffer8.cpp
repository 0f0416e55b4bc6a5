// The 8-bit stream buffer: one byte per character over binary and ASCII
// streams. Unlike the wide buffer its push-back also feeds the raw and
// integer reads, and ReadChar hands out 0xFF as an ordinary byte; the line
// and whole-text readers still stop at 0xFF, as the wide ASCII reader does.

#include <string.h>

#include <string>

#include "stream_throw.h"
#include "util_streams.h"

namespace Util {

namespace {

// Checked before the buffer is allocated, so a wrong stream type throws
// whatever size was asked for.
Stream& byteStream(Stream& s) {
  if (s.streamType != TypeBinary && s.streamType != TypeAscii)
    detail::ThrowBase(L"StreamBuffer8 only works with Ascii and Binary streams");
  return s;
}

}  // namespace

StreamBuffer8::StreamBuffer8(Stream& s, long sz) : ByteBuffer(byteStream(s), sz, true) {}

StreamBuffer8::~StreamBuffer8() = default;

void StreamBuffer8::WriteChar(char c) {
  dropReadAhead();
  putByte(static_cast<unsigned char>(c));
}

void StreamBuffer8::Write(const char* s) { Write(s, static_cast<long>(strlen(s))); }

void StreamBuffer8::Write(const char* s, long n) {
  if (n < 1) return;
  const bool crlf = stream->crlf != 0;
  dropReadAhead();
  for (long i = 0; i < n; ++i) {
    if (crlf && s[i] == '\n' && (i == 0 || s[i - 1] != '\r')) putByte('\r');
    putByte(static_cast<unsigned char>(s[i]));
  }
}

void StreamBuffer8::WriteLine(const char* s, const char* terminator) {
  Write(s);
  if (terminator != nullptr) {
    Write(terminator);
    return;
  }
  // putByte alone would write the line end over the unread read-ahead.
  dropReadAhead();
  if (stream->crlf) putByte('\r');
  putByte('\n');
}

long StreamBuffer8::ReadChar() {
  if (pushBack != -1) {
    lastChar = pushBack;
    pushBack = -1;
  } else if (readPtr < readEnd) {
    lastChar = *readPtr++;
  } else {
    lastChar = nextByte();
  }
  return lastChar;
}

long StreamBuffer8::readLine(char* buf, long size, const char* terminator, long* stored) {
  long n = 0;
  *stored = 0;
  if (size < 1) return 0;
  if (size == 1) return endLine(buf, 0, stored, 0);
  const long room = size - 1;
  if (terminator != nullptr && *terminator != 0) return readToTerminator(*this, buf, room, terminator, stored);
  for (;;) {
    long c = ReadChar();
    if (c <= 0 || c == 0xFF) break;
    if (c == '\r') {
      long d = ReadChar();
      if (d > 0 && d != '\n' && d != 0xFF) pushBack = d;
      return endLine(buf, n, stored, 1);
    }
    if (c == '\n') return endLine(buf, n, stored, 1);
    buf[n++] = static_cast<char>(c);
    if (n == room) break;
  }
  return endLine(buf, n, stored, 0);
}

long StreamBuffer8::ReadLine(char* buf, long size, const char* terminator) {
  long stored;
  return readLine(buf, size, terminator, &stored);
}

long StreamBuffer8::ReadLine(std::string& line, const char* terminator) {
  line.clear();
  return readLinePieces(*this, line, terminator);
}

void StreamBuffer8::ReadAll(std::string& text) {
  for (;;) {
    long c = ReadChar();
    if (c < 0 || c == 0xFF) return;
    text.push_back(static_cast<char>(c));
  }
}

}  // namespace Util
