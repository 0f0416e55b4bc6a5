// A Util::Stream over a host file handle. The handle is borrowed: copies and
// the destructor leave it open, its opener closes it.
#include <stdint.h>

#include <climits>

#include "ovsdk.h"
#include "util.h"

OvSDK_PiffStream::OvSDK_PiffStream(OvSDK_FileHandle h) : Util::Stream(Util::TypeBinary, 0, 1), handle(h) {}

OvSDK_PiffStream::~OvSDK_PiffStream() = default;

long OvSDK_PiffStream::BlockWrite(const void* data, long n) {
  if (n < 0) n = 0;
  // The host counts in 32 bits: larger writes go in pieces.
  const char* p = static_cast<const char*>(data);
  long left = n;
  do {
    const int32_t piece = left > INT32_MAX ? INT32_MAX : static_cast<int32_t>(left);
    if (OvSDK_FWrite(p, 1, piece, handle) != piece) throw Util::BaseException(L"OvSDK_PiffStream: write failed");
    p += piece;
    left -= piece;
  } while (left > 0);
  return n;
}

long OvSDK_PiffStream::BlockRead(void* data, long n) {
  if (n <= 0) return 0;
  const int32_t want = n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n);
  const int32_t got = OvSDK_FRead(data, 1, want, handle);
  // A negative count is the host's failure, never a length.
  if (got < 0) throw Util::BaseException(L"OvSDK_PiffStream: read failed");
  return got;
}

long OvSDK_PiffStream::Seek(long offset, long whence) {
  if (offset < INT32_MIN || offset > INT32_MAX || whence < INT32_MIN || whence > INT32_MAX)
    throw Util::BaseException(L"OvSDK_PiffStream: Seek failed");
  const int32_t result = OvSDK_FSeek(handle, static_cast<int32_t>(offset), static_cast<int32_t>(whence));
  if (result < 0) throw Util::BaseException(L"OvSDK_PiffStream: Seek failed");
  return result;
}

long OvSDK_PiffStream::Tell() { return OvSDK_FTell(handle); }
