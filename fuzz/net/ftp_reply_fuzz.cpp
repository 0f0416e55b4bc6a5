// Reads arbitrary bytes as FTP replies through a memory stream until the
// input ends or a reply is refused, and reads every line of them as a LIST
// line. A reply is either a three-character code or a Util::BaseException;
// a listing gives a time or -1, and nothing reads out of bounds.

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "ftp_listing.h"
#include "ftp_reply.h"
#include "fuzz_check.h"
#include "util.h"
#include "util_streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    Util::MemStream stream(data, size, Util::MemStream::ReadOnly, Util::TypeAscii);
    Util::StreamBuffer in(stream, size > 0 ? 1 + data[0] % 64 : 16);
    long n;
    for (int replies = 0; in.PeekBuffer(&n) != nullptr; ++replies) {
      FUZZ_CHECK(replies <= static_cast<long>(size));
      try {
        long code = Util::detail::ReadFtpReply(in);
        FUZZ_CHECK(code >= -99 && code <= 999);
      } catch (const Util::BaseException& e) {
        FUZZ_CHECK(e.what() != nullptr);
        break;
      }
    }
  }
  std::wstring line;
  for (size_t i = 0; i <= size; ++i) {
    if (i == size || data[i] == '\n') {
      // Any time (years before 1970 give negative ones) or -1.
      Util::detail::ListingTime(line, 1798372800);
      line.clear();
    } else {
      line += static_cast<wchar_t>(data[i]);
    }
  }
  return 0;
}
