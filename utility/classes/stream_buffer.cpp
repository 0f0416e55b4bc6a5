// The text and binary codec over any stream: wide characters encoded by the
// stream type, lines, raw bytes and ordered integers, through one buffer
// that serves both directions.
//
// The byte-per-character types (ASCII and UTF-8) take a fast path for
// characters below 0x80 straight through the buffer; everything else goes
// through the per-type codec. The buffer itself, raw bytes and the integer
// readers are detail::ByteBuffer's (byte_buffer.cpp).

#include <stdarg.h>
#include <string.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <memory>
#include <string>

#include "cu.h"
#include "stream_throw.h"
#include "util_streams.h"

namespace Util {

namespace {

// In these types a character below 0x80 is one byte of the same value, which both fast paths rely
// on. TypeBinary stays out because it stores two bytes per character.
inline bool byteText(long type) { return type == TypeAscii || type == TypeUTF8 || type == TypeUTF8BOM; }

// Bytes that stand for themselves in every byte-per-character type and end
// no line: 0x01 to 0x7F except CR and LF.
struct PlainTable {
  bool v[256];
  constexpr PlainTable() : v() {
    for (int b = 1; b < 0x80; ++b) v[b] = b != '\r' && b != '\n';
  }
  constexpr bool operator[](unsigned char b) const { return v[b]; }
};
constexpr PlainTable kPlain;

#ifndef __SSE2__
// Nonzero exactly when some byte of x is 0: taking 1 from a zero byte sets its top bit, and ~x
// discards bytes that had it set already. A borrow can also mark a 0x01 byte above a zero one, so
// the result tells whether there is a zero, not where.
inline uint64_t hasZeroByte(uint64_t x) { return (x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull; }

// Eight bytes at once: none at or above 0x80, none 0, CR or LF.
inline bool plainWord(uint64_t v) {
  if (v & 0x8080808080808080ull) return false;
  // The XOR turns each LF or CR byte into 0, so one zero test serves all three values.
  return !(hasZeroByte(v) | hasZeroByte(v ^ 0x0A0A0A0A0A0A0A0Aull) | hasZeroByte(v ^ 0x0D0D0D0D0D0D0D0Dull));
}
#endif

// Widens the leading plain bytes of p (at most n) into out; their number.
inline long widenPlain(const unsigned char* p, long n, wchar_t* out) {
  long i = 0;
#ifdef __SSE2__
  const __m128i zero = _mm_setzero_si128();
  const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
  for (; i + 16 <= n; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    // Each comparison leaves 0xFF in the bytes that match. OR-ing v in below adds the top bit of
    // bytes from 0x80 up, so the mask gets one bit for every byte that is not plain.
    __m128i bad = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, zero), _mm_cmpeq_epi8(v, cr)), _mm_cmpeq_epi8(v, lf));
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(bad, v)));
    // All 16 fit below n, so they are widened even when only some count.
    __m128i lo = _mm_unpacklo_epi8(v, zero), hi = _mm_unpackhi_epi8(v, zero);
    __m128i* o = reinterpret_cast<__m128i*>(out + i);
    // Two unpacking steps against zero take bytes to 16 and then 32 bits, so each store fills four
    // wchar_t of 4 bytes.
    _mm_storeu_si128(o, _mm_unpacklo_epi16(lo, zero));
    _mm_storeu_si128(o + 1, _mm_unpackhi_epi16(lo, zero));
    _mm_storeu_si128(o + 2, _mm_unpacklo_epi16(hi, zero));
    _mm_storeu_si128(o + 3, _mm_unpackhi_epi16(hi, zero));
    // The lowest set bit is the first byte that is not plain: "ab" followed by CR at the start of
    // a block gives i + 2. Entries of out past the returned number may hold widened bytes that do
    // not count.
    if (mask != 0) return i + __builtin_ctz(mask);
  }
