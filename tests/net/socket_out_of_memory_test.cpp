// Sockets when memory runs out while a descriptor is being wrapped: the
// descriptor handed to Util::Socket, or made by socket() or accept() on the
// way to one, is closed when the handle cannot be built, so no attempt
// leaves a descriptor open.
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <new>

#include <gtest/gtest.h>

#include "failing_new.h"
#include "open_descriptors.h"
#include "util_net.h"

namespace {

using test_support::OpenDescriptors;

// Runs attempt with the nth allocation and every later one failing, for each
// n until an attempt gets through; every failed attempt must leave as many
// descriptors open as there were before it.
void EachFailureLeavesNoDescriptor(const std::function<void()>& attempt) {
  for (long n = 0; n < 1000; ++n) {
    const int before = OpenDescriptors();
    bool done = false;
    test_support::FailAllocationsAfter(n);
    try {
      attempt();
      done = true;
    } catch (const std::bad_alloc&) {
    } catch (const Util::BaseException&) {
    }
    test_support::AllocateNormally();
    if (done) return;
    ASSERT_EQ(OpenDescriptors(), before) << "allocation " << n;
  }
  ADD_FAILURE() << "never got through";
}

TEST(SocketOutOfMemory, HandleClosesTheDescriptorItCouldNotWrap) {
  EachFailureLeavesNoDescriptor([] {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GT(fd, 0);
    Util::Socket s(fd, Util::TypeAscii);
  });
}

TEST(SocketOutOfMemory, ListenerLeavesNoDescriptor) {
  EachFailureLeavesNoDescriptor([] { Util::ListenerSocket listener("127.0.0.1", 0, 4); });
}

TEST(SocketOutOfMemory, ConnectLeavesNoDescriptor) {
  Util::ListenerSocket listener("127.0.0.1", 0, 64);
  const long port = listener.socket.GetLocalPort();
  EachFailureLeavesNoDescriptor([port] { Util::Socket s = Util::ConnectorSocket().Connect(L"127.0.0.1", port, Util::TypeAscii); });
}

TEST(SocketOutOfMemory, AcceptLeavesNoDescriptor) {
  Util::ListenerSocket listener("127.0.0.1", 0, 4);
  Util::Socket client = Util::ConnectorSocket().Connect("127.0.0.1", listener.socket.GetLocalPort(), Util::TypeAscii);
  // Memory runs out at the first allocation after accept() gave the
  // connection, so the accepted descriptor is the one at stake.
  const int before = OpenDescriptors();
  bool badAlloc = false;
  test_support::FailAllocationsAfter(0);
  try {
    Util::Socket s = listener.Accept(Util::TypeAscii);
  } catch (const std::bad_alloc&) {
    badAlloc = true;
  }
  test_support::AllocateNormally();
  EXPECT_TRUE(badAlloc);
  EXPECT_EQ(OpenDescriptors(), before);
}

}  // namespace
