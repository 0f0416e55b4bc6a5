// Feeds arbitrary bytes to both Base64 decoders: as 8-bit text, as wide text
// of sign-extended bytes and as wide text of raw 32-bit units. Checks the
// result codes, that nothing is written past the room, that the decoders
// agree wherever the units are ASCII, and that a decoded block survives
// encoding and decoding again.

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "cu.h"
#include "fuzz_check.h"

namespace {

// Decodes with exactly room bytes of out (a heap block of that size, so the
// sanitizer sees any write past it); answers the result and the bytes.
template <typename Char>
short DecodeInto(const Char* text, long room, std::vector<unsigned char>* bytes) {
  std::vector<unsigned char> out(static_cast<size_t>(room));
  long len = room;
  short rc;
  if constexpr (sizeof(Char) == 1) {
    rc = CuBase64Decode(text, out.data(), &len);
  } else {
    rc = CuBase64DecodeC16(text, out.data(), &len);
  }
  FUZZ_CHECK(rc == 0 || rc == -1 || rc == -2);
  if (rc != 0) {
    FUZZ_CHECK(len == room);
    return rc;
  }
  FUZZ_CHECK(len >= 0 && len <= room);
  bytes->assign(out.begin(), out.begin() + len);
  return rc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<char> text(data, data + size);
  text.push_back('\0');
  const long room = size > 0 ? data[0] % 64 : 0;

  std::vector<unsigned char> narrowBytes, wideBytes;
  const short narrow = DecodeInto(text.data(), room, &narrowBytes);

  std::vector<wchar_t> signedUnits;
  for (size_t i = 0; i < strlen(text.data()); ++i) signedUnits.push_back(static_cast<signed char>(text[i]));
  signedUnits.push_back(0);
  const short wide = DecodeInto(signedUnits.data(), room, &wideBytes);
  FUZZ_CHECK(wide == narrow);
  if (narrow == 0) FUZZ_CHECK(wideBytes == narrowBytes);

  const std::vector<wchar_t> rawUnits = FuzzRawUnits(data, size);
  std::vector<unsigned char> rawBytes;
  DecodeInto(rawUnits.data(), 64, &rawBytes);

  // Whatever decoded comes back from its own encoding.
  const long n = static_cast<long>(narrowBytes.size());
  std::string encoded(static_cast<size_t>(CuBase64EncodedLength(n)) + 1, '\0');
  CuBase64Encode(narrowBytes.data(), n, &encoded[0]);
  std::vector<unsigned char> again;
  FUZZ_CHECK(DecodeInto(encoded.c_str(), n, &again) == 0);
  FUZZ_CHECK(again == narrowBytes);
  return 0;
}
