// Decodes arbitrary bytes with CuFlateDecode and checks it against zlib's
// own streaming inflate over the same bytes: both accept the same inputs and
// give the same output, and a failure leaves the caller's length alone.

#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "cu.h"
#include "fuzz_check.h"
#include "util.h"

namespace {

// Reference: one inflate stream fed everything, read in 64 KiB steps.
bool referenceInflate(const uint8_t* data, size_t size, std::string& out) {
  z_stream zs;
  memset(&zs, 0, sizeof zs);
  if (inflateInit(&zs) != Z_OK) return false;
  zs.next_in = const_cast<Bytef*>(data);
  zs.avail_in = static_cast<uInt>(size);
  std::vector<char> step(65536);
  int r;
  do {
    zs.next_out = reinterpret_cast<Bytef*>(step.data());
    zs.avail_out = static_cast<uInt>(step.size());
    r = inflate(&zs, Z_NO_FLUSH);
    out.append(step.data(), step.size() - zs.avail_out);
  } while (r == Z_OK);
  inflateEnd(&zs);
  return r == Z_STREAM_END;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size heap copy lets the sanitizer see any read past the input.
  std::vector<char> input(data, data + size);
  std::string expected;
  const bool ok = referenceInflate(data, size, expected);
  unsigned long len = size;
  try {
    Util::SharedArray<char> out = CuFlateDecode(input.data(), &len);
    FUZZ_CHECK(ok);
    FUZZ_CHECK(len == expected.size());
    FUZZ_CHECK(len == 0 || memcmp(out.get(), expected.data(), len) == 0);
  } catch (const Util::BaseException&) {
    FUZZ_CHECK(!ok);
    FUZZ_CHECK(len == size);
  }
  return 0;
}
