// Sockets against Python peers on 127.0.0.1: connecting, refusing, closing
// peers (FIN and RST), listeners on port 0, handle copies, descriptor 0 and
// the buffered connection.

#include <arpa/inet.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "open_descriptors.h"
#include "peer_process.h"
#include "thrown_message.h"
#include "util_net.h"

namespace {

using test_support::FreePort;
using test_support::kPython;
using test_support::OpenDescriptors;
using test_support::PeerProcess;
using test_support::ThrownMessage;

// The first argument after the script selects how the peer behaves, such as connect, drain, close,
// rst or chatter.
const std::string kPeer = std::string(PEERS_DIR) + "/socket_peer.py";

std::wstring Message(const Util::BaseException& e) { return e.what(); }

TEST(SocketTest, RefusesDescriptorsZeroAndMinusOne) {
  for (int fd : {0, -1}) {
    // The message carries the current errno, so it is set beforehand to make the expected 9
    // certain.
    errno = EBADF;
    EXPECT_EQ(ThrownMessage([fd] { Util::Socket s(fd, Util::TypeAscii); }), L"Invalid socket: 9");
  }
}

TEST(SocketTest, HoldsADescriptorAsAStream) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  // From here a owns pair[0]; pair[1] remains the test's own to close.
  Util::Socket a(pair[0], Util::TypeUTF8);
  EXPECT_EQ(a.fd, pair[0]);
  EXPECT_EQ(a.crlf, 0);
  EXPECT_EQ(a.randomAccess, 0);
  EXPECT_EQ(a.streamType, Util::TypeUTF8);
  EXPECT_EQ(a.Seek(0, 0), -1);
  EXPECT_EQ(a.Tell(), -1);
  EXPECT_EQ(a.BlockWrite("x", 0), 0);
  close(pair[1]);
  char c;
  // Once the other end is closed a read returns 0, the end of the stream, and does not throw.
  EXPECT_EQ(a.BlockRead(&c, 1), 0);
}

TEST(SocketTest, IsIPAddress) {
  struct Case {
    const char* text;
    bool ok;
  };
  for (const Case& c : {Case{"10.0.0.1", true}, Case{"256.0.0.1", false}, Case{"1.2.3", false},
                        Case{" 1.2.3.4 and more", true}, Case{"not-an-address", false}}) {
    EXPECT_EQ(Util::Socket::IsIPAddress(c.text), c.ok) << c.text;
    std::wstring wide(c.text, c.text + strlen(c.text));
    EXPECT_EQ(Util::Socket::IsIPAddress(wide.c_str()), c.ok) << c.text;
  }
}

TEST(SocketTest, RefusedConnectLeaksNoDescriptor) {
  const long port = FreePort();
  const int before = OpenDescriptors();
  Util::ConnectorSocket c;
  // 111 is ECONNREFUSED. The descriptor made for the attempt has to be closed before the exception
  // leaves, which the count below checks.
  EXPECT_EQ(ThrownMessage([&] { c.Connect(L"127.0.0.1", port, Util::TypeAscii); }),
            L"Error:111 Unable to connect socket");
  EXPECT_EQ(OpenDescriptors(), before);
}

TEST(SocketTest, HostsAndPortsThatAreNoAddressFail) {
  Util::ConnectorSocket c;
  // inet_addr would read each of these as 255.255.255.255.
  for (const wchar_t* host : {L"1.2.3.4x", L"-1.2.3.4", L"08.0.0.1", L"1.2.3.4.example.invalid",
                              L"127.0.0.\u0131", L""}) {
    // None of these may be taken as a numeric address, so each ends in a failed name lookup. Only
    // part of the text is compared.
    std::wstring m = ThrownMessage([&] { c.Connect(host, 80, Util::TypeAscii); });
    EXPECT_NE(m.find(L"Unable to get host by name"), std::wstring::npos) << host << ": " << m;
  }
  // Ports are 16 bits wide. Unchecked, 65536 would wrap to 0 and 70000 to 4464, so the range must
  // be tested before the value is narrowed.
  for (long port : {-1L, 65536L, 70000L}) {
    EXPECT_EQ(ThrownMessage([&] { c.Connect(L"127.0.0.1", port, Util::TypeAscii); }),
              L"Invalid port: " + std::to_wstring(port));
    EXPECT_EQ(ThrownMessage([&] { Util::ListenerSocket l(L"127.0.0.1", port, 1); }),
              L"Invalid port: " + std::to_wstring(port));
  }
}

