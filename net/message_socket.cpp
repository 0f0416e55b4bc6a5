// Util::MessageSocket: messages over one persistent connection to a message
// server, opened and closed with announcements, with one reconnect on a
// failed send.
//
// Linux accepts the first send after the server's FIN, so a connection the
// server closed while idle would swallow a message and report success; a
// kept connection is therefore peeked at before each send and reopened
// when the server has gone.

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>

#include <string>

#include "util_net.h"
#include "wire_format.h"

namespace Util {

namespace {

bool carriesCharacters(long type) {
  return type == TypeBinary || type == TypeAscii || type == TypeUTF8 || type == TypeUTF8BOM ||
         type == TypeUTF16BE || type == TypeUTF16LE;
}

void announce(BufferedSocket* s, const wchar_t* command) {
  Message m(command, 1, 0);
  m.Send(s);
}

// False when the peer has closed or reset the connection.
bool stillOpen(const Socket& s) {
  char b;
  ssize_t r;
  do {
    r = recv(s.fd, &b, 1, MSG_PEEK | MSG_DONTWAIT);
  } while (r < 0 && errno == EINTR);
  if (r > 0) {
    // Unread bytes hide the peer's FIN from the peek; poll still tells it.
    pollfd p = {s.fd, POLLRDHUP, 0};
    int rc;
    do {
      rc = poll(&p, 1, 0);
    } while (rc < 0 && errno == EINTR);
    return rc == 0 || (rc > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) == 0);
  }
  return r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

}  // namespace

MessageSocket::MessageSocket() : port(0), streamType(TypeDefault), socket(nullptr) {}

MessageSocket::MessageSocket(const wchar_t* h, long p, long type)
    : host(h != nullptr ? h : L""), port(p), streamType(type), socket(nullptr) {}

MessageSocket::MessageSocket(const MessageSocket& other)
    : host(other.host), port(other.port), streamType(other.streamType), socket(nullptr) {}

MessageSocket::~MessageSocket() {
  try {
    disconnectSocket();
  } catch (...) {
  }
}

void MessageSocket::connectSocket() {
  if (socket != nullptr) return;
  if (!carriesCharacters(streamType)) throw BaseException(L"Invalid message stream type %ld", streamType);
  try {
    ConnectorSocket connector;
    socket = new BufferedSocket(connector.Connect(host.c_str(), port, streamType));
    announce(socket, L"OpenPersistentSocket");
  } catch (const BaseException& e) {
    disconnectSocket();
    throw BaseException(L"%ls", e.what());
  }
}

void MessageSocket::disconnectSocket() {
  if (socket == nullptr) return;
  try {
    announce(socket, L"ClosePersistentSocket");
  } catch (const BaseException&) {
  }
  delete socket;
  socket = nullptr;
}

void MessageSocket::SendMessage(Message* message) {
  // A message Send would refuse is refused here, before the connection is
  // touched: a retry on a new connection could only be refused again.
  if (carriesCharacters(streamType)) detail::CheckMessage(*message, streamType);
  if (socket != nullptr && !stillOpen(socket->socket)) disconnectSocket();
  connectSocket();
  try {
    message->Send(socket);
    return;
  } catch (const BaseException&) {
    disconnectSocket();
  }
  connectSocket();
  message->Send(socket);
}

void MessageSocket::ReceiveMessage(Message* message) {
  if (socket == nullptr) throw BaseException(L"Socket not connected");
  Message reply;
  try {
    reply.Receive(socket);
  } catch (const BaseException& e) {
    BaseException copy(L"%ls", e.what());
    disconnectSocket();
    throw copy;
  }
  message->command = reply.command;
  message->major = reply.major;
  message->minor = reply.minor;
  for (auto& p : reply.params) message->params[p.first] = std::move(p.second);
}

}  // namespace Util
