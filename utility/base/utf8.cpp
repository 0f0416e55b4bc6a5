// UTF-8 conversions of the function face: one character at a time for the
// stream buffers, whole texts for the script engine's strings and expat.
//
// Whole-text conversions measure first and allocate once. Both passes skip
// over plain ASCII eight bytes (or four units) at a time, since most text that
// crosses here is markup. The decoders start with an ASCII run that widens as
// it checks, eight bytes at a time: the names, attribute values and short
// texts of parse events are usually ASCII through and through, and then need
// neither the validating count nor a second pass. The parse events, whose
// strings have a known length and go into a buffer with a unit per byte, take
// the checked decoder, which validates and decodes in the same single pass.

#include "utf8.h"

#include <stdlib.h>
#include <string.h>

#include "cu.h"

namespace cu::detail {
namespace {

constexpr uint64_t kHighBits = 0x8080808080808080ULL;
// Fixed-length blocks let the compiler vectorize the checks without epilogues.
constexpr size_t kByteBlock = 32;
constexpr size_t kUnitBlock = 16;
constexpr size_t kByteChunk = 16;

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "packed UTF-8 stores assume little-endian");

inline bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

inline uint64_t Load8(const void* p) {
  uint64_t w;
  memcpy(&w, p, sizeof w);
  return w;
}

inline bool Ascii8(const unsigned char* s) { return (Load8(s) & kHighBits) == 0; }

constexpr uint64_t kLowBits = 0x0101010101010101ULL;

// The bytes of w that are NUL or not ASCII, as their high bits. Taking 1 from
// every byte turns a NUL into FF, and no borrow starts below the first NUL, so
// the lowest bit set is exactly the first such byte.
inline uint64_t StopBits8(uint64_t w) { return (w | (w - kLowBits)) & kHighBits; }

inline uint32_t StopBits4(uint32_t w) {
  return (w | (w - static_cast<uint32_t>(kLowBits))) & static_cast<uint32_t>(kHighBits);
}

inline bool HasNul8(uint64_t w) { return ((w - kLowBits) & ~w & kHighBits) != 0; }

inline uint32_t Load4(const unsigned char* p) {
  uint32_t w;
  memcpy(&w, p, sizeof w);
  return w;
}

// Widen 16, 8 or 4 bytes into units in vector registers; a plain loop stays
// a byte at a time.
typedef unsigned char Bytes16 __attribute__((vector_size(16)));
typedef uint32_t Units16 __attribute__((vector_size(64)));
typedef unsigned char Bytes8 __attribute__((vector_size(8)));
typedef uint32_t Units8 __attribute__((vector_size(32)));
typedef unsigned char Bytes4 __attribute__((vector_size(4)));
typedef uint32_t Units4 __attribute__((vector_size(16)));

inline void Widen16(const unsigned char* s, wchar_t* out) {
  Bytes16 b;
  memcpy(&b, s, sizeof b);
  const Units16 u = __builtin_convertvector(b, Units16);
  memcpy(out, &u, sizeof u);
}

inline void Widen8(const unsigned char* s, wchar_t* out) {
  Bytes8 b;
  memcpy(&b, s, sizeof b);
  const Units8 u = __builtin_convertvector(b, Units8);
  memcpy(out, &u, sizeof u);
}

inline void Widen4(const unsigned char* s, wchar_t* out) {
  Bytes4 b;
  memcpy(&b, s, sizeof b);
  const Units4 u = __builtin_convertvector(b, Units4);
  memcpy(out, &u, sizeof u);
}

// Whether byte b, preceded by p1 and p2, breaks the rules. Validity is a
// property of each byte and the two before it: a continuation byte exactly
// where the lead before asks for one, no four-byte or C0/C1 lead, no E0 lead
// followed by 80..9F (overlong), no EF BF BF (U+FFFF, the failure value).
inline uint8_t BadAt(uint8_t b, uint8_t p1, uint8_t p2) {
  const uint8_t isCont = (b & 0xC0) == 0x80;
  const uint8_t need = (p1 >= 0xC0) | (p2 >= 0xE0);
  return (isCont ^ need) | (b >= 0xF0) | ((b & 0xFE) == 0xC0) | ((p1 == 0xE0) & (b < 0xA0)) |
         ((p2 == 0xEF) & (p1 == 0xBF) & (b == 0xBF));
}

// One block at s, which has at least two readable bytes before it.
inline uint8_t BadBlock(const unsigned char* s, size_t* continuations) {
  // Pointers to the bytes before, as s[j - 1] would wrap j around at 0.
  const unsigned char* before1 = s - 1;
  const unsigned char* before2 = s - 2;
  uint8_t bad = 0;
  uint8_t cont = 0;
  for (size_t j = 0; j < kByteBlock; ++j) {
    bad |= BadAt(s[j], before1[j], before2[j]);
    cont += IsContinuation(s[j]);
  }
  *continuations += cont;
  return bad;
}

inline uint32_t UnitLength(uint32_t u) { return 1 + (u >= 0x80) + (u >= 0x800); }

// Decodes the characters whose leads lie in the chunk s[0..16) of valid text,
// by byte position rather than by character, so no step waits for the
// previous character's length: first every position's value as if it held a
// lead (a loop the compiler vectorizes), then each value is stored at out[k]
// and k moves on only past a lead, so the store of a continuation byte is
// overwritten by the next character. Reads s[0..18); answers the new k.
inline size_t DecodeChunk(const unsigned char* s, wchar_t* out, size_t k) {
  uint32_t values[kByteChunk];
  uint32_t leads[kByteChunk];
  for (size_t j = 0; j < kByteChunk; ++j) {
    const uint32_t b0 = s[j], b1 = s[j + 1] & 0x3F, b2 = s[j + 2] & 0x3F;
    const uint32_t multi = 0u - (b0 >> 7);
    const uint32_t three = 0u - static_cast<uint32_t>(b0 >= 0xE0);
    const uint32_t twoValue = ((b0 & 0x1F) << 6) | b1;
    const uint32_t threeValue = ((b0 & 0x0F) << 12) | (b1 << 6) | b2;
    values[j] = (b0 & ~multi) | (twoValue & multi & ~three) | (threeValue & three);
    leads[j] = (b0 & 0xC0) != 0x80;
  }
  for (size_t j = 0; j < kByteChunk; ++j) {
    out[k] = static_cast<wchar_t>(values[j]);
    k += leads[j];
  }
  return k;
}

}  // namespace

