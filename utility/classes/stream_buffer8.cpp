// The 8-bit stream buffer: one byte per character over binary and ASCII
// streams. Unlike the wide buffer its push-back also feeds the raw and
// integer reads, and ReadChar hands out 0xFF as an ordinary byte; the line
// and whole-text readers still stop at 0xFF, as the wide ASCII reader does.

#include <string.h>

#include <climits>
#include <string>

#include "stream_throw.h"
#include "util_streams.h"

namespace Util {

namespace {

const long kDefaultSize = 16384;
const long kPieceSize = 1024;

inline long clampCount(long count, long width) {
  if (count < 0) return 0;
  return count > LONG_MAX / width ? LONG_MAX / width : count;
}

}  // namespace

StreamBuffer8::StreamBuffer8(Stream& s, long sz)
    : stream(&s),
      size(sz > 0 ? sz : kDefaultSize),
      buffer(nullptr),
      readPtr(nullptr),
      readEnd(nullptr),
      writePtr(nullptr),
      writeEnd(nullptr),
      lastChar(-1),
      pushBack(-1),
      byteOrder(0) {
  if (s.streamType != TypeBinary && s.streamType != TypeAscii)
    detail::ThrowBase(L"StreamBuffer8 only works with Ascii and Binary streams");
  buffer = new unsigned char[static_cast<size_t>(size)];
  writePtr = buffer;
  writeEnd = buffer + size;
}

StreamBuffer8::~StreamBuffer8() { delete[] buffer; }

long StreamBuffer8::GetStreamType() const { return stream->streamType; }

long StreamBuffer8::IsRandomAccess() { return stream->randomAccess; }

void StreamBuffer8::Flush() {
  if (writePtr > buffer) {
    long n = writePtr - buffer;
    writePtr = buffer;
    stream->BlockWrite(buffer, n);
  }
  readPtr = readEnd;
}

long StreamBuffer8::Seek(long offset, long whence) {
  Flush();
  dropReadAhead();
  return stream->Seek(offset, whence);
}

long StreamBuffer8::Tell() { return stream->Tell() - (readEnd - readPtr); }

bool StreamBuffer8::fill() {
  Flush();
  long n = stream->BlockRead(buffer, size);
  if (n < 0) n = 0;
  readPtr = buffer;
  readEnd = buffer + n;
  return n > 0;
}

long StreamBuffer8::nextByte() {
  if (readPtr == readEnd && !fill()) return -1;
  return *readPtr++;
}

long StreamBuffer8::readExact(unsigned char* dst, long n) {
  long got = 0;
  if (n <= 0) return 0;
  if (pushBack != -1) {
    dst[got++] = static_cast<unsigned char>(pushBack);
    pushBack = -1;
  }
  long avail = readEnd - readPtr;
  if (avail > 0 && got < n) {
    long take = avail < n - got ? avail : n - got;
    memcpy(dst + got, readPtr, static_cast<size_t>(take));
    readPtr += take;
    got += take;
  }
  if (got < n) {
    Flush();
    while (got < n) {
      long r = stream->BlockRead(dst + got, n - got);
      if (r <= 0) break;
      got += r;
    }
  }
  return got;
}

long StreamBuffer8::Read(void* dst, long n) { return readExact(static_cast<unsigned char*>(dst), n); }

void StreamBuffer8::WriteBinary(const void* src, long n) {
  dropReadAhead();
  if (n < 1) return;
  if (n > size) {
    Flush();
    stream->BlockWrite(src, n);
    return;
  }
  if (n > writeEnd - writePtr) Flush();
  memcpy(writePtr, src, static_cast<size_t>(n));
  writePtr += n;
}

const unsigned char* StreamBuffer8::GetNextBuffer(long* length) {
  if (readPtr == readEnd && !fill()) {
    if (length != nullptr) *length = 0;
    return nullptr;
  }
  const unsigned char* p = readPtr;
  if (length != nullptr) *length = readEnd - readPtr;
  readPtr = readEnd;
  return p;
}

void StreamBuffer8::putByte(unsigned char b) {
  if (writePtr == writeEnd) Flush();
  *writePtr++ = b;
}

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
  if (size == 1) {
    buf[0] = 0;
    return 0;
  }
  const long room = size - 1;
  const bool withTerm = terminator != nullptr && *terminator != 0;
  const long termLen = withTerm ? static_cast<long>(strlen(terminator)) : 0;
  long matched = 0;
  for (;;) {
    long c = ReadChar();
    if (c <= 0 || c == 0xFF) break;
    if (withTerm) {
      if (c == static_cast<unsigned char>(terminator[matched])) {
        if (++matched == termLen) {
          n -= termLen - 1;
          buf[n] = 0;
          *stored = n;
          return 1;
        }
      } else {
        matched = 0;
      }
    } else if (c == '\r') {
      long d = ReadChar();
      if (d > 0 && d != '\n' && d != 0xFF) pushBack = d;
      buf[n] = 0;
      *stored = n;
      return 1;
    } else if (c == '\n') {
      buf[n] = 0;
      *stored = n;
      return 1;
    }
    buf[n++] = static_cast<char>(c);
    if (n == room) break;
  }
  buf[n] = 0;
  *stored = n;
  return 0;
}