#else
  for (; i + 8 <= n; i += 8) {
    uint64_t v;
    memcpy(&v, p + i, 8);
    // The byte loop below finds the exact place inside this word.
    if (!plainWord(v)) break;
    for (int k = 0; k < 8; ++k) out[i + k] = p[i + k];
  }
#endif
  while (i < n && kPlain[p[i]]) {
    out[i] = p[i];
    ++i;
  }
  return i;
}

}  // namespace

StreamBuffer::StreamBuffer(Stream& s, long sz) : ByteBuffer(s, sz, false) {}

StreamBuffer::StreamBuffer(Stream& s, long sz, SeparateSides) : ByteBuffer(s, sz, false, true) {}

StreamBuffer::~StreamBuffer() = default;

// ---------------------------------------------------------------------------
// Writing text
// ---------------------------------------------------------------------------

void StreamBuffer::putBytes(const unsigned char* p, long n) {
  for (long i = 0; i < n; ++i) putByte(p[i]);
}

void StreamBuffer::WriteChar(wchar_t c) {
  long type = stream->streamType;
  uint32_t u = static_cast<uint32_t>(c);
  // One buffer serves both directions, so unread input has to go before writePtr is used.
  dropReadAhead();
  // A full buffer fails this test and goes through putBytes instead.
  if (byteText(type) && u < 0x80 && writePtr < writeEnd) {
    *writePtr++ = static_cast<unsigned char>(u);
    return;
  }
  unsigned char b[4];
  switch (type) {
    case TypeBinary:
      // High byte first, the order in which readCharSlow puts a TypeBinary character together
      // again.
      b[0] = static_cast<unsigned char>((u >> 8) & 0xFF);
      b[1] = static_cast<unsigned char>(u & 0xFF);
      WriteBinary(b, 2);
      return;
    case TypeAscii:
      b[0] = static_cast<unsigned char>(u & 0xFF);
      putBytes(b, 1);
      return;
    case TypeUTF8:
    case TypeUTF8BOM:
      // The encoder fills b and returns the length before putBytes is entered, since arguments are
      // evaluated first.
      putBytes(b, CuWideToUTF8(b, c));
      return;
    case TypeUTF16BE:
      b[0] = static_cast<unsigned char>((u >> 8) & 0xFF);
      b[1] = static_cast<unsigned char>(u & 0xFF);
      putBytes(b, 2);
      return;
    case TypeUTF16LE:
      b[0] = static_cast<unsigned char>(u & 0xFF);
      b[1] = static_cast<unsigned char>((u >> 8) & 0xFF);
      putBytes(b, 2);
      return;
    default:
      detail::ThrowBase(L"Unknown Stream Type %d", static_cast<int>(type));
  }
}

void StreamBuffer::Write(const wchar_t* s) { Write(s, static_cast<long>(wcslen(s))); }

void StreamBuffer::Write(const wchar_t* s, long n) {
  if (n < 1) return;
  const bool crlf = stream->crlf != 0;
  const bool fast = byteText(stream->streamType);
  // Needed here as well as in WriteChar, because the loop stores through writePtr directly.
  dropReadAhead();
  for (long i = 0; i < n; ++i) {
    wchar_t c = s[i];
    // On a CRLF stream a bare LF gains a CR and an existing pair is left alone: "a\n" and "a\r\n"
    // both come out as "a\r\n". The preceding character is looked for only within this call's
    // text.
    if (crlf && c == L'\n' && (i == 0 || s[i - 1] != L'\r')) WriteChar(L'\r');
    if (fast && static_cast<uint32_t>(c) < 0x80 && writePtr < writeEnd) {
      *writePtr++ = static_cast<unsigned char>(c);
    } else {
      WriteChar(c);
    }
  }
}

void StreamBuffer::WriteLine(const wchar_t* s, const wchar_t* terminator) {
  Write(s);
  if (terminator != nullptr) {
    // The caller's terminator gets the same CR treatment as the text, and an empty one writes no
    // line end at all.
    Write(terminator);
    return;
  }
  // WriteChar does no line end translation, so the CR is written explicitly.
  if (stream->crlf) WriteChar(L'\r');
  WriteChar(L'\n');
}