size_t Utf8EncodedLength(const wchar_t* s, size_t n) {
  size_t len = 0;
  size_t i = 0;
  for (; n - i >= kUnitBlock; i += kUnitBlock) {
    uint32_t block = 0;
    for (size_t j = 0; j < kUnitBlock; ++j) block += UnitLength(static_cast<uint32_t>(s[i + j]));
    len += block;
  }
  for (; i < n; ++i) len += UnitLength(static_cast<uint32_t>(s[i]));
  return len;
}

unsigned char* Utf8Encode(const wchar_t* s, size_t n, unsigned char* out) {
  size_t i = 0;
  // Sixteen units at a time: every unit's bytes and length first (vectorized,
  // no jumps: mixed text defeats any prediction of the length), then one
  // four-byte store per unit. 19 units left keep the last store inside the
  // output, which has a byte for every unit left.
  while (n - i >= kUnitBlock + 3) {
    uint32_t any = 0;
    for (size_t j = 0; j < kUnitBlock; ++j) any |= static_cast<uint32_t>(s[i + j]);
    if (any < 0x80) {
      for (size_t j = 0; j < kUnitBlock; ++j) out[j] = static_cast<unsigned char>(s[i + j]);
      out += kUnitBlock;
      i += kUnitBlock;
      continue;
    }
    uint32_t packed[kUnitBlock];
    uint32_t lengths[kUnitBlock];
    for (size_t j = 0; j < kUnitBlock; ++j) {
      uint32_t u = static_cast<uint32_t>(s[i + j]);
      const uint32_t outside = 0u - static_cast<uint32_t>(u > 0xFFFF);
      u = (u & ~outside) | (0xFFFD & outside);
      const uint32_t multi = 0u - static_cast<uint32_t>(u >= 0x80);
      const uint32_t three = 0u - static_cast<uint32_t>(u >= 0x800);
      const uint32_t twoBytes = (0xC0 | (u >> 6)) | ((0x80 | (u & 0x3F)) << 8);
      const uint32_t threeBytes =
          (0xE0 | (u >> 12)) | ((0x80 | ((u >> 6) & 0x3F)) << 8) | ((0x80 | (u & 0x3F)) << 16);
      packed[j] = (u & ~multi) | (twoBytes & multi & ~three) | (threeBytes & three);
      lengths[j] = 1 - multi - three;  // masks are 0 or all ones
    }
    for (size_t j = 0; j < kUnitBlock; ++j) {
      // Little-endian: the lead byte first.
      memcpy(out, &packed[j], 4);
      out += lengths[j];
    }
    i += kUnitBlock;
  }
  for (; i < n; ++i) out = Utf8PutUnit(out, s[i]);
  return out;
}

