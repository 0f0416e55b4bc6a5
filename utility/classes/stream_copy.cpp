// Util::Stream::Copy: raw bytes between streams of one type (or into a
// binary stream), otherwise line by line through two stream buffers so each
// character is decoded by the source's type and encoded by the destination's.

#include <memory>
#include <string>

#include "util_streams.h"

namespace Util {

void Stream::Copy(Stream& dst, Stream& src, long bufSize, void* buf) {
  if (dst.streamType == src.streamType || dst.streamType == TypeBinary) {
    std::unique_ptr<unsigned char[]> own;
    if (buf == nullptr && bufSize > 0) {
      own.reset(new unsigned char[static_cast<size_t>(bufSize)]);
      buf = own.get();
    }
    if (bufSize <= 0) {
      // Asking for no bytes gets none: nothing is copied.
      return;
    }
    for (;;) {
      long n = src.BlockRead(buf, bufSize);
      if (n <= 0) return;
      dst.BlockWrite(buf, n);
    }
  }

  StreamBuffer reader(src, 0);
  StreamBuffer writer(dst, 0);
  std::wstring line;
  while (reader.ReadLine(line, nullptr)) writer.WriteLine(line.c_str(), nullptr);
  writer.Flush();
}

}  // namespace Util