TEST(SocketTest, ListenerOnPortZeroIsReachedByPython) {
  // The cast picks the wide overload, since a bare nullptr would fit the narrow one too. A null
  // host listens on all addresses, which is why the local address below is 0.
  Util::ListenerSocket listener(static_cast<const wchar_t*>(nullptr), 0, 5);
  // Port 0 lets the system choose; the real number has to be read back before a client can
  // connect.
  const long port = listener.socket.GetLocalPort();
  EXPECT_GT(port, 0);
  EXPECT_EQ(listener.socket.GetLocalAddress(), 0u);
  PeerProcess client({kPython, kPeer, "connect", std::to_string(port), "from python"});
  sockaddr_in peer;
  Util::Socket s = listener.AcceptWithin(10000, Util::TypeAscii, &peer);
  // sockaddr_in is in network byte order, while the Socket getters return host order: 0x7F000001
  // is 127.0.0.1.
  EXPECT_EQ(ntohl(peer.sin_addr.s_addr), 0x7F000001u);
  EXPECT_EQ(s.GetPeerAddress(), 0x7F000001u);
  EXPECT_EQ(s.GetPeerPort(), ntohs(peer.sin_port));
  // Unlike the listener, the accepted connection has a definite local address.
  EXPECT_EQ(s.GetLocalAddress(), 0x7F000001u);
  EXPECT_EQ(s.GetLocalPort(), port);
  char buf[64];
  std::string got;
  // TCP may deliver the text in pieces, so reading goes on until all 11 characters of "from
  // python" are there.
  while (got.size() < 11) {
    long n = s.BlockRead(buf, sizeof buf);
    ASSERT_GT(n, 0);
    got.append(buf, static_cast<size_t>(n));
  }
  EXPECT_EQ(got, "from python");
  s.BlockWrite("ok", 2);
  s.Close();
  // The peer prints what it received in hex: "ok" is 6f 6b.
  EXPECT_EQ(client.ReadLine(), "6f6b");
}

TEST(SocketTest, AcceptWithinGivesUpWhenNobodyComes) {
  Util::ListenerSocket listener("127.0.0.1", 0, 1);
  // Waits 20 milliseconds; 110 is ETIMEDOUT.
  EXPECT_EQ(ThrownMessage([&] { listener.AcceptWithin(20, Util::TypeAscii); }),
            L"Error:110 accept timed out");
}

TEST(SocketTest, LocalhostGoesToTheResolver) {
  PeerProcess server({kPython, kPeer, "drain"});
  Util::ConnectorSocket c;
  Util::Socket s = c.Connect("localhost", server.Port(), Util::TypeAscii);
  EXPECT_EQ(s.GetPeerAddress(), 0x7F000001u);
}

// Writes until the socket layer reports the closed peer.
std::wstring WriteUntilFailure(Util::Socket& s) {
  std::string block(65536, 'x');
  // The first writes after the peer has gone can still succeed, because they only fill the send
  // buffer. Hence many 64 KiB blocks, with a limit so that a missing error cannot loop for ever.
  for (int i = 0; i < 1000; ++i) {
    try {
      s.BlockWrite(block.data(), static_cast<long>(block.size()));
    } catch (const Util::SocketException& e) {
      return e.what();
    }
  }
  return L"(never failed)";
}

TEST(SocketTest, PeerThatClosesEndsReadsAndFailsWrites) {
  for (const char* mode : {"close", "rst"}) {
    PeerProcess server({kPython, kPeer, mode});
    Util::ConnectorSocket c;
    Util::Socket s = c.Connect(L"127.0.0.1", server.Port(), Util::TypeAscii);
    server.Wait();
    std::wstring m = WriteUntilFailure(s);
    // 32 is EPIPE and 104 is ECONNRESET. Which one a write meets depends on how the peer's closing
    // reached this side, so both are accepted.
    EXPECT_TRUE(m == L"Error writing to socket: 32" || m == L"Error writing to socket: 104") << mode << ": " << m;
    char c1;
    try {
      // After the failed write a read may report the end of the stream or the reset; any other
      // error fails the test.
      EXPECT_EQ(s.BlockRead(&c1, 1), 0) << mode;
    } catch (const Util::SocketException& e) {
      EXPECT_EQ(Message(e), L"Error reading from socket: 104") << mode;
    }
  }
}

