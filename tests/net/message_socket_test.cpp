// The persistent connection against a Python message server that records
// what arrives, answers with canned replies and closes idle connections with
// a FIN or a reset: no message may be lost, none reported sent that was not.

#include <map>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include <gtest/gtest.h>

#include "message_test_util.h"
#include "peer_process.h"
#include "scripted_peer.h"

namespace {

using net_test::Failure;
using test_support::kPython;
using test_support::PeerProcess;

// PEERS_DIR has to be defined by the build as a string literal holding the folder of the Python
// peers.
const std::string kServer = std::string(PEERS_DIR) + "/message_server.py";

// Start launches the server and learns its port, a test then drives a MessageSocket against it,
// and Event or Events read back what the server saw. The checks therefore rest on the server's
// record and not only on what the client reports.
class MessageSocketTest : public testing::Test {
 protected:
  void Start(std::vector<std::string> options = {}) {
    std::vector<std::string> argv = {kPython, kServer};
    argv.insert(argv.end(), options.begin(), options.end());
    // Replacing the pointer ends the use of an earlier server, so a test may call Start in a loop
    // and find connection numbers beginning at 1 again.
    server.reset(new PeerProcess(argv));
    port = server->Port();
  }
  // The next event line of the server.
  std::string Event() { return server->ReadLine(); }
  // The next n event lines, split by connection: each connection has a
  // thread of its own in the server, so only their own order is fixed.
  std::map<int, std::vector<std::string>> Events(int n) {
    std::map<int, std::vector<std::string>> byConnection;
    for (int i = 0; i < n; ++i) {
      std::string e = Event();
      size_t space = e.find(' ');
      // A line without a space, such as an empty one, stops the collection early. The result then
      // holds fewer than n events and the caller's comparison fails.
      if (space == std::string::npos) break;
      // For "msg 1 Ping" the spaces are at 3 and 5, which gives connection 1 and the entry "msg
      // Ping". "open 2" has no second space, so the number runs to the end and the entry is just
      // "open".
      size_t end = e.find(' ', space + 1);
      int conn = std::stoi(e.substr(space + 1, end == std::string::npos ? std::string::npos : end - space - 1));
      byConnection[conn].push_back(e.substr(0, space) + (end == std::string::npos ? "" : e.substr(end)));
    }
    return byConnection;
  }
  std::unique_ptr<PeerProcess> server;
  long port = 0;
};

TEST_F(MessageSocketTest, OpensOnceAndReusesTheConnection) {
  Start();
  {
    // The socket lives in an inner block because its destructor sends the closing message that is
    // expected after the block.
    Util::MessageSocket ms(L"127.0.0.1", port, Util::TypeUTF8);
    Util::Message ping(L"Ping", 1, 0), pong(L"Pong", 1, 0);
    ms.SendMessage(&ping);
    ms.SendMessage(&pong);
    // The constructor does not connect; the first SendMessage does, and it sends
    // OpenPersistentSocket ahead of the caller's message. The second message goes out on the same
    // connection 1.
    EXPECT_EQ(Event(), "open 1");
    EXPECT_EQ(Event(), "msg 1 OpenPersistentSocket");
    EXPECT_EQ(Event(), "msg 1 Ping");
    EXPECT_EQ(Event(), "msg 1 Pong");
  }
  EXPECT_EQ(Event(), "msg 1 ClosePersistentSocket");
  EXPECT_EQ(Event(), "closed 1");
}

TEST_F(MessageSocketTest, ServerClosingWhileIdleLosesNoMessage) {
  for (const char* how : {"--fin-after", "--rst-after"}) {
    // The count of 1 leaves the opening message out: the events below show the connection closing
    // after First.
    Start({how, "1"});
    Util::MessageSocket ms(L"127.0.0.1", port, Util::TypeUTF8);
    Util::Message first(L"First", 1, 0), second(L"Second", 1, 0);
    ms.SendMessage(&first);
    EXPECT_EQ(Event(), "open 1") << how;
    EXPECT_EQ(Event(), "msg 1 OpenPersistentSocket");
    EXPECT_EQ(Event(), "msg 1 First");
    // Reading this event before the next send makes sure that the server has already closed.
    // Without it the second send could race with the close.
    EXPECT_EQ(Event(), "closed 1");
    ms.SendMessage(&second);
    EXPECT_EQ(Event(), "open 2") << how;
    // The replacement connection is introduced with its own opening message before Second is
    // delivered.
    EXPECT_EQ(Event(), "msg 2 OpenPersistentSocket");
    EXPECT_EQ(Event(), "msg 2 Second") << how;
  }
}

TEST_F(MessageSocketTest, ServerClosingWithAnUnreadReplyLosesNoMessage) {
  // The reply waiting unread must not make a closed connection look open.
  Start({"--reply", "--fin-after", "1"});
  Util::MessageSocket ms(L"127.0.0.1", port, Util::TypeUTF8);
  Util::Message first(L"First", 1, 0), second(L"Second", 1, 0);
  ms.SendMessage(&first);
  EXPECT_EQ(Event(), "open 1");
  EXPECT_EQ(Event(), "msg 1 OpenPersistentSocket");
  EXPECT_EQ(Event(), "msg 1 First");
  // The client has not called ReceiveMessage, so the reply to First is still unread when the
  // connection closes.
  EXPECT_EQ(Event(), "closed 1");
  ms.SendMessage(&second);
  EXPECT_EQ(Event(), "open 2");
  EXPECT_EQ(Event(), "msg 2 OpenPersistentSocket");
  EXPECT_EQ(Event(), "msg 2 Second");
}

TEST_F(MessageSocketTest, RepliesMergeIntoTheMessage) {
  Start({"--reply"});
  Util::MessageSocket ms(L"127.0.0.1", port, Util::TypeUTF8);
  Util::Message m(L"Ask", 1, 0);
  m.AddParam(L"kept", L"k");
  // ReceiveMessage does not open a connection by itself; a send has to come first.
  EXPECT_EQ(Failure([&] { ms.ReceiveMessage(&m); }), L"Socket not connected");
  ms.SendMessage(&m);
  // The reply is read into the message that was sent: its command is replaced and "for" is added,
  // while "kept" stays because the reply does not name it.
  ms.ReceiveMessage(&m);
  EXPECT_EQ(m.command, L"Reply");
  EXPECT_STREQ(m.GetParam(L"for"), L"Ask");
  EXPECT_STREQ(m.GetParam(L"kept"), L"k");
}

TEST_F(MessageSocketTest, MalformedReplyLeavesTheMessageAndDropsTheConnection) {
  Start({"--malformed"});
  Util::MessageSocket ms(L"127.0.0.1", port, Util::TypeUTF8);
  Util::Message m(L"Ask", 1, 0);
  m.AddParam(L"kept", L"k");
  ms.SendMessage(&m);
  try {
    ms.ReceiveMessage(&m);
    ADD_FAILURE() << "no failure";
  } catch (const Util::BaseException& e) {
    EXPECT_STREQ(e.what(), L"Illegal Message");
    // The typeid of a reference to a polymorphic object is its real class, so an exception of a
    // derived class would fail here even though the catch accepts it.
    EXPECT_EQ(typeid(e), typeid(Util::BaseException));
  }
  EXPECT_FALSE(ms.IsConnected());
  EXPECT_EQ(m.command, L"Ask");
  // One parameter means that nothing from the malformed reply was merged in before the failure.
  EXPECT_EQ(m.params.size(), 1u);
  ms.SendMessage(&m);
  // Five events belong to the dropped connection and three to its successor. They are grouped
  // because the two connections may report in any mixture.
  auto events = Events(8);
  EXPECT_EQ(events[1], (std::vector<std::string>{"open", "msg OpenPersistentSocket", "msg Ask",
                                                 "msg ClosePersistentSocket", "closed"}));
  EXPECT_EQ(events[2], (std::vector<std::string>{"open", "msg OpenPersistentSocket", "msg Ask"}));
}

TEST_F(MessageSocketTest, AMessageSendWouldRefuseLeavesTheConnectionAsItIs) {
  Start();
  Util::Message badName(L"Bad", 1, 0), badValue(L"Bad", 1, 0);
  badName.AddParam(L"a:b", L"v");
  badValue.AddParam(L"v", L"\u0100");  // more than TypeAscii carries
  const std::wstring nameRefused = L"Illegal character U+003A in message parameter name",
                     valueRefused = L"Illegal character U+0100 in message parameter value";
  {
    Util::MessageSocket ms(L"127.0.0.1", port, Util::TypeAscii);
    EXPECT_EQ(Failure([&] { ms.SendMessage(&badName); }), nameRefused);
    EXPECT_FALSE(ms.IsConnected());
    Util::Message first(L"First", 1, 0), second(L"Second", 1, 0);
    ms.SendMessage(&first);
    EXPECT_EQ(Failure([&] { ms.SendMessage(&badName); }), nameRefused);
    EXPECT_EQ(Failure([&] { ms.SendMessage(&badValue); }), valueRefused);
    EXPECT_TRUE(ms.IsConnected());
    ms.SendMessage(&second);
  }
  for (const char* e : {"open 1", "msg 1 OpenPersistentSocket", "msg 1 First", "msg 1 Second",
                        "msg 1 ClosePersistentSocket", "closed 1"})
    EXPECT_EQ(Event(), e);
}

TEST_F(MessageSocketTest, CopiesHaveTheSettingsButNotTheConnection) {
  Start();
  Util::MessageSocket ms(L"127.0.0.1", port, Util::TypeAscii);
  Util::Message m(L"One", 1, 0);
  ms.SendMessage(&m);
  // The original is connected when it is copied, yet the copy starts unconnected and opens
  // connection 2 on its first send.
  Util::MessageSocket copy(ms);
  EXPECT_FALSE(copy.IsConnected());
  copy.SendMessage(&m);
  EXPECT_TRUE(copy.IsConnected());
  // Both sockets are still alive here, so each connection has three events and no closing ones.
  auto events = Events(6);
  const std::vector<std::string> one = {"open", "msg OpenPersistentSocket", "msg One"};
  EXPECT_EQ(events[1], one);
  EXPECT_EQ(events[2], one);
}

TEST_F(MessageSocketTest, UnconnectedObjectsSendNothingAndBadSettingsFail) {
  Start();
  { Util::MessageSocket idle(L"127.0.0.1", port, Util::TypeUTF8); }
  Util::Message m(L"X", 1, 0);
  Util::MessageSocket none;
  // A default-constructed socket has stream type 0, which is refused when sending, not when
  // constructing.
  EXPECT_EQ(Failure([&] { none.SendMessage(&m); }), L"Invalid message stream type 0");
  // Host and port are good here, so the type alone causes the failure, and it must be found before
  // a connection is made.
  for (long type : {0L, 1L, 8L}) {
    Util::MessageSocket bad(L"127.0.0.1", port, type);
    EXPECT_EQ(Failure([&] { bad.SendMessage(&m); }), L"Invalid message stream type " + std::to_wstring(type));
  }
  // The stream type is valid this time, which lets the send get as far as looking up the empty
  // host name.
  Util::MessageSocket noHost(L"", 0, Util::TypeUTF8);
  try {
    noHost.SendMessage(&m);
    ADD_FAILURE() << "no failure";
  } catch (const Util::BaseException& e) {
    EXPECT_NE(std::wstring(e.what()).find(L"Unable to get host by name"), std::wstring::npos);
    EXPECT_EQ(typeid(e), typeid(Util::BaseException));
  }
  // Nothing above reached the server: the first connection is this one.
  Util::MessageSocket real(L"127.0.0.1", port, Util::TypeUTF8);
  real.SendMessage(&m);
  EXPECT_EQ(Event(), "open 1");
}

// Peers that break off or flood in mid-reply.
using Script = test_support::ScriptedPeer::Script;
const char kAsked[] = "ZOLT2.0 Ask 1.0\n:\n";

TEST(MessageSocketPeerTest, APeerResettingInMidReplyFailsTheReceiveAndDropsTheConnection) {
  test_support::ScriptedPeer peer(Script{kAsked, "ZOLT2.0 Reply 1.0\nb@100000\n", 'x', 1000, true});
  Util::MessageSocket ms(L"127.0.0.1", peer.Port(), Util::TypeUTF8);
  Util::Message m(L"Ask", 1, 0);
  ms.SendMessage(&m);
  const std::wstring error = Failure([&] { ms.ReceiveMessage(&m); });
  EXPECT_TRUE(error == L"Message read failed at byte 1000 of 100000." || error == L"Error reading from socket: 104")
      << error;
  EXPECT_FALSE(ms.IsConnected());
  EXPECT_EQ(m.command, L"Ask");
}

TEST(MessageSocketPeerTest, AFloodingPeerIsRefusedAfterAFewKilobytes) {
  // 256 MiB of one line: refused once the line passes its bound, after which
  // the dropped connection stops the peer.
  test_support::ScriptedPeer peer(Script{kAsked, "ZOLT2.0 Reply 1.0\nv", 'x', 256ul << 20, false});
  Util::MessageSocket ms(L"127.0.0.1", peer.Port(), Util::TypeUTF8);
  Util::Message m(L"Ask", 1, 0);
  ms.SendMessage(&m);
  EXPECT_EQ(Failure([&] { ms.ReceiveMessage(&m); }), L"Message line too long");
  EXPECT_FALSE(ms.IsConnected());
  peer.Join();
  EXPECT_LT(peer.Sent(), 64ul << 20);
}

}  // namespace
