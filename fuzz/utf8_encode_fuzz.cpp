// Encodes arbitrary wide units (four input bytes each) and checks the output
// against the encoding rules: in-range units round trip through the decoder,
// every other unit becomes U+FFFD.

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "cu.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<wchar_t> units(size / sizeof(wchar_t) + 1, 0);
  if (size >= sizeof(wchar_t)) memcpy(units.data(), data, (units.size() - 1) * sizeof(wchar_t));
  const std::wstring text(units.data());

  char* encoded = CuStrDupUTF8(units.data());
  FUZZ_CHECK(encoded != nullptr);
  const std::string bytes(encoded);
  CuFree(encoded);

  // Unit by unit the same bytes, and what the decoder should give back.
  std::string expected;
  std::wstring decoded;
  bool hasFfff = false;
  for (wchar_t c : text) {
    unsigned char one[4] = {0, 0, 0, 0xAA};
    const int n = CuWideToUTF8(one, c);
    FUZZ_CHECK(n >= 1 && n <= 3 && one[3] == 0xAA);
    expected.append(reinterpret_cast<char*>(one), static_cast<size_t>(n));
    const uint32_t u = static_cast<uint32_t>(c);
    const wchar_t back = u > 0xFFFF ? 0xFFFD : c;
    FUZZ_CHECK(CuUTF8ToWide(one, n) == back);
    if (back == 0xFFFF) hasFfff = true;
    decoded.push_back(back);
  }
  FUZZ_CHECK(bytes == expected);

  wchar_t* again = CuStrDup16(bytes.c_str(), 0);
  FUZZ_CHECK(again != nullptr);
  FUZZ_CHECK(std::wstring(again) == (hasFfff ? std::wstring() : decoded));
  CuFree(again);
  return 0;
}