long Utf8Count(const unsigned char* s, size_t n) {
  if (n == 0) return 0;
  // Take in the whole of the last sequence that starts before n; it must not
  // run into the terminator.
  size_t end = n;
  if (s[n - 1] >= 0xE0) {
    end = n + 2;
  } else if (s[n - 1] >= 0xC0 || (n >= 2 && s[n - 2] >= 0xE0)) {
    end = n + 1;
  }
  if (end > n && (s[n] == 0 || (end > n + 1 && s[n + 1] == 0))) return -1;

  uint8_t bad = 0;
  size_t continuations = 0;
  size_t i = 0;
  for (; i < end && i < 2; ++i) {
    bad |= BadAt(s[i], i >= 1 ? s[i - 1] : 0, 0);
    continuations += IsContinuation(s[i]);
  }
  for (; end - i >= kByteBlock; i += kByteBlock) {
    if (Ascii8(s + i) && Ascii8(s + i + 8) && Ascii8(s + i + 16) && Ascii8(s + i + 24) && s[i - 1] < 0xC0 &&
        s[i - 2] < 0xE0) {
      continue;  // plain ASCII, and no sequence reaches into it
    }
    bad |= BadBlock(s + i, &continuations);
    if (bad) return -1;
  }
  for (; i < end; ++i) {
    bad |= BadAt(s[i], s[i - 1], s[i - 2]);
    continuations += IsContinuation(s[i]);
  }
  // The text must not end inside a sequence.
  bad |= (s[end - 1] >= 0xC0) | (end >= 2 && s[end - 2] >= 0xE0);
  if (bad) return -1;
  return static_cast<long>(end - continuations);
}

void Utf8Decode(const unsigned char* s, size_t chars, wchar_t* out) {
  size_t k = 0;
  // Sixteen bytes at a time (DecodeChunk). Eighteen characters left keep every
  // read (up to s[17]) and store inside.
  while (chars - k >= kByteChunk + 2) {
    if (Ascii8(s) && Ascii8(s + 8)) {
      for (size_t j = 0; j < kByteChunk; ++j) out[k + j] = s[j];
      k += kByteChunk;
      s += kByteChunk;
      continue;
    }
    k = DecodeChunk(s, out, k);
    s += kByteChunk;
  }
  // The last chunk may have ended inside a character it already wrote.
  while (IsContinuation(*s)) ++s;
  while (k < chars) {
    const unsigned char b = *s;
    if (b < 0x80) {
      out[k++] = b;
      s += 1;
    } else if (b < 0xE0) {
      out[k++] = static_cast<wchar_t>(((b & 0x1F) << 6) | (s[1] & 0x3F));
      s += 2;
    } else {
      out[k++] = static_cast<wchar_t>(((b & 0x0F) << 12) | ((s[1] & 0x3F) << 6) | (s[2] & 0x3F));
      s += 3;
    }
  }
}

