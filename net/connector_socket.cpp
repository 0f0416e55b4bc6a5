// Util::ConnectorSocket: opening client connections by address or host text.

#include <arpa/inet.h>
#include <errno.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "cu.h"
#include "socket_address.h"
#include "util_net.h"

namespace Util {

using detail::ThrowSocket;

// Both host overloads end here; failure is reported by throwing, so a returned Socket is one whose
// connect call succeeded.
Socket ConnectorSocket::Connect(sockaddr_in& address, long streamType) const {
  int fd = detail::NewStreamSocket();
  if (fd < 0) ThrowSocket(L"Error:%i Invalid socket", errno);
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  int rc;
  do {
    rc = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    // Saved before close, which may overwrite errno and so change the code in the message.
    const int error = errno;
    close(fd);
    ThrowSocket(L"Error:%i Unable to connect socket", error);
  }
  return Socket(fd, streamType);
}

Socket ConnectorSocket::Connect(const char* host, long port, long streamType) const {
  // Runs ahead of the cast to uint16_t below, which would silently drop the high bits: 65557 would
  // become port 21.
  detail::CheckPort(port);
  sockaddr_in address;
  memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (!detail::ResolveHost(host, &address.sin_addr)) ThrowSocket(L"Error:%i Unable to get host by name", errno);
  return Connect(address, streamType);
}

Socket ConnectorSocket::Connect(const wchar_t* host, long port, long streamType) const {
  char* narrow = nullptr;
  if (!detail::NarrowHost(host, &narrow)) ThrowSocket(L"Error:%i Unable to get host by name", errno);
  try {
    // Held in a local so that the narrow host text can be freed before returning.
    Socket s = Connect(narrow, port, streamType);
    CuFree(narrow);
    return s;
  } catch (...) {
    // The inner Connect throws on failure, so the buffer must be freed on this path too.
    CuFree(narrow);
    throw;
  }
}

}  // namespace Util
