// A peer program for socket tests (a Python server or client), started
// directly (no shell), stopped by its own process id. The peer prints its
// port (or any first answer) as the first line of its standard output.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

namespace test_support {

// Debian's Python packages belong to this interpreter.
constexpr const char* kPython = "/usr/bin/python3";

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
