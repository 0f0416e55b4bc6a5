// Util::BufferedSocket: the connection type of the clients, a stream buffer
// with separate read and write sides over a socket it holds, so a request
// written after a reply was partly read ahead loses nothing.

#include "util_net.h"

namespace Util {

namespace {
const long kBufferedSocketSize = 16384;
}

// The base is given the member before the member is built; it only keeps
// the reference until the first read or write.
BufferedSocket::BufferedSocket(const Socket& connection)
    : StreamBuffer(socket, kBufferedSocketSize, SeparateSides()), socket(connection) {}

BufferedSocket::~BufferedSocket() {
  try {
    Flush();
  } catch (...) {
    // Callers who must know flush or close first.
  }
}

void BufferedSocket::Close() {
  Flush();
  socket.Close();
}

}  // namespace Util
