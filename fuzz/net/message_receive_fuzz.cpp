// Message::Receive of arbitrary bytes in every stream type: no crash, no
// leak, and a stream that delivers a few bytes per read gives exactly the
// result (message or failure text) of one that delivers everything at once.
//
// Input: byte 0 picks the stream type, byte 1 seeds the short reads; the
// rest is the stream's content.

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "fuzz_check.h"
#include "net_fuzz_util.h"
#include "short_read_stream.h"
#include "util_net.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const long type = net_fuzz::StreamType(data[0]);
  auto run = [&](bool whole) {
    ShortReadStream s(data + 2, size - 2, type, data[1], whole);
    Util::StreamBuffer sb(s);
    Util::Message m;
    try {
      m.Receive(&sb);
    } catch (const Util::BaseException& e) {
      return "error: " + net_fuzz::Narrow(e.what());
    }
    return net_fuzz::Dump(m.command, m.major, m.minor, m.params);
  };
  FUZZ_CHECK(run(true) == run(false));
  return 0;
}
