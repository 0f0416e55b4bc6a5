// Decodes arbitrary bytes with every UTF-8 decoder of the function face and
// checks that they agree, never read or write out of bounds, and that valid
// input survives re-encoding byte for byte.

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "cu.h"
#include "fuzz_check.h"
#include "utf8.h"

namespace {

std::wstring Take(wchar_t* w) {
  FUZZ_CHECK(w != nullptr);
  std::wstring out(w);
  CuFree(w);
  return out;
}

std::string TakeBytes(char* s) {
  FUZZ_CHECK(s != nullptr);
  std::string out(s);
  CuFree(s);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The decoders read NUL-terminated text; an exact-size heap copy lets the
  // sanitizer see any read past the terminator.
  std::vector<char> text(data, data + size);
  text.push_back('\0');
  const char* s = text.data();
  const size_t len = strlen(s);

  const std::wstring dup = Take(CuStrDup16(s, 0));
  std::wstring viaString;
  CuStrCpy16(viaString, s, 0, 0);
  FUZZ_CHECK(viaString == dup);

  // The one-pass decoder of the parse events reads the bytes by length, with
  // no terminator to stop at (an exact-size copy), and gives what the
  // NUL-terminated decoders give.
  {
    std::vector<unsigned char> bytes(data, data + size);
    std::vector<wchar_t> out(size + 1, L'#');
    const long n = cu::detail::Utf8DecodeChecked(bytes.data(), bytes.size(), out.data());
    FUZZ_CHECK(n >= -1 && n <= static_cast<long>(size));
    if (n < 0) {
      FUZZ_CHECK(dup.empty() && len != 0);
    } else {
      FUZZ_CHECK(std::wstring(out.data(), static_cast<size_t>(n)) == dup);
    }
  }

  // Buffer form with exactly the room it needs: nothing past it is touched.
  std::vector<wchar_t> exact(dup.size() + 1, L'#');
  CuStrCpy16(exact.data(), s, static_cast<long>(exact.size()), 0);
  FUZZ_CHECK(std::wstring(exact.data()) == dup);

  if (!dup.empty() || len == 0) {
    // Valid text: the encoder gives back the very bytes.
    FUZZ_CHECK(TakeBytes(CuStrDupUTF8(dup.c_str())) == std::string(s, len));
    for (wchar_t c : dup) FUZZ_CHECK(c != 0xFFFF && c >= 0);
  }

  // A cut copy: the first max units of the whole decoding, unterminated.
  if (!dup.empty()) {
    const size_t max = 1 + (size > 0 ? data[0] : 0) % dup.size();
    std::vector<wchar_t> cut(max, L'#');
    CuStrCpy16(cut.data(), s, static_cast<long>(max), 0);
    FUZZ_CHECK(std::wstring(cut.data(), max) == dup.substr(0, max));
  }

  // Byte-limited string form: a prefix of the whole decoding when valid.
  for (long limit : {1L, 2L, 3L, 7L, static_cast<long>(size)}) {
    std::wstring part;
    CuStrCpy16(part, s, 0, limit);
    if (!dup.empty()) FUZZ_CHECK(dup.compare(0, part.size(), part) == 0);
    std::wstring raw;
    CuStrCpy16(raw, s, 1, limit);
    const size_t want = limit != 0 && static_cast<size_t>(limit) < len ? static_cast<size_t>(limit) : len;
    FUZZ_CHECK(raw.size() == want);
  }

  // Raw forms widen every byte unsigned.
  const std::wstring raw = Take(CuStrDup16(s, 1));
  FUZZ_CHECK(raw.size() == len);
  for (size_t i = 0; i < len; ++i) FUZZ_CHECK(raw[i] == static_cast<unsigned char>(s[i]));
  std::vector<wchar_t> rawCut(len / 2 + 1, L'#');
  CuStrCpy16(rawCut.data(), s, static_cast<long>(rawCut.size()), 1);
  FUZZ_CHECK(raw.compare(0, rawCut.size() - 1, rawCut.data()) == 0);

  // One character at a time agrees with the whole-text decoder.
  if (len >= 1 && len <= 3) {
    const wchar_t one = CuUTF8ToWide(reinterpret_cast<const unsigned char*>(s), static_cast<long>(len));
    if (dup.size() == 1) FUZZ_CHECK(one == dup[0]);
  }
  return 0;
}