int VPrintf(StreamBuffer& sb, const wchar_t* format, va_list args) {
  std::wstring text;
  int result = VPrintf(text, format, args);
  sb.Write(text.c_str());
  // This is the formatter's own result; a CR inserted by Write is not counted in it.
  return result;
}

int Printf(StreamBuffer& sb, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  int result = VPrintf(sb, format, args);
  va_end(args);
  return result;
}

int StreamBuffer::Print(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  int result = VPrintf(*this, format, args);
  va_end(args);
  return result;
}

int StreamBuffer::IndentPrint(long n, const wchar_t* format, ...) {
  // The indent is not part of the returned result, and n of 0 or less writes none.
  for (long i = 0; i < n; ++i) WriteChar(L' ');
  va_list args;
  va_start(args, format);
  int result = VPrintf(*this, format, args);
  va_end(args);
  return result;
}

// ---------------------------------------------------------------------------
// Reading text
// ---------------------------------------------------------------------------

long StreamBuffer::ReadChar() {
  // The push-back is a single slot, with -1 for empty. lastChar is set on every path, so a caller
  // can push back what it just read, as StreamTokenizer does.
  if (pushBack != -1) {
    lastChar = pushBack;
    pushBack = -1;
    return lastChar;
  }
  if (byteText(stream->streamType) && readPtr < readEnd && *readPtr < 0x80) {
    lastChar = *readPtr++;
    return lastChar;
  }
  lastChar = readCharSlow();
  return lastChar;
}

long StreamBuffer::readCharSlow() {
  long type = stream->streamType;
  switch (type) {
    case TypeAscii: {
      long b = nextByte();
      // A data byte 0xFF therefore reads as the end of input too.
      return b == 0xFF ? -1 : b;
    }
    case TypeUTF8:
    case TypeUTF8BOM: {
      long b = nextByte();
      if (b < 0 || b == 0xFF) return -1;
      if (b < 0x80) return b;
      // 0x80 to 0xBF can only continue a sequence, and sequences of four bytes, led by 0xF0 and
      // up, are not accepted.
      if (b < 0xC0 || b >= 0xF0) detail::ThrowBase(L"Invalid UTF8 multibyte char found");
      unsigned char seq[3];
      // The lead byte gives the length: 0xC3 starts two bytes, 0xE2 starts three.
      long n = b < 0xE0 ? 2 : 3;
      seq[0] = static_cast<unsigned char>(b);
      for (long i = 1; i < n; ++i) {
        long d = nextByte();
        // The end of input stands as 0xFF, which is no continuation byte.
        if (d < 0 || (d & 0xC0) != 0x80) detail::ThrowBase(L"Invalid UTF8 multibyte char found");
        seq[i] = static_cast<unsigned char>(d);
      }
      return static_cast<long>(static_cast<uint32_t>(CuUTF8ToWide(seq, n)));
    }
    case TypeUTF16BE:
    case TypeUTF16LE: {
      long b0 = nextByte();
      if (b0 < 0) return -1;
      long b1 = nextByte();
      if (b1 < 0) return -1;
      // The bytes 0x20 0xAC give 0x20AC in big-endian order and 0xAC20 in little-endian order.
      return type == TypeUTF16BE ? (b0 << 8) | b1 : b0 | (b1 << 8);
    }
    case TypeBinary: {
      unsigned char b[2];
      // A single byte left at the end makes no character and reads as the end.
      if (readExact(b, 2) < 2) return -1;
      return (static_cast<long>(b[0]) << 8) | b[1];
    }
    default:
      detail::ThrowBase(L"Invalid Stream Type %d", static_cast<int>(type));
  }
}

