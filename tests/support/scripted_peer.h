// A misbehaving peer for connection tests, on a thread of the test: it
// listens on 127.0.0.1 (a port the system picks), accepts one connection,
// waits until the bytes it awaits have arrived, sends its reply and then
// `count` copies of one byte, and then resets the connection or keeps
// reading until the other side ends. Every wait has a deadline, so a test
// that goes wrong fails instead of hanging; nothing it does raises SIGPIPE.
#pragma once

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace test_support {

class ScriptedPeer {
 public:
  struct Script {
    std::string awaited;      // sent by the other side before the reply
    std::string reply;        // sent first
    char fill = 0;            // then count copies of fill
    unsigned long count = 0;
    bool reset = false;       // then an RST (SO_LINGER 0) instead of waiting for the end
  };

  explicit ScriptedPeer(Script script) : script_(std::move(script)) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener_, 1) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      return;
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { run(); });
  }
  ~ScriptedPeer() {
    Join();
    if (listener_ >= 0) close(listener_);
  }
  ScriptedPeer(const ScriptedPeer&) = delete;
  ScriptedPeer& operator=(const ScriptedPeer&) = delete;

  long Port() const { return port_; }
  // Waits until the peer has done (or given up at its deadline).
  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  // Bytes of reply and fill that went out.
  unsigned long Sent() const { return sent_; }

 private:
  static constexpr int kDeadlineMs = 10000;

  bool wait(int fd, short events) {
    pollfd p = {fd, events, 0};
    return poll(&p, 1, kDeadlineMs) == 1;
  }
  // Takes what has arrived; false at the end or after the deadline.
  bool take(int fd) {
    if (!wait(fd, POLLIN)) return false;
    char buf[4096];
    const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n <= 0) return false;
    received_.append(buf, static_cast<size_t>(n));
    return true;
  }
  bool send_all(int fd, const char* p, size_t n) {
    while (n > 0) {
      if (!wait(fd, POLLOUT)) return false;
      const ssize_t w = send(fd, p, n, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (w < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (w <= 0) return false;
      p += w;
      n -= static_cast<size_t>(w);
      sent_ += static_cast<unsigned long>(w);
    }
    return true;
  }
  void run() {
    if (!wait(listener_, POLLIN)) return;
    const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    while (received_.find(script_.awaited) == std::string::npos)
      if (!take(fd)) break;
    bool ok = send_all(fd, script_.reply.data(), script_.reply.size());
    std::string chunk(65536, script_.fill);
    for (unsigned long left = script_.count; ok && left > 0;) {
      const size_t n = static_cast<size_t>(std::min<unsigned long>(left, chunk.size()));
      ok = send_all(fd, chunk.data(), n);
      left -= n;
    }
    if (script_.reset) {
      linger l = {1, 0};
      setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    } else {
      while (take(fd)) {
      }
    }
    close(fd);
  }

  Script script_;
  int listener_ = -1;
  long port_ = 0;
  std::atomic<unsigned long> sent_{0};
  std::string received_;
  std::thread thread_;
};

}  // namespace test_support
