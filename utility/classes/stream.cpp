// The abstract byte stream: the defaults of the seek and tell operations for
// streams that cannot move (sockets).

#include "util_streams.h"

namespace Util {

Stream::Stream(long type, long crlfFlag, long randomAccessFlag)
    : streamType(type), crlf(crlfFlag), randomAccess(randomAccessFlag) {}

Stream::~Stream() = default;

long Stream::Seek(long, long) { return -1; }

long Stream::Tell() { return -1; }

}  // namespace Util