long StreamBuffer8::ReadLine(char* buf, long size, const char* terminator) {
  long stored;
  return readLine(buf, size, terminator, &stored);
}

long StreamBuffer8::ReadLine(std::string& line, const char* terminator) {
  line.clear();
  char piece[kPieceSize];
  for (;;) {
    long stored;
    long r = readLine(piece, kPieceSize, terminator, &stored);
    if (r == 1) {
      line.append(piece, static_cast<size_t>(stored));
      return 1;
    }
    if (stored == 0) return line.empty() ? 0 : 1;
    line.append(piece, static_cast<size_t>(stored));
  }
}

void StreamBuffer8::ReadAll(std::string& text) {
  for (;;) {
    long c = ReadChar();
    if (c < 0 || c == 0xFF) return;
    text.push_back(static_cast<char>(c));
  }
}

long StreamBuffer8::readSwap16(void* v, long count, bool msbFirst) {
  long total = clampCount(count, 2);
  unsigned char* bytes = static_cast<unsigned char*>(v);
  long whole = readExact(bytes, total * 2) / 2;
  uint16_t* values = static_cast<uint16_t*>(v);
  for (long i = 0; i < whole; ++i) {
    uint32_t b0 = bytes[2 * i], b1 = bytes[2 * i + 1];
    values[i] = static_cast<uint16_t>(msbFirst ? (b0 << 8) | b1 : b0 | (b1 << 8));
  }
  return whole;
}

long StreamBuffer8::readSwap32(void* v, long count, bool msbFirst) {
  long total = clampCount(count, 4);
  unsigned char* bytes = static_cast<unsigned char*>(v);
  long whole = readExact(bytes, total * 4) / 4;
  uint32_t* values = static_cast<uint32_t*>(v);
  for (long i = 0; i < whole; ++i) {
    const unsigned char* p = bytes + 4 * i;
    values[i] = msbFirst ? (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]
                         : (uint32_t(p[3]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
  }
  return whole;
}

long StreamBuffer8::ReadLEUInt16(uint16_t* v, long n) { return readSwap16(v, n, false); }
long StreamBuffer8::ReadLEInt16(int16_t* v, long n) { return readSwap16(v, n, false); }
long StreamBuffer8::ReadHEUInt16(uint16_t* v, long n) { return readSwap16(v, n, true); }
long StreamBuffer8::ReadHEInt16(int16_t* v, long n) { return readSwap16(v, n, true); }
long StreamBuffer8::ReadUInt16(uint16_t* v, long n) { return readSwap16(v, n, byteOrder != 0); }
long StreamBuffer8::ReadInt16(int16_t* v, long n) { return readSwap16(v, n, byteOrder != 0); }
long StreamBuffer8::ReadLEUInt32(uint32_t* v, long n) { return readSwap32(v, n, false); }
long StreamBuffer8::ReadLEInt32(int32_t* v, long n) { return readSwap32(v, n, false); }
long StreamBuffer8::ReadHEUInt32(uint32_t* v, long n) { return readSwap32(v, n, true); }
long StreamBuffer8::ReadHEInt32(int32_t* v, long n) { return readSwap32(v, n, true); }
long StreamBuffer8::ReadUInt32(uint32_t* v, long n) { return readSwap32(v, n, byteOrder != 0); }
long StreamBuffer8::ReadInt32(int32_t* v, long n) { return readSwap32(v, n, byteOrder != 0); }

}  // namespace Util