namespace {

// The first part of Utf8DecodeChecked, for texts of eighteen bytes and more:
// decodes sixteen bytes at a time while eighteen are left and answers in *at
// and *units where the rest begins (the start of a character). False for
// invalid text. Kept out of line, so a short text skips the registers saved
// and the stack room taken for its blocks.
__attribute__((noinline)) bool DecodeChunks(const unsigned char* s, size_t n, wchar_t* out, size_t* at,
                                            size_t* units) {
  size_t i = 0;
  size_t k = 0;
  // Sixteen bytes at a time while eighteen are left (DecodeChunk reads two
  // past the chunk). Every byte is checked against the two before it, as
  // Utf8Count does, so chunks go by position and need not start on a
  // character; the bytes a chunk's last character reaches into are checked
  // with the next chunk, or after the return.
  while (n - i >= kByteChunk + 2) {
    const uint64_t lo = Load8(s + i);
    const uint64_t hi = Load8(s + i + 8);
    const bool reachedInto = i != 0 && (s[i - 1] >= 0xC0 || s[i - 2] >= 0xE0);
    if (!reachedInto && (StopBits8(lo) | StopBits8(hi)) == 0) {
      Widen16(s + i, out + k);
      i += kByteChunk;
      k += kByteChunk;
      continue;
    }
    // The text ends at a NUL inside this chunk: the byte loop finds it.
    if (HasNul8(lo) || HasNul8(hi)) break;
    // The first chunk is checked from a copy with two NULs before it.
    unsigned char head[2 + kByteChunk + 2];
    const unsigned char* q = s + i;
    if (i == 0) {
      head[0] = head[1] = 0;
      memcpy(head + 2, s, kByteChunk + 2);
      q = head + 2;
    }
    const unsigned char* before1 = q - 1;
    const unsigned char* before2 = q - 2;
    uint8_t bad = 0;
    for (size_t j = 0; j < kByteChunk; ++j) bad |= BadAt(q[j], before1[j], before2[j]);
    if (bad) return false;
    k = DecodeChunk(q, out, k);
    i += kByteChunk;
  }
  // Back to the start of a character the last chunk began: it is decoded
  // again after the return, with the checks of the bytes after the chunk.
  // The chunks before were checked, so a byte from C0 on there is a lead.
  if (i != 0) {
    if (s[i - 1] >= 0xC0) {
      i -= 1;
      k -= 1;
    } else if (s[i - 2] >= 0xE0) {
      i -= 2;
      k -= 1;
    }
  }
  *at = i;
  *units = k;
  return true;
}

}  // namespace

long Utf8DecodeChecked(const unsigned char* s, size_t n, wchar_t* out) {
  size_t i = 0;
  size_t k = 0;
  if (n >= kByteChunk + 2 && !DecodeChunks(s, n, out, &i, &k)) return -1;
  while (i < n) {
    // ASCII eight or four bytes at a time. The units are written either way
    // (out has room for one per byte); only those of the ASCII run count. The
    // last piece of a run that reaches the end overlaps the one before, so a
    // short text takes two steps, not one per byte. A NUL stops a run too.
    const size_t left = n - i;
    uint64_t stop = 0;
    if (left >= 8) {
      stop = StopBits8(Load8(s + i));
      Widen8(s + i, out + k);
      if (stop == 0) {
        if (left <= 16 && StopBits8(Load8(s + n - 8)) == 0) {
          Widen8(s + n - 8, out + k + left - 8);
          k += left;
          break;
        }
        i += 8;
        k += 8;
        continue;
      }
    } else if (left >= 4) {
      stop = StopBits4(Load4(s + i));
      Widen4(s + i, out + k);
      if (stop == 0) {
        if (StopBits4(Load4(s + n - 4)) == 0) {
          Widen4(s + n - 4, out + k + left - 4);
          k += left;
          break;
        }
        i += 4;
        k += 4;
        continue;
      }
    } else {
      // One to three bytes: the first, middle and last cover them all.
      const uint32_t a = s[i], b = s[i + left / 2], c = s[n - 1];
      if ((a | b | c | (a - 1) | (b - 1) | (c - 1)) < 0x80) {
        out[k] = static_cast<wchar_t>(a);
        out[k + left / 2] = static_cast<wchar_t>(b);
        out[k + left - 1] = static_cast<wchar_t>(c);
        k += left;
        break;
      }
    }
    if (stop != 0) {
      const size_t run = static_cast<size_t>(__builtin_ctzll(stop)) / 8;
      i += run;
      k += run;
    }
    const uint32_t b0 = s[i];
    if (b0 < 0x80) {
      if (b0 == 0) break;
      out[k++] = static_cast<wchar_t>(b0);
      i += 1;
      continue;
    }
    // Leads C2..EF only: no stray continuation, no overlong C0/C1, no four
    // bytes; the sequence must end inside the text.
    if (b0 < 0xC2 || b0 >= 0xF0 || n - i < 2 || !IsContinuation(s[i + 1])) return -1;
    const uint32_t b1 = s[i + 1] & 0x3F;
    if (b0 < 0xE0) {
      out[k++] = static_cast<wchar_t>(((b0 & 0x1F) << 6) | b1);
      i += 2;
      continue;
    }
    if (n - i < 3 || !IsContinuation(s[i + 2]) || (b0 == 0xE0 && s[i + 1] < 0xA0)) return -1;
    const uint32_t v = ((b0 & 0x0F) << 12) | (b1 << 6) | (s[i + 2] & 0x3F);
    if (v == 0xFFFF) return -1;
    out[k++] = static_cast<wchar_t>(v);
    i += 3;
  }
  return static_cast<long>(k);
}

}  // namespace cu::detail