TEST(SocketTest, CopiesShareTheConnectionUntilTheLastGoes) {
  PeerProcess server({kPython, kPeer, "drain"});
  Util::ConnectorSocket c;
  std::unique_ptr<Util::Socket> first(new Util::Socket(c.Connect(L"127.0.0.1", server.Port(), Util::TypeAscii)));
  Util::Socket second(*first);
  // While two handles share the connection, Close on either changes nothing: second keeps its
  // descriptor and first can still write.
  first->Close();
  second.Close();
  EXPECT_NE(second.fd, 0);
  first->BlockWrite("ab", 2);
  first.reset();
  second.BlockWrite("cd", 2);
  // After first.reset() this is the last holder, so Close now really closes and sets fd to 0.
  // Closing once more does no harm.
  second.Close();
  EXPECT_EQ(second.fd, 0);
  second.Close();
  // The hex of "abcd": the writes through both handles reached the same connection.
  EXPECT_EQ(server.ReadLine(), "61626364");
}

TEST(SocketTest, AssignmentClosesTheLastHoldersConnection) {
  PeerProcess a({kPython, kPeer, "drain"}), b({kPython, kPeer, "drain"});
  Util::ConnectorSocket c;
  std::unique_ptr<Util::Socket> sa(new Util::Socket(c.Connect(L"127.0.0.1", a.Port(), Util::TypeAscii)));
  std::unique_ptr<Util::Socket> sb(new Util::Socket(c.Connect(L"127.0.0.1", b.Port(), Util::TypeAscii)));
  sa->BlockWrite("A", 1);
  *sa = *sb;
  // sa was the only holder of its old connection, so the assignment closed it and the first peer
  // reports just "A" (41).
  EXPECT_EQ(a.ReadLine(), "41");
  EXPECT_TRUE(sa->SharesWith(*sb));
  sa->BlockWrite("B", 1);
  sb.reset();
  sa->BlockWrite("C", 1);
  sa.reset();
  // Destroying sb left the connection open for sa, so the second peer received both "B" and "C".
  EXPECT_EQ(b.ReadLine(), "4243");
}

