// Text conversions of the engine stand-in.
#include "wide_text.h"

#include <cerrno>
#include <cstdint>
#include <cwchar>

namespace engine {

// The result holds count + 1 units, the last one 0, so data() works as a C string even when count
// is 0, and size() is one more than the text length. A surrogate pair stays two separate units
// here.
std::vector<wchar_t> WideFromUtf16(const char16_t* units, size_t count) {
  std::vector<wchar_t> out(count + 1);
  for (size_t i = 0; i < count; ++i) out[i] = static_cast<wchar_t>(static_cast<uint16_t>(units[i]));
  out[count] = 0;
  return out;
}

void AppendUtf16FromWide(const wchar_t* text, size_t count, std::u16string* out) {
  out->reserve(out->size() + count);
  for (size_t i = 0; i < count; ++i) {
    // The unsigned cast turns a negative wchar_t into a huge value, which then falls through to
    // U+FFFD.
    uint32_t c = static_cast<uint32_t>(text[i]);
    if (c <= 0xFFFF) {
      out->push_back(static_cast<char16_t>(c));
    } else if (c <= 0x10FFFF) {
      // U+1F600 becomes 0xF600 here; its upper ten bits 0x3D give 0xD83D and its lower ten bits
      // 0x200 give 0xDE00.
      c -= 0x10000;
      out->push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out->push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out->push_back(u'\uFFFD');
    }
  }
}

std::u16string Utf16FromWide(const wchar_t* text, size_t count) {
  std::u16string out;
  AppendUtf16FromWide(text, count, &out);
  return out;
}

std::u16string Utf16FromWide(const wchar_t* text) {
  return text == nullptr ? std::u16string() : Utf16FromWide(text, wcslen(text));
}

std::string Utf8FromWide(const wchar_t* text, size_t count) {
  std::string out;
  out.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    uint32_t c = static_cast<uint32_t>(text[i]);
    // The i + 1 < count test keeps the look-ahead inside the text. D83D DE00 joins to 0x10000 +
    // 0xF400 + 0x200 = U+1F600, and the extra ++i skips the low half.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count) {
      uint32_t low = static_cast<uint32_t>(text[i + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    // This must follow the joining above, so that only unpaired surrogates are replaced.
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

std::string Utf8FromWide(const std::wstring& text) { return Utf8FromWide(text.data(), text.size()); }

std::wstring FormatWide(const wchar_t* format, va_list args) {
  if (format == nullptr) return std::wstring();
  // glibc answers -1 both on overflow and on an encoding error, leaving the
  // buffer unterminated; grow for the first, give up on the second.
  constexpr size_t kMaxUnits = size_t{1} << 20;
  std::vector<wchar_t> buffer(512);
  for (;;) {
    va_list copy;
    // vswprintf uses up its argument list, so each attempt needs a fresh copy.
    va_copy(copy, args);
    // A stale EILSEQ from an earlier call would otherwise end the growth on a plain overflow.
    errno = 0;
    int n = vswprintf(buffer.data(), buffer.size(), format, copy);
    va_end(copy);
    if (n >= 0 && static_cast<size_t>(n) < buffer.size()) return std::wstring(buffer.data(), n);
    // Doubling from 512 reaches the 1 << 20 limit after eleven steps, and that size is still tried
    // once before the text is cut.
    if (errno == EILSEQ || buffer.size() >= kMaxUnits) {
      buffer.back() = 0;
      return std::wstring(buffer.data());
    }
    buffer.assign(buffer.size() * 2, 0);
  }
}

}  // namespace engine
