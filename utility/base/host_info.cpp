// The machine's name and its IPv4 addresses, from gethostname and
// getifaddrs. Loopback interfaces are left out: callers want the addresses by
// which other machines reach this one.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <limits.h>
#include <net/if.h>
#include <netinet/in.h>
#include <string.h>
#include <unistd.h>

#include "cu.h"

namespace {

// The index-th non-loopback IPv4 address in host order; 0 when there is none.
uint32_t ipv4At(long index) {
  if (index < 0) return 0;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return 0;
  uint32_t found = 0;
  long n = 0;
  for (ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
    if ((i->ifa_flags & IFF_LOOPBACK) != 0) continue;
    if (n++ == index) {
      found = ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
      break;
    }
  }
  freeifaddrs(list);
  return found;
}

}  // namespace

long CuHostInfoGetName(char* buffer, unsigned long size) {
  if (buffer == nullptr || size == 0) return -1;
  buffer[0] = 0;
  char name[HOST_NAME_MAX + 1];
  if (gethostname(name, sizeof name) != 0) return -1;
  name[HOST_NAME_MAX] = 0;
  const size_t length = strlen(name);
  if (length >= size) return -1;
  memcpy(buffer, name, length + 1);
  return static_cast<long>(length);
}

uint32_t CuHostInfoGetIPAddress(long index) { return ipv4At(index); }

std::vector<std::wstring> CuHostInfoGetIPAddresses() {
  std::vector<std::wstring> out;
  for (long i = 0;; ++i) {
    const uint32_t a = ipv4At(i);
    if (a == 0) break;
    wchar_t text[16];
    swprintf(text, 16, L"%u.%u.%u.%u", static_cast<unsigned>(a >> 24),
             static_cast<unsigned>((a >> 16) & 0xFF), static_cast<unsigned>((a >> 8) & 0xFF),
             static_cast<unsigned>(a & 0xFF));
    out.push_back(text);
  }
  return out;
}
