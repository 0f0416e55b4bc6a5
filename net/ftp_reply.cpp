// The reply reader of the FTP client. Lines are raw bytes read whole (at
// most kFtpReplyLineKeep of them kept), and a multi-line reply that the input
// ends inside is a failure rather than a loop on the empty lines of the end.

#include "ftp_reply.h"

#include <wchar.h>

#include <string>

#include "raw_line.h"
#include "util.h"

namespace Util {
namespace detail {

namespace {

long codeOf(const std::string& line) {
  wchar_t digits[4] = {0, 0, 0, 0};
  for (size_t i = 0; i < 3 && i < line.size() && line[i] != 0; ++i) {
    digits[i] = static_cast<wchar_t>(static_cast<unsigned char>(line[i]));
  }
  return wcstol(digits, nullptr, 0);
}

[[noreturn]] void unknownReply(ByteBuffer& in, long code) {
  // Drops what is buffered and unread, so no stale line is taken for the
  // answer to the next command.
  in.Consume(in.BufferedCount());
  throw BaseException(L"Error:%i Unknown FTP response", static_cast<int>(code));
}

}  // namespace

long ReadFtpReply(ByteBuffer& in) {
  std::string line;
  bool ended = ReadRawLine(in, line, kFtpReplyLineKeep);
  const long code = codeOf(line);
  if (line.size() < 4 || (line[3] != ' ' && line[3] != '-')) unknownReply(in, code);
  if (line[3] == ' ') return code;
  const std::string last = line.substr(0, 3) + " ";
  for (;;) {
    if (!ended) unknownReply(in, code);
    ended = ReadRawLine(in, line, kFtpReplyLineKeep);
    if (line.compare(0, 4, last) == 0) return code;
  }
}

}  // namespace detail
}  // namespace Util