long StreamBuffer::readLine(wchar_t* buf, long size, const wchar_t* terminator, long* stored) {
  long n = 0;
  *stored = 0;
  if (size < 1) return 0;
  if (size == 1) return endLine(buf, 0, stored, 0);
  const long room = size - 1;

  // A null or empty terminator means the usual line ends: CR, LF or the pair.
  if (terminator != nullptr && *terminator != 0) return readToTerminator(*this, buf, room, terminator, stored);

  const bool fast = byteText(stream->streamType);
  for (;;) {
    // A pushed-back character comes before the read-ahead, so the fast path must wait until
    // ReadChar has delivered it.
    if (fast && pushBack == -1 && readPtr < readEnd) {
      // Plain ASCII straight from the read-ahead, up to the first byte that
      // needs the codec or ends the line.
      long avail = readEnd - readPtr;
      long k = widenPlain(readPtr, avail < room - n ? avail : room - n, buf + n);
      if (k > 0) {
        readPtr += k;
        // Keeps lastChar as if ReadChar had delivered the run one by one.
        lastChar = buf[n + k - 1];
        n += k;
        if (n == room) break;
      }
    }
    long c = ReadChar();
    // A character 0 ends the line just as the end of input does.
    if (c <= 0) break;
    if (c == L'\r') {
      long d = ReadChar();
      // Looking past the CR swallows the LF of a pair. Any other character opens the next line and
      // is put back, while a 0 or the end is not.
      if (d > 0 && d != L'\n') pushBack = lastChar;
      return endLine(buf, n, stored, 1);
    }
    if (c == L'\n') return endLine(buf, n, stored, 1);
    buf[n++] = static_cast<wchar_t>(c);
    // With the buffer full, the rest of the line stays for the next call.
    if (n == room) break;
  }
  return endLine(buf, n, stored, 0);
}

long StreamBuffer::ReadLine(wchar_t* buf, long size, const wchar_t* terminator) {
  long stored;
  return readLine(buf, size, terminator, &stored);
}

long StreamBuffer::ReadLine(std::wstring& line, const wchar_t* terminator) {
  line.clear();
  if (terminator != nullptr && *terminator != 0) return readLinePieces(*this, line, terminator);

  // The same results as reading pieces of kLinePiece - 1 characters with the
  // buffer form, appended straight to line. Piece boundaries matter only for
  // a character 0 or the end of input: either ends the line when it opens a
  // piece, and is otherwise dropped with the line going on.
  const long room = kLinePiece - 1;
  const bool fast = byteText(stream->streamType);
  wchar_t scratch[kLinePiece];
  long piece = 0;
  for (;;) {
    if (fast && pushBack == -1 && readPtr < readEnd) {
      long avail = readEnd - readPtr;
      // Runs are cut at the piece boundary, so piece counts the same characters here as in the
      // loop that goes through ReadChar.
      long limit = room - piece;
      long k = widenPlain(readPtr, avail < limit ? avail : limit, scratch);
      if (k > 0) {
        line.append(scratch, static_cast<size_t>(k));
        readPtr += k;
        lastChar = scratch[k - 1];
        piece += k;
        if (piece == room) {
          piece = 0;
          continue;
        }
      }
      // The usual stop after a plain run, handled without ReadChar. No push-back can be pending
      // inside this block.
      if (readPtr < readEnd && *readPtr == '\n') {
        ++readPtr;
        lastChar = '\n';
        return 1;
      }
    }
    long c = ReadChar();
    if (c <= 0) {
      // With "abc" and no line end, the first -1 finds piece at 3 and resets it, and the second
      // returns 1. The next call finds line empty and returns 0, which ends a caller's loop.
      if (piece == 0) return line.empty() ? 0 : 1;
      piece = 0;
      continue;
    }
    if (c == L'\r') {
      long d = ReadChar();
      if (d > 0 && d != L'\n') pushBack = lastChar;
      return 1;
    }
    if (c == L'\n') return 1;
    line.push_back(static_cast<wchar_t>(c));
    if (++piece == room) piece = 0;
  }
}

