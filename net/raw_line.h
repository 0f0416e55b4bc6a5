// Lines of raw bytes off a stream buffer, for the line protocols (HTTP
// headers, FTP replies) whose text is bytes: no stream type decodes them, so
// a byte 0xFF is a character like any other.
#pragma once

#include <stddef.h>

#include <string>

#include "util_streams.h"

namespace Util {
namespace detail {

// One line into line (terminator not stored), keeping at most keep bytes and
// reading past the rest; a line ends at LF, CR LF or a lone CR, and a byte
// after a lone CR stays unread. Reads only up to the line's end, so what
// follows stays buffered. True when a terminator was seen; false at the end
// of input (line then holds what came before it).
bool ReadRawLine(ByteBuffer& in, std::string& line, size_t keep = std::string::npos);

}  // namespace detail
}  // namespace Util
