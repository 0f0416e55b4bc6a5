// MessageEntry::Restore of arbitrary records with short reads: a failure
// leaves the entry as it was; a success restores an entry that stores back
// into the record it came from and restores again to an equal entry.
//
// Input: byte 0 seeds the short reads; the rest is the record.

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>

#include "trickle_stream.h"
#include "fuzz_check.h"
#include "short_read_stream.h"
#include "util_net.h"

namespace {

std::string Stored(const Util::MessageEntry& e) {
  test_support::TrickleStream s("", Util::TypeBinary);
  Util::StreamBuffer sb(s);
  e.Store(sb);
  sb.Flush();
  return s.written;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  ShortReadStream s(data + 1, size - 1, Util::TypeBinary, data[0]);
  Util::StreamBuffer sb(s);
  Util::MessageEntry e(L"before", false);
  const std::string before = Stored(e);
  try {
    e.Restore(sb);
  } catch (const Util::BaseException&) {
    FUZZ_CHECK(Stored(e) == before);
    return 0;
  }
  const std::string record = Stored(e);
  FUZZ_CHECK(record.size() <= size - 1);
  FUZZ_CHECK(memcmp(record.data(), data + 1, record.size()) == 0);
  test_support::TrickleStream again(record, Util::TypeBinary, 3);
  Util::StreamBuffer sb2(again);
  Util::MessageEntry copy;
  copy.Restore(sb2);
  FUZZ_CHECK(Stored(copy) == record);
  return 0;
}
