// Util::Socket: a shared handle to one IPv4 stream descriptor as a Stream.
// Sends never raise SIGPIPE (MSG_NOSIGNAL), calls interrupted by a signal
// are retried, and a write sends every byte or throws.

#include <arpa/inet.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include "cu.h"
#include "socket_address.h"
#include "util_net.h"

namespace Util {

using detail::ThrowSocket;

long Socket::sDefaultReadTimeout = -1;
long Socket::sDefaultWriteTimeout = -1;

// The handle owns the descriptor from the call on: when the handle cannot be
// built (memory for its count runs out), the descriptor is closed, not lost.
Socket::Socket(int descriptor, long type) try
    : Stream(type, 0, 0), fd(0), readTimeout(sDefaultReadTimeout), writeTimeout(sDefaultWriteTimeout) {
  if (descriptor <= 0) {
    const int error = errno;
    // The base's count is released by its destructor as the exception leaves.
    ThrowSocket(L"Invalid socket: %d", error);
  }
  fd = descriptor;
} catch (...) {
  // 0 and below are no descriptor of ours (0 may be stdin).
  if (descriptor > 0) close(descriptor);
}

Socket::Socket(const Socket& other)
    : Stream(other), fd(other.fd), readTimeout(other.readTimeout), writeTimeout(other.writeTimeout) {}

Socket& Socket::operator=(const Socket& other) {
  if (this == &other) return *this;
  if (!SharesWith(other)) closeIfLast();
  Stream::operator=(other);
  fd = other.fd;
  readTimeout = other.readTimeout;
  writeTimeout = other.writeTimeout;
  return *this;
}

Socket::~Socket() { closeIfLast(); }

void Socket::closeIfLast() {
  if (fd != 0 && IsLastReference()) {
    shutdown(fd, SHUT_RDWR);
    close(fd);
    fd = 0;
  }
}

void Socket::Close() { closeIfLast(); }

long Socket::BlockRead(void* data, long n) {
  // A closed handle holds 0, which is no socket of ours (it may be stdin).
  if (fd == 0) ThrowSocket(L"Error reading from socket: %d", EBADF);
  if (n <= 0) return 0;
  for (;;) {
    ssize_t r = recv(fd, data, static_cast<size_t>(n), 0);
    if (r >= 0) return static_cast<long>(r);
    if (errno == EINTR) continue;
    ThrowSocket(L"Error reading from socket: %d", errno);
  }
}

long Socket::BlockWrite(const void* data, long n) {
  if (n <= 0) return 0;
  if (fd == 0) ThrowSocket(L"Error writing to socket: %d", EBADF);
  const char* p = static_cast<const char*>(data);
  long sent = 0;
  while (sent < n) {
    ssize_t w = send(fd, p + sent, static_cast<size_t>(n - sent), MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) ThrowSocket(L"Error writing to socket: %d", w < 0 ? errno : EIO);
    sent += static_cast<long>(w);
  }
  return n;
}

namespace {

// The bound (peer false) or connected address of fd; failure names the
// message thrown when there is none.
sockaddr_in nameOf(int fd, bool peer, const wchar_t* failure) {
  // 0 is a closed handle's, not a descriptor of ours (it may be stdin).
  if (fd == 0) ThrowSocket(failure, EBADF);
  sockaddr_in a;
  socklen_t len = sizeof a;
  sockaddr* p = reinterpret_cast<sockaddr*>(&a);
  if ((peer ? getpeername(fd, p, &len) : getsockname(fd, p, &len)) != 0) ThrowSocket(failure, errno);
  return a;
}

const wchar_t kLocalAddressFailure[] = L"Error getting local address for socket: %d";
const wchar_t kPeerAddressFailure[] = L"Error getting peer address for socket: %d";

}  // namespace

unsigned long Socket::GetLocalAddress() const {
  return ntohl(nameOf(fd, false, kLocalAddressFailure).sin_addr.s_addr);
}

long Socket::GetLocalPort() const { return ntohs(nameOf(fd, false, L"Error gettin local port for socket: %d").sin_port); }

unsigned long Socket::GetPeerAddress() const { return ntohl(nameOf(fd, true, kPeerAddressFailure).sin_addr.s_addr); }

long Socket::GetPeerPort() const { return ntohs(nameOf(fd, true, kPeerAddressFailure).sin_port); }

bool Socket::IsIPAddress(const char* text) {
  if (text == nullptr) return false;
  int a, b, c, d;
  if (sscanf(text, "%d.%d.%d.%d", &a, &b, &c, &d) != 4) return false;
  return a <= 255 && b <= 255 && c <= 255 && d <= 255;
}

bool Socket::IsIPAddress(const wchar_t* text) {
  if (text == nullptr) return false;
  char* narrow = CuStrDup8(text);
  if (narrow == nullptr) return false;
  bool result = IsIPAddress(narrow);
  CuFree(narrow);
  return result;
}

int Socket::GetError() { return errno; }

void Socket::SetReadTimeout(long milliseconds) { readTimeout = milliseconds; }

void Socket::SetWriteTimeout(long milliseconds) { writeTimeout = milliseconds; }

}  // namespace Util
