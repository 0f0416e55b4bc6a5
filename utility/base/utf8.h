// Internals of the UTF-8 conversions, shared by the function face and by the
// helpers that hand text to the operating system.
//
// UTF-8 here has one to three bytes per character (U+0000..U+FFFF). Decoding
// refuses four-byte forms, overlong forms and a decoded U+FFFF; surrogate
// values pass through, so any wide unit in range survives a round trip.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <wchar.h>

namespace cu::detail {

// Bytes of the UTF-8 form of one unit; a unit outside U+0000..U+FFFF is
// written as U+FFFD, so it never turns into another valid character.
inline size_t Utf8UnitLength(wchar_t c) {
  const uint32_t u = static_cast<uint32_t>(c);
  return u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
}

inline unsigned char* Utf8PutUnit(unsigned char* out, wchar_t c) {
  uint32_t u = static_cast<uint32_t>(c);
  if (u < 0x80) {
    *out++ = static_cast<unsigned char>(u);
    return out;
  }
  if (u < 0x800) {
    *out++ = static_cast<unsigned char>(0xC0 | (u >> 6));
    *out++ = static_cast<unsigned char>(0x80 | (u & 0x3F));
    return out;
  }
  if (u > 0xFFFF) u = 0xFFFD;
  *out++ = static_cast<unsigned char>(0xE0 | (u >> 12));
  *out++ = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F));
  *out++ = static_cast<unsigned char>(0x80 | (u & 0x3F));
  return out;
}

// Sum of the encoded lengths of the n units at s.
size_t Utf8EncodedLength(const wchar_t* s, size_t n);
// Encodes the n units at s (no terminator); returns the end of the output.
unsigned char* Utf8Encode(const wchar_t* s, size_t n, unsigned char* out);

// Validates the text at s whose lead bytes lie in s[0..n). A sequence whose lead
// lies inside n is read whole; continuation tests stop at a NUL, so s must be
// NUL-terminated or hold every sequence that starts before n. Returns the
// number of characters, or -1 for invalid text.
long Utf8Count(const unsigned char* s, size_t n);
// Decodes the first `chars` characters of text that Utf8Count accepted.
void Utf8Decode(const unsigned char* s, size_t chars, wchar_t* out);

// Checks and decodes s[0..n) in one pass, as CuStrDup16 decodes a
// NUL-terminated copy of those bytes: the text ends at a NUL, and invalid text
// is refused whole. out has room for n units (no terminator is written); a
// refused text leaves it in disorder. Returns the units written, or -1.
long Utf8DecodeChecked(const unsigned char* s, size_t n, wchar_t* out);

}  // namespace cu::detail
