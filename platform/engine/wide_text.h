// Text conversions between the engine's three text forms: the script's UTF-16,
// the extension's wide text (one wchar_t per unit) and UTF-8 for the outside.
#pragma once

#include <cstdarg>
#include <string>
#include <vector>

namespace engine {

// Each UTF-16 unit widened unsigned, so lone surrogates survive a round trip.
std::vector<wchar_t> WideFromUtf16(const char16_t* units, size_t count);

// 0..0xFFFF is one unit, 0x10000..0x10FFFF a surrogate pair, anything else U+FFFD.
std::u16string Utf16FromWide(const wchar_t* text, size_t count);
std::u16string Utf16FromWide(const wchar_t* text);
void AppendUtf16FromWide(const wchar_t* text, size_t count, std::u16string* out);

// UTF-8 of wide text by the rules above; lone surrogates become U+FFFD.
std::string Utf8FromWide(const wchar_t* text, size_t count);
std::string Utf8FromWide(const std::wstring& text);

// Wide printf rules; never fails, an oversized or unencodable result is cut.
std::wstring FormatWide(const wchar_t* format, va_list args);

}  // namespace engine
