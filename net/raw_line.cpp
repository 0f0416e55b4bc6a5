// Reads a line straight out of the stream buffer's own bytes (PeekBuffer and
// Consume), so a line costs no per-byte call and no byte past its end is
// taken from the buffer.

#include "raw_line.h"

namespace Util {
namespace detail {

bool ReadRawLine(ByteBuffer& in, std::string& line, size_t keep) {
  line.clear();
  for (;;) {
    long n = 0;
    const unsigned char* p = in.PeekBuffer(&n);
    if (p == nullptr) return false;
    const unsigned char* end = p + n;
    const unsigned char* stop = p;
    while (stop < end && *stop != '\n' && *stop != '\r') ++stop;
    size_t take = static_cast<size_t>(stop - p);
    if (line.size() < keep) {
      line.append(reinterpret_cast<const char*>(p), take < keep - line.size() ? take : keep - line.size());
    }
    if (stop == end) {
      in.Consume(n);
      continue;
    }
    const bool cr = *stop == '\r';
    in.Consume(stop - p + 1);
    if (cr) {
      // A lone CR ends the line too; whatever follows it stays unread.
      const unsigned char* next = in.PeekBuffer(&n);
      if (next != nullptr && *next == '\n') in.Consume(1);
    }
    return true;
  }
}

}  // namespace detail
}  // namespace Util