namespace {

using cu::detail::Utf8Count;
using cu::detail::Utf8Decode;

wchar_t* NewWide(size_t units) {
  return static_cast<wchar_t*>(malloc(units * sizeof(wchar_t)));
}

wchar_t* NewEmptyWide() {
  wchar_t* w = NewWide(1);
  if (w != nullptr) w[0] = 0;
  return w;
}

inline void WidenUnsigned(const char* s, size_t n, wchar_t* out) {
  const unsigned char* u = reinterpret_cast<const unsigned char*>(s);
  for (size_t i = 0; i < n; ++i) out[i] = u[i];
}

constexpr uint64_t kAsciiHighBits = 0x8080808080808080ULL;

inline uint64_t LoadWord(const unsigned char* p) {
  uint64_t w;
  memcpy(&w, p, sizeof w);
  return w;
}

// Widens the ASCII run at the start of s[0..n) into out and answers its
// length; out has room for n units.
inline size_t WidenAsciiRun(const unsigned char* s, size_t n, wchar_t* out) {
  size_t i = 0;
  for (; n - i >= 8; i += 8) {
    if ((LoadWord(s + i) & kAsciiHighBits) != 0) break;
    for (size_t j = 0; j < 8; ++j) out[i + j] = s[i + j];
  }
  for (; i < n && s[i] < 0x80; ++i) out[i] = s[i];
  return i;
}

// The length of the ASCII run at the start of s[0..n).
inline size_t AsciiRun(const unsigned char* s, size_t n) {
  size_t i = 0;
  for (; n - i >= 8; i += 8) {
    if ((LoadWord(s + i) & kAsciiHighBits) != 0) break;
  }
  for (; i < n && s[i] < 0x80; ++i) {
  }
  return i;
}

// Characters of s[0..n) whose first `ascii` bytes are known to be ASCII, or -1
// when the text is invalid. The check of the rest starts after the run, which
// no sequence reaches into.
inline long CountAfterAscii(const unsigned char* s, size_t n, size_t ascii) {
  if (ascii == n) return static_cast<long>(n);
  const long rest = Utf8Count(s + ascii, n - ascii);
  return rest < 0 ? -1 : static_cast<long>(ascii) + rest;
}

}  // namespace

CU_EXPORT int CuWideToUTF8(unsigned char* out, wchar_t c) {
  if (out == nullptr) return static_cast<int>(cu::detail::Utf8UnitLength(c));
  return static_cast<int>(cu::detail::Utf8PutUnit(out, c) - out);
}

CU_EXPORT wchar_t CuUTF8ToWide(const unsigned char* s, long n) {
  constexpr wchar_t kBad = 0xFFFF;
  if (s == nullptr) return kBad;
  switch (n) {
    case 1:
      return s[0] < 0x80 ? s[0] : kBad;
    case 2: {
      if ((s[1] & 0xC0) != 0x80) return kBad;
      const wchar_t v = ((s[0] << 6) & 0x7C0) | (s[1] & 0x3F);
      return v < 0x80 ? kBad : v;
    }
    case 3: {
      if ((s[1] & 0xC0) != 0x80 || (s[2] & 0xC0) != 0x80) return kBad;
      const wchar_t v = ((s[0] << 12) & 0xF000) | ((s[1] << 6) & 0xFC0) | (s[2] & 0x3F);
      return v < 0x800 ? kBad : v;
    }
    default:
      return kBad;
  }
}