void StreamBuffer::ReadAll(std::wstring& text) {
  for (;;) {
    long c = ReadChar();
    // Only -1 stops here, so characters 0 are kept, unlike in the line readers. Text is appended
    // to what the caller already has.
    if (c == -1) return;
    text.push_back(static_cast<wchar_t>(c));
  }
}

// ---------------------------------------------------------------------------
// Integers
// ---------------------------------------------------------------------------

namespace {

// Values are encoded into a small stack area so no write needs the heap.
const long kScratch = 512;

}  // namespace

long StreamBuffer::writeSwap16(const void* v, long count, bool msbFirst) {
  const uint16_t* values = static_cast<const uint16_t*>(v);
  long total = clampCount(count, 2);
  unsigned char scratch[kScratch];
  long used = 0;
  for (long i = 0; i < total; ++i) {
    uint32_t x = values[i];
    scratch[used] = static_cast<unsigned char>(msbFirst ? x >> 8 : x);
    scratch[used + 1] = static_cast<unsigned char>(msbFirst ? x : x >> 8);
    used += 2;
    // kScratch is a multiple of both 2 and 4, so used meets it exactly and no value is split
    // between two writes.
    if (used == kScratch) {
      WriteBinary(scratch, used);
      used = 0;
    }
  }
  WriteBinary(scratch, used);
  return count;
}

long StreamBuffer::writeSwap32(const void* v, long count, bool msbFirst) {
  const uint32_t* values = static_cast<const uint32_t*>(v);
  long total = clampCount(count, 4);
  unsigned char scratch[kScratch];
  long used = 0;
  for (long i = 0; i < total; ++i) {
    uint32_t x = values[i];
    for (int k = 0; k < 4; ++k) {
      // For 0x01020304 the shifts 24, 16, 8, 0 give the bytes 01 02 03 04, and 0, 8, 16, 24 give
      // 04 03 02 01.
      int shift = msbFirst ? 24 - 8 * k : 8 * k;
      scratch[used + k] = static_cast<unsigned char>(x >> shift);
    }
    used += 4;
    if (used == kScratch) {
      WriteBinary(scratch, used);
      used = 0;
    }
  }
  WriteBinary(scratch, used);
  return count;
}

long StreamBuffer::WriteLEUInt16(const uint16_t* v, long n) { return writeSwap16(v, n, false); }
// Signed values go out as their bit pattern: -2 becomes FE FF here and FF FE in the HE form.
long StreamBuffer::WriteLEInt16(const int16_t* v, long n) { return writeSwap16(v, n, false); }
long StreamBuffer::WriteHEUInt16(const uint16_t* v, long n) { return writeSwap16(v, n, true); }
long StreamBuffer::WriteHEInt16(const int16_t* v, long n) { return writeSwap16(v, n, true); }
// A nonzero byteOrder puts the most significant byte first.
long StreamBuffer::WriteUInt16(const uint16_t* v, long n) { return writeSwap16(v, n, byteOrder != 0); }
long StreamBuffer::WriteInt16(const int16_t* v, long n) { return writeSwap16(v, n, byteOrder != 0); }
long StreamBuffer::WriteLEUInt32(const uint32_t* v, long n) { return writeSwap32(v, n, false); }
long StreamBuffer::WriteLEInt32(const int32_t* v, long n) { return writeSwap32(v, n, false); }
long StreamBuffer::WriteHEUInt32(const uint32_t* v, long n) { return writeSwap32(v, n, true); }
long StreamBuffer::WriteHEInt32(const int32_t* v, long n) { return writeSwap32(v, n, true); }
long StreamBuffer::WriteUInt32(const uint32_t* v, long n) { return writeSwap32(v, n, byteOrder != 0); }
long StreamBuffer::WriteInt32(const int32_t* v, long n) { return writeSwap32(v, n, byteOrder != 0); }

}  // namespace Util
