// Internals shared by the socket classes: address resolution, port checks,
// new descriptors that are close-on-exec and never 0, and the exception.
#pragma once

#include <netinet/in.h>

#include "../utility/classes/stream_throw.h"

namespace Util {
namespace detail {

// The IPv4 address of host: a dotted form inet_aton takes, else the
// resolver's first AF_INET answer. False (errno set) when neither gives one.
bool ResolveHost(const char* host, in_addr* out);
// The low-byte copy of a host of ASCII characters; false for a character
// above U+007F, which a low-byte copy would turn into another host.
bool NarrowHost(const wchar_t* host, char** out);
// Throws "Invalid port: %ld" unless 0 <= port <= 65535.
void CheckPort(long port);
// Moves a descriptor 0 above 0 (0 marks a closed Socket); -1 stays -1.
int KeepAboveZero(int fd);
// socket(AF_INET, SOCK_STREAM) with close-on-exec, never 0; -1 on failure.
int NewStreamSocket();

}  // namespace detail
}  // namespace Util
