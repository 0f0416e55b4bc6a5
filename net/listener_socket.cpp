// Util::ListenerSocket: a bound, listening socket and the connections it
// accepts, optionally within a time limit and with the peer's address.

#include <arpa/inet.h>
#include <errno.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "cu.h"
#include "socket_address.h"
#include "util_net.h"

namespace Util {

using detail::ThrowSocket;

ListenerSocket::ListenerSocket(const char* host, long port, long backlog)
    : socket(detail::NewStreamSocket(), TypeAscii) {
  create(host, port, backlog);
}

ListenerSocket::ListenerSocket(const wchar_t* host, long port, long backlog)
    : socket(detail::NewStreamSocket(), TypeAscii) {
  // Owned here from NarrowHost until CuFree. create only needs it during the call, so it is freed
  // both when create returns and when it throws.
  char* narrow = nullptr;
  if (!detail::NarrowHost(host, &narrow)) ThrowSocket(L"Error:%d Unable to get host by name", errno);
  try {
    create(narrow, port, backlog);
  } catch (...) {
    CuFree(narrow);
    throw;
  }
  CuFree(narrow);
}

void ListenerSocket::create(const char* host, long port, long backlog) {
  // Checked before the cast to uint16_t below, which would silently wrap a larger number: 65616
  // would become port 80.
  detail::CheckPort(port);
  sockaddr_in address;
  memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  // A null host keeps this wildcard address and listens on all local IPv4 interfaces; otherwise
  // ResolveHost fills in the address.
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  if (host != nullptr && !detail::ResolveHost(host, &address.sin_addr))
    ThrowSocket(L"Error:%d Unable to get host by name", errno);
  // Has to be set before bind, so that a restarted server can take its port again while old
  // connections linger in TIME_WAIT.
  int on = 1;
  setsockopt(socket.fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (bind(socket.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    ThrowSocket(L"Error:%d Unable to bind socket", errno);
  listen(socket.fd, static_cast<int>(backlog));
}

Socket ListenerSocket::Accept(long streamType) const {
  sockaddr_in peer;
  return Accept(streamType, &peer);
}

Socket ListenerSocket::Accept(long streamType, sockaddr_in* peer) const {
  sockaddr_in ignored;
  if (peer == nullptr) peer = &ignored;
  // A closed listener holds 0, which may be stdin.
  if (socket.fd == 0) ThrowSocket(L"Error:%d accept returned NULL or invalid socket", EBADF);
  int fd;
  do {
    // accept4 overwrites len with the size of the address, so it is set afresh for each try.
    socklen_t len = sizeof *peer;
    fd = accept4(socket.fd, reinterpret_cast<sockaddr*>(peer), &len, SOCK_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  // Descriptor 0 stands for a closed socket here, so only a value above 0 counts as a connection.
  fd = detail::KeepAboveZero(fd);
  if (fd <= 0) ThrowSocket(L"Error:%d accept returned NULL or invalid socket", errno);
  return Socket(fd, streamType);
}

Socket ListenerSocket::AcceptWithin(long milliseconds, long streamType, sockaddr_in* peer) const {
  // A negative limit waits in Accept without end; a closed listener also goes there and gets its
  // EBADF error.
  if (milliseconds >= 0 && socket.fd != 0) {
    pollfd p = {socket.fd, POLLIN, 0};
    int rc;
    do {
      // poll takes an int, so 3000000000 ms is cut to 2147483647 rather than turning negative,
      // which would mean no limit.
      rc = poll(&p, 1, milliseconds > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(milliseconds));
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) ThrowSocket(L"Error:%d accept returned NULL or invalid socket", errno);
    if (rc == 0) ThrowSocket(L"Error:%d accept timed out", ETIMEDOUT);
  }
  return Accept(streamType, peer);
}

}  // namespace Util