TEST(SocketTest, DescriptorZeroIsNeverHeld) {
  // Runs in a child so that the test program keeps its own standard input. The exit code tells
  // which check failed.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // A new descriptor gets the lowest free number, so with 0 closed the next socket would be 0.
    // That is repeated before each call that makes one.
    close(0);
    int code = 0;
    try {
      Util::ListenerSocket l("127.0.0.1", 0, 1);
      if (l.socket.fd == 0) code = 1;
      close(0);
      Util::ConnectorSocket c;
      Util::Socket s = c.Connect("127.0.0.1", l.socket.GetLocalPort(), Util::TypeAscii);
      if (s.fd == 0) code = 2;
      close(0);
      Util::Socket t = l.Accept(Util::TypeAscii);
      if (t.fd == 0) code = 3;
      // Moving a socket off 0 must not lose the close-on-exec flag.
      if (fcntl(t.fd, F_GETFD) != FD_CLOEXEC || fcntl(s.fd, F_GETFD) != FD_CLOEXEC) code = 4;
      // Nothing may stay open on 0 after the moves.
      if (fcntl(0, F_GETFD) != -1) code = 5;
    } catch (...) {
      code = 6;
    }
    // _exit leaves without running the test framework's cleanup a second time in the child.
    _exit(code);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(SocketTest, AClosedSocketNeverActsOnStandardInput) {
  // In a child whose stdin is a listening socket with a connection waiting:
  // a closed handle holds 0, and must not report or accept through it.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int code = 0;
    try {
      Util::ListenerSocket stdinListener("127.0.0.1", 0, 4);
      // With a listening socket as standard input, a call that wrongly used the 0 of a closed
      // handle would succeed visibly instead of failing.
      if (dup2(stdinListener.socket.fd, 0) != 0) _exit(20);
      Util::ConnectorSocket c;
      // This connection stays queued on the listener and is not accepted, so the poll at the end
      // can look for it.
      Util::Socket waiting = c.Connect("127.0.0.1", stdinListener.socket.GetLocalPort(), Util::TypeAscii);
      Util::ListenerSocket l("127.0.0.1", 0, 1);
      Util::Socket s = c.Connect("127.0.0.1", l.socket.GetLocalPort(), Util::TypeAscii);
      s.Close();
      l.socket.Close();
      struct Call {
        const char* name;
        std::function<void()> f;
      };
      const Call calls[] = {
          {"GetLocalAddress", [&] { s.GetLocalAddress(); }},
          {"GetLocalPort", [&] { s.GetLocalPort(); }},
          {"GetPeerAddress", [&] { s.GetPeerAddress(); }},
          {"GetPeerPort", [&] { s.GetPeerPort(); }},
          {"Accept", [&] { l.Accept(Util::TypeAscii); }},
          {"AcceptWithin", [&] { l.AcceptWithin(100, Util::TypeAscii); }},
      };
      int bit = 1;
      for (const Call& call : calls) {
        // EBADF (9), as for reads and writes.
        const std::wstring m = ThrownMessage(call.f);
        const bool ebadf = (m.size() > 2 && m.compare(m.size() - 2, 2, L" 9") == 0) || m.compare(0, 8, L"Error:9 ") == 0;
        // Each call has its own bit, from 1 for GetLocalAddress to 32 for AcceptWithin, so one
        // exit code names every call that did not refuse.
        if (!ebadf) code |= bit;
        bit <<= 1;
      }
      // The connection waiting on stdin was left alone.
      pollfd p = {0, POLLIN, 0};
      // A timeout of 0 asks without waiting. The listener is readable as long as the connection is
      // still queued; if something accepted it, 64 is added.
      if (poll(&p, 1, 0) != 1) code |= 64;
    } catch (...) {
      code = 99;
    }
    _exit(code);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "bit per call that did not refuse: GetLocalAddress 1, GetLocalPort 2, "
                                       "GetPeerAddress 4, GetPeerPort 8, Accept 16, AcceptWithin 32, stdin "
                                       "accepted 64";
}

TEST(BufferedSocketTest, WritingKeepsWhatWasReadAhead) {
  PeerProcess server({kPython, kPeer, "chatter"});
  Util::ConnectorSocket c;
  {
    Util::BufferedSocket bs(c.Connect(L"127.0.0.1", server.Port(), Util::TypeAscii));
    std::wstring line;
    ASSERT_EQ(bs.ReadLine(line), 1);
    EXPECT_EQ(line, L"hello");
    // "world" may already sit in the read buffer when this line is written. Switching from reading
    // to writing must not throw it away, or the next ReadLine would miss it.
    bs.WriteLine(L"ping");
    bs.Flush();
    ASSERT_EQ(bs.ReadLine(line), 1);
    EXPECT_EQ(line, L"world");
    ASSERT_EQ(bs.ReadLine(line), 1);
    EXPECT_EQ(line, L"ping");
    bs.Write(L"tail");
  }
  // The destructor sent the unwritten "tail" before letting go.
  EXPECT_EQ(server.ReadLine(), "9");
}

TEST(BufferedSocketTest, DestructorSwallowsAFailedFlush) {
  PeerProcess server({kPython, kPeer, "rst"});
  Util::ConnectorSocket c;
  Util::Socket s = c.Connect(L"127.0.0.1", server.Port(), Util::TypeAscii);
  server.Wait();
  // Makes sure that the connection is already broken before it is wrapped, so the flush below is
  // certain to fail.
  WriteUntilFailure(s);
  std::unique_ptr<Util::BufferedSocket> bs(new Util::BufferedSocket(s));
  bs->Write(L"lost");
  EXPECT_THROW(bs->Flush(), Util::SocketException);
  // Gives the destructor something to send again. Its flush fails too, and the exception must stay
  // inside, since one that escaped a destructor would end the program.
  bs->Write(L"lost again");
  EXPECT_NO_THROW(bs.reset());
}

}  // namespace
