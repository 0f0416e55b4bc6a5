// Peer programs for socket tests, started directly (no shell) and stopped by
// their own process id: a PeerProcess (a Python server or client) prints its
// port (or any first answer) as the first line of its standard output; a
// ChildProcess (a real server) is awaited by a successful connect.
//
// A ChildProcess gets PR_SET_PDEATHSIG, so a test process that dies or is
// killed at its deadline takes its servers with it.
#pragma once

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "run_program.h"

extern char** environ;

namespace test_support {

// A port on 127.0.0.1 that was free a moment ago. It is drawn below the
// kernel's ephemeral range: a port the kernel handed out (bind to port 0, the
// source port of any connect) could be taken again by a parallel test's
// connection before the server binds it.
inline int FreePort() {
  int low = 32768;
  if (FILE* f = fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
    if (fscanf(f, "%d", &low) != 1) low = 32768;
    fclose(f);
  }
  const int first = 10000, last = low > first + 1000 ? low - 1 : 32767;
  static unsigned seed = static_cast<unsigned>(getpid()) * 2654435761u ^ static_cast<unsigned>(time(nullptr));
  for (int attempt = 0; attempt < 500; ++attempt) {
    seed = seed * 1103515245u + 12345u;
    const int candidate = first + static_cast<int>((seed >> 8) % static_cast<unsigned>(last - first + 1));
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(candidate));
    const bool free = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    if (free) return candidate;
  }
  return -1;
}

// True once a TCP connect to 127.0.0.1:port succeeds.
inline bool CanConnect(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess() { Stop(); }

  // Starts argv[0] (a path) with the extra environment entries ("K=V"), its
  // output going to logPath (empty: /dev/null), its input from /dev/null.
  bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
             const std::string& logPath = "", const std::string& workDir = "") {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(127);
      setpgid(0, 0);
      int in = open("/dev/null", O_RDONLY);
      int out = open(logPath.empty() ? "/dev/null" : logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      dup2(in, 0);
      dup2(out, 1);
      dup2(out, 2);
      if (!workDir.empty() && chdir(workDir.c_str()) != 0) _exit(127);
      for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
      execv(args[0], args.data());
      _exit(127);
    }
    return true;
  }

  // Waits until 127.0.0.1:port accepts a connection or the child ends.
  bool WaitForPort(int port, int seconds = 20) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      if (CanConnect(port)) return true;
      if (!Running()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  bool Running() {
    if (pid_ <= 0) return false;
    int status;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    return true;
  }

  // SIGTERM to the child, SIGKILL when it has not ended within 5 seconds.
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 500; ++i) {
      int status;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

class PeerProcess {
 public:
  // Starts argv and waits up to deadlineMs for its first line.
  explicit PeerProcess(const std::vector<std::string>& argv, int deadlineMs = 10000) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "pipe failed";
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const int rc = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (rc != 0) {
      pid_ = -1;
      close(out[0]);
      ADD_FAILURE() << "cannot start " << argv[0];
      return;
    }
    out_ = out[0];
    firstLine_ = ReadLine(deadlineMs);
    if (firstLine_.empty()) ADD_FAILURE() << "peer gave no first line";
  }
  ~PeerProcess() { Stop(); }
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  const std::string& FirstLine() const { return firstLine_; }
  long Port() const { return firstLine_.empty() ? -1 : std::stol(firstLine_); }

  // The next line of the peer's output, or "" when none came in time.
  std::string ReadLine(int deadlineMs = 10000) {
    std::string line;
    if (out_ < 0) return line;
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
      size_t nl = pending_.find('\n');
      if (nl != std::string::npos) {
        line = pending_.substr(0, nl);
        pending_.erase(0, nl + 1);
        return line;
      }
      timespec now;
      clock_gettime(CLOCK_MONOTONIC, &now);
      long left = deadlineMs - ((now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000);
      if (left <= 0) return line;
      pollfd p = {out_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char buf[1024];
      ssize_t n = read(out_, buf, sizeof buf);
      if (n <= 0) return line;
      pending_.append(buf, static_cast<size_t>(n));
    }
  }

  // Waits for the peer to end by itself (up to deadlineMs); its exit status,
  // or -1 when it had to be killed.
  int Wait(int deadlineMs = 10000) {
    if (pid_ <= 0) return status_;
    for (int waited = 0; waited < deadlineMs; waited += 10) {
      int st;
      if (waitpid(pid_, &st, WNOHANG) == pid_) {
        pid_ = -1;
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        return status_;
      }
      struct timespec t = {0, 10 * 1000 * 1000};
      nanosleep(&t, nullptr);
    }
    Stop();
    return -1;
  }

  void Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      int st;
      waitpid(pid_, &st, 0);
      pid_ = -1;
    }
    if (out_ >= 0) {
      close(out_);
      out_ = -1;
    }
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int status_ = -1;
  std::string firstLine_;
  std::string pending_;
};

}  // namespace test_support
