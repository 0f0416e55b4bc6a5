// Turning host texts and ports into IPv4 addresses, and making descriptors
// a Socket can hold.
//
// inet_addr answers 255.255.255.255 for text it cannot read, so a typing
// error would quietly become the broadcast address; inet_aton says whether
// it read the text, and anything it refuses goes to the resolver instead.

#include "socket_address.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "cu.h"
#include "util.h"

namespace Util {
namespace detail {

bool ResolveHost(const char* host, in_addr* out) {
  if (host == nullptr || *host == 0) {
    errno = EINVAL;
    return false;
  }
  if (inet_aton(host, out) != 0) return true;
  addrinfo hints;
  memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int rc = getaddrinfo(host, nullptr, &hints, &found);
  if (rc != 0 || found == nullptr) {
    if (rc != EAI_SYSTEM || errno == 0) errno = ENOENT;
    return false;
  }
  *out = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
  freeaddrinfo(found);
  return true;
}

bool NarrowHost(const wchar_t* host, char** out) {
  *out = nullptr;
  if (host == nullptr) return true;
  for (const wchar_t* p = host; *p != 0; ++p) {
    if (static_cast<uint32_t>(*p) > 0x7F) {
      errno = EINVAL;
      return false;
    }
  }
  *out = CuStrDup8(host);
  if (*out == nullptr) {
    errno = ENOMEM;
    return false;
  }
  return true;
}

void CheckPort(long port) {
  if (port < 0 || port > 65535) ThrowSocket(L"Invalid port: %ld", port);
}

int KeepAboveZero(int fd) {
  if (fd != 0) return fd;
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 1);
  const int saved = errno;
  close(fd);
  errno = saved;
  return moved;
}

int NewStreamSocket() { return KeepAboveZero(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)); }

}  // namespace detail
}  // namespace Util