CU_EXPORT char* CuStrDupUTF8(const wchar_t* s) {
  const size_t n = s != nullptr ? wcslen(s) : 0;
  const size_t len = cu::detail::Utf8EncodedLength(s, n);
  unsigned char* out = static_cast<unsigned char*>(malloc(len + 1));
  if (out == nullptr) return nullptr;
  *cu::detail::Utf8Encode(s, n, out) = 0;
  return reinterpret_cast<char*>(out);
}

CU_EXPORT wchar_t* CuStrDup16(const char* s, char raw) {
  if (s == nullptr) return NewEmptyWide();
  const size_t n = strlen(s);
  if (raw != 0) {
    wchar_t* w = NewWide(n + 1);
    if (w == nullptr) return nullptr;
    WidenUnsigned(s, n, w);
    w[n] = 0;
    return w;
  }
  const unsigned char* u = reinterpret_cast<const unsigned char*>(s);
  const size_t ascii = AsciiRun(u, n);
  const long count = CountAfterAscii(u, n, ascii);
  if (count < 0) return NewEmptyWide();
  wchar_t* w = NewWide(static_cast<size_t>(count) + 1);
  if (w == nullptr) return nullptr;
  WidenUnsigned(s, ascii, w);
  Utf8Decode(u + ascii, static_cast<size_t>(count) - ascii, w + ascii);
  w[count] = 0;
  return w;
}

CU_EXPORT wchar_t* CuStrCpy16(wchar_t* dst, const char* s, long max, char raw) {
  if (dst == nullptr || max < 0) return dst;
  if (s == nullptr) {
    dst[0] = 0;
    return dst;
  }
  const size_t limit = max > 0 ? static_cast<size_t>(max) : 0;
  if (raw != 0) {
    // The terminator always fits: a cut raw copy stays terminated.
    const size_t n = limit != 0 ? strnlen(s, limit - 1) : strlen(s);
    WidenUnsigned(s, n, dst);
    dst[n] = 0;
    return dst;
  }
  const unsigned char* u = reinterpret_cast<const unsigned char*>(s);
  const size_t n = strlen(s);
  const size_t ascii = AsciiRun(u, n);
  const long count = CountAfterAscii(u, n, ascii);
  if (count < 0) {
    dst[0] = 0;
    return dst;
  }
  // Exactly min(count + 1, max) units: a cut copy gets no terminator.
  const size_t chars = static_cast<size_t>(count);
  const size_t units = (limit != 0 && limit < chars + 1) ? limit : chars + 1;
  const size_t decoded = units < chars ? units : chars;
  const size_t widened = decoded < ascii ? decoded : ascii;
  WidenUnsigned(s, widened, dst);
  if (decoded > widened) Utf8Decode(u + widened, decoded - widened, dst + widened);
  if (units > chars) dst[chars] = 0;
  return dst;
}

CU_EXPORT const wchar_t* CuStrCpy16(std::wstring& out, const char* s, char raw, long len) {
  if (s == nullptr || len < 0) {
    out.clear();
    return out.c_str();
  }
  // Never past the terminator, also when len reaches beyond it.
  const size_t n = len != 0 ? strnlen(s, static_cast<size_t>(len)) : strlen(s);
  // Every unit of out is written below, so a reused string is not cleared
  // (and filled) first.
  if (raw != 0) {
    out.resize(n);
    WidenUnsigned(s, n, &out[0]);
    return out.c_str();
  }
  const unsigned char* u = reinterpret_cast<const unsigned char*>(s);
  // Sized for the bytes, which are at least as many as the characters; the
  // ASCII run is widened as it is checked.
  out.resize(n);
  const size_t ascii = WidenAsciiRun(u, n, &out[0]);
  if (ascii == n) return out.c_str();
  const long count = CountAfterAscii(u, n, ascii);
  if (count <= 0) {
    out.clear();
    return out.c_str();
  }
  Utf8Decode(u + ascii, static_cast<size_t>(count) - ascii, &out[ascii]);
  out.resize(static_cast<size_t>(count));
  return out.c_str();
}
