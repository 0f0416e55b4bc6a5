// Reading FTP replies (RFC 959: "nnn text", or "nnn-" lines up to one that
// begins "nnn "), shared by the FTP client and its fuzz target.
#pragma once

#include "util_streams.h"

namespace Util {
namespace detail {

// The characters of a reply line that are kept; the rest of a longer line
// is read and dropped, so the next reply still starts on a line of its own.
constexpr long kFtpReplyLineKeep = 4095;

// Reads one whole reply and returns its code: the number of the first line's
// first three characters (as wcstol with base 0 reads them). Throws
// Util::BaseException "Error:%i Unknown FTP response" when the fourth
// character is neither a blank nor '-' (the unread input is dropped first)
// and when the input ends inside a reply.
long ReadFtpReply(ByteBuffer& in);

}  // namespace detail
}  // namespace Util
