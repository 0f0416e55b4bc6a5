// Feeds arbitrary bytes to CuDateParse as wide text: once byte by byte
// (unsigned) and once as raw 32-bit units, so words longer than their room,
// huge numbers and units whose low byte is 0 all come by. The parse must not
// fault and must give the same answer twice.

#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <time.h>

#include <vector>

#include "cu.h"
#include "fuzz_check.h"

namespace {

void Check(const std::vector<wchar_t>& units) {
  const time_t first = CuDateParse(units.data());
  FUZZ_CHECK(CuDateParse(units.data()) == first);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<wchar_t> bytes;
  for (size_t i = 0; i < size && data[i] != 0; ++i) bytes.push_back(data[i]);
  bytes.push_back(0);
  Check(bytes);

  const std::vector<wchar_t> raw = FuzzRawUnits(data, size);
  Check(raw);
  return 0;
}
