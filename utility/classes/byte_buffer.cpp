// The byte mechanics under both stream buffers: one buffer that serves both
// directions, refills that write the pending output first, raw reads that
// loop until they have every byte asked for (a socket may deliver fewer),
// the integer readers built on them, and the line loops that do not depend
// on the character width. The text codecs live in stream_buffer.cpp (wide)
// and stream_buffer8.cpp (bytes).

#include <string.h>

#include <climits>
#include <string>

#include "util_streams.h"

namespace Util {
namespace detail {

namespace {

// Used when the constructor is given a size of zero or less.
const long kDefaultSize = 16384;

// A terminator unit as ReadChar would return it: bytes are unsigned.
inline long unit(char c) { return static_cast<unsigned char>(c); }
inline long unit(wchar_t c) { return static_cast<long>(c); }

}  // namespace

// Initialisers run in declaration order, so the class must declare size before buffer, and buffer
// before the write pointers derived from it. With sz 0 and separate sides, 32768 bytes are
// allocated and writeBase sits at 16384. Null read pointers count as an empty read side, so the
// first buffered read refills.
ByteBuffer::ByteBuffer(Stream& s, long sz, bool rawPush, bool separate)
    : stream(&s),
      size(sz > 0 ? sz : kDefaultSize),
      // Separate sides: reads fill the first half, writes collect in the second.
      buffer(new unsigned char[static_cast<size_t>(separate ? 2 * size : size)]),
      readPtr(nullptr),
      readEnd(nullptr),
      writeBase(separate ? buffer + size : buffer),
      writePtr(writeBase),
      writeEnd(writeBase + size),
      lastChar(-1),
      pushBack(-1),
      byteOrder(0),
      separateSides(separate),
      rawPushBack(rawPush) {}

ByteBuffer::~ByteBuffer() { delete[] buffer; }

// Bounds count so that count * width cannot overflow a long; a negative count becomes 0.
long ByteBuffer::clampCount(long count, long width) {
  if (count < 0) return 0;
  return count > LONG_MAX / width ? LONG_MAX / width : count;
}

long ByteBuffer::GetStreamType() const { return stream->streamType; }

long ByteBuffer::IsRandomAccess() { return stream->randomAccess; }

void ByteBuffer::Flush() {
  if (writePtr > writeBase) {
    long n = writePtr - writeBase;
    // Reset first: a failed write discards the pending output.
    writePtr = writeBase;
    stream->BlockWrite(writeBase, n);
  }
  // With one shared buffer the unread bytes are given up too, even when no output was pending,
  // since the next write reuses their space.
  if (!separateSides) readPtr = readEnd;
}

long ByteBuffer::Seek(long offset, long whence) {
  // Pending output has to reach the stream before its position moves, or it would land at the new
  // offset.
  Flush();
  // Flush leaves the read side alone when the sides are separate, so the stale bytes are dropped
  // here for both layouts.
  readPtr = readEnd;
  pushBack = -1;
  return stream->Seek(offset, whence);
}

// The stream is already past the bytes read ahead, so the unread ones are subtracted: after a
// refill of 16384 bytes with 100 consumed, 16384 - 16284 gives 100.
long ByteBuffer::Tell() { return stream->Tell() - (readEnd - readPtr); }

// Flushes first because in a shared buffer the incoming bytes would overwrite pending output. End
// of stream and a read error both leave the read side empty and return false.
bool ByteBuffer::fill() {
  Flush();
  long n = stream->BlockRead(buffer, size);
  if (n < 0) n = 0;
  readPtr = buffer;
  readEnd = buffer + n;
  return n > 0;
}

// Takes bytes from the pushed-back byte, then the buffer, then straight from the stream. For n =
// 10 with one byte pushed back, 4 buffered and stream reads of 3 and 2, got runs 1, 5, 8, 10. A
// result below n means the stream ended or failed.
long ByteBuffer::readExact(unsigned char* dst, long n) {
  long got = 0;
  if (n <= 0) return 0;
  if (rawPushBack && pushBack != -1) {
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
    // The buffered bytes are used up by now, so Flush dropping the read-ahead loses nothing.
    Flush();
    while (got < n) {
      long r = stream->BlockRead(dst + got, n - got);
      if (r <= 0) break;
      got += r;
    }
  }
  return got;
}

long ByteBuffer::Read(void* dst, long n) { return readExact(static_cast<unsigned char*>(dst), n); }

void ByteBuffer::WriteBinary(const void* src, long n) {
  dropReadAhead();
  if (n < 1) return;
  // A block larger than the buffer bypasses it, after a flush that keeps the output in order. A
  // block of exactly size still fits once the buffer is empty.
  if (n > size) {
    Flush();
    stream->BlockWrite(src, n);
    return;
  }
  if (n > writeEnd - writePtr) Flush();
  memcpy(writePtr, src, static_cast<size_t>(n));
  writePtr += n;
}

// Hands out all unread bytes in place and marks them consumed. The pointer aims into the internal
// buffer, so its content lasts only until a refill or, with a shared buffer, a write.
const unsigned char* ByteBuffer::GetNextBuffer(long* length) {
  if (readPtr == readEnd && !fill()) {
    if (length != nullptr) *length = 0;
    return nullptr;
  }
  const unsigned char* p = readPtr;
  if (length != nullptr) *length = readEnd - readPtr;
  readPtr = readEnd;
  return p;
}

// Like GetNextBuffer but leaves the bytes unread; the caller reports what it used through Consume.
const unsigned char* ByteBuffer::PeekBuffer(long* length) {
  if (readPtr == readEnd && !fill()) {
    if (length != nullptr) *length = 0;
    return nullptr;
  }
  if (length != nullptr) *length = readEnd - readPtr;
  return readPtr;
}

void ByteBuffer::Consume(long n) {
  // Clamped to the unread bytes, so readPtr cannot pass readEnd.
  if (n > 0) readPtr += n < readEnd - readPtr ? n : readEnd - readPtr;
}

// Converts in place and independently of the host's byte order: bytes 12 34 become 0x1234 with
// msbFirst, otherwise 0x3412. Only whole values are counted, so 5 bytes read give 2.
long ByteBuffer::readSwap16(void* v, long count, bool msbFirst) {
  long total = clampCount(count, 2);
  unsigned char* bytes = static_cast<unsigned char*>(v);
  long whole = readExact(bytes, total * 2) / 2;
  uint16_t* values = static_cast<uint16_t*>(v);
  for (long i = 0; i < whole; ++i) {
    // Both bytes are fetched before the store, which overwrites the same two bytes.
    uint32_t b0 = bytes[2 * i], b1 = bytes[2 * i + 1];
    values[i] = static_cast<uint16_t>(msbFirst ? (b0 << 8) | b1 : b0 | (b1 << 8));
  }
  return whole;
}

long ByteBuffer::readSwap32(void* v, long count, bool msbFirst) {
  long total = clampCount(count, 4);
  unsigned char* bytes = static_cast<unsigned char*>(v);
  long whole = readExact(bytes, total * 4) / 4;
  uint32_t* values = static_cast<uint32_t*>(v);
  for (long i = 0; i < whole; ++i) {
    const unsigned char* p = bytes + 4 * i;
    // The casts keep the shift by 24 unsigned; a promoted int would overflow for a top byte of
    // 0x80 or more.
    values[i] = msbFirst ? (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]
                         : (uint32_t(p[3]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
  }
  return whole;
}

long ByteBuffer::ReadLEUInt16(uint16_t* v, long n) { return readSwap16(v, n, false); }
long ByteBuffer::ReadLEInt16(int16_t* v, long n) { return readSwap16(v, n, false); }
long ByteBuffer::ReadHEUInt16(uint16_t* v, long n) { return readSwap16(v, n, true); }
long ByteBuffer::ReadHEInt16(int16_t* v, long n) { return readSwap16(v, n, true); }
// A nonzero byteOrder selects most significant byte first; the constructor's 0 selects least
// significant first.
long ByteBuffer::ReadUInt16(uint16_t* v, long n) { return readSwap16(v, n, byteOrder != 0); }
long ByteBuffer::ReadInt16(int16_t* v, long n) { return readSwap16(v, n, byteOrder != 0); }
long ByteBuffer::ReadLEUInt32(uint32_t* v, long n) { return readSwap32(v, n, false); }
long ByteBuffer::ReadLEInt32(int32_t* v, long n) { return readSwap32(v, n, false); }
long ByteBuffer::ReadHEUInt32(uint32_t* v, long n) { return readSwap32(v, n, true); }
long ByteBuffer::ReadHEInt32(int32_t* v, long n) { return readSwap32(v, n, true); }
long ByteBuffer::ReadUInt32(uint32_t* v, long n) { return readSwap32(v, n, byteOrder != 0); }
long ByteBuffer::ReadInt32(int32_t* v, long n) { return readSwap32(v, n, byteOrder != 0); }

// Reads until the terminator, the end of input, a zero character or a full buf. Room must be at
// least 1, because it is checked after the store. An empty terminator matches nothing, so only the
// other conditions stop the loop.
template <class Buffer, class Ch>
long ByteBuffer::readToTerminator(Buffer& b, Ch* buf, long room, const Ch* terminator, long* stored) {
  // StreamBuffer8's ReadChar hands out 0xFF, which still ends its lines.
  const bool bytes = sizeof(Ch) == 1;
  long termLen = 0;
  while (terminator[termLen] != 0) ++termLen;
  long n = 0;
  long matched = 0;
  for (;;) {
    long c = b.ReadChar();
    if (c <= 0 || (bytes && c == 0xFF)) break;
    if (c == unit(terminator[matched])) {
      // The earlier terminator units are already in buf and the last is not, hence termLen - 1:
      // "ab\r\n" with terminator "\r\n" has n = 3 here and a line length of 2.
      if (++matched == termLen) return endLine(buf, n - (termLen - 1), stored, 1);
    } else {
      matched = 0;
    }
    buf[n++] = static_cast<Ch>(c);
    if (n == room) break;
  }
  return endLine(buf, n, stored, 0);
}

// Collects a line of any length in pieces of kLinePiece, appending to whatever line already holds.
// An empty but terminated line returns 1, which sets it apart from the end of input.
template <class Buffer, class Ch>
long ByteBuffer::readLinePieces(Buffer& b, std::basic_string<Ch>& line, const Ch* terminator) {
  Ch piece[kLinePiece];
  for (;;) {
    long stored;
    long r = b.readLine(piece, kLinePiece, terminator, &stored);
    if (r == 1) {
      line.append(piece, static_cast<size_t>(stored));
      return 1;
    }
    // Nothing stored and no terminator means the input is over; text gathered in earlier rounds
    // still counts as a last, unterminated line.
    if (stored == 0) return line.empty() ? 0 : 1;
    line.append(piece, static_cast<size_t>(stored));
  }
}

// The template bodies are defined in this source file, so these instantiations are what other
// sources link against; another buffer type or character width needs its own.
template long ByteBuffer::readToTerminator(StreamBuffer&, wchar_t*, long, const wchar_t*, long*);
template long ByteBuffer::readToTerminator(StreamBuffer8&, char*, long, const char*, long*);
template long ByteBuffer::readLinePieces(StreamBuffer&, std::wstring&, const wchar_t*);
template long ByteBuffer::readLinePieces(StreamBuffer8&, std::string&, const char*);

}  // namespace detail
}  // namespace Util
