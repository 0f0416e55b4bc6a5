// Runs a peer program directly (no shell) with text on its standard input and
// collects its standard output, for tests that check results against a
// reference tool such as Debian's /usr/bin/python3, pcregrep, find or curl.
//
// The child gets PR_SET_PDEATHSIG, so a test process that dies or is killed
// at its deadline takes the peer with it.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace test_support {

// The interpreter Debian's Python packages (and standard modules) belong to.
inline constexpr const char* kPython = "/usr/bin/python3";

struct ProgramResult {
  int status = -1;  // exit status, -1 when it could not start or ended by a signal
  std::string out;
};

// argv[0] is the program's path (exit status 127 when it cannot be run);
// standard error is left to the test's own. extraEnv entries ("NAME=value")
// replace or add to the test's own environment. A peer silent on its
// standard output for a minute is killed.
inline ProgramResult RunProgram(const std::vector<std::string>& argv, const std::string& input = "",
                                const std::vector<std::string>& extraEnv = {}) {
  ProgramResult result;
  // The input waits in an unlinked temporary file: nothing is left behind,
  // and a peer that reads slowly cannot block us as a pipe would.
  char inPath[] = "/tmp/cu_peer_XXXXXX";
  const int inFd = mkostemp(inPath, O_CLOEXEC);
  if (inFd < 0) return result;
  unlink(inPath);
  for (size_t done = 0; done < input.size();) {
    const ssize_t n = write(inFd, input.data() + done, input.size() - done);
    if (n <= 0) {
      close(inFd);
      return result;
    }
    done += static_cast<size_t>(n);
  }
  lseek(inFd, 0, SEEK_SET);
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const char* eq = strchr(*e, '=');
    const std::string name(*e, eq != nullptr ? static_cast<size_t>(eq - *e) : strlen(*e));
    bool replaced = false;
    for (const std::string& x : extraEnv) replaced = replaced || x.compare(0, name.size() + 1, name + "=") == 0;
    if (!replaced) env.push_back(*e);
  }
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  std::vector<char*> args, envp;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (std::string& e : env) envp.push_back(&e[0]);
  envp.push_back(nullptr);

  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    close(inFd);
    return result;
  }
  // Everything the child needs is built before the fork: after it, only
  // async-signal-safe calls.
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    dup2(inFd, 0);  // the copies lose close-on-exec, the originals go
    dup2(pipeFds[1], 1);
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  const int rc = pid > 0 ? 0 : -1;
  close(inFd);
  close(pipeFds[1]);
  if (rc == 0) {
    char buf[65536];
    for (;;) {
      pollfd pfd = {pipeFds[0], POLLIN, 0};
      const int ready = poll(&pfd, 1, 60000);
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) {  // a peer silent for a minute is stuck
        kill(pid, SIGKILL);
        break;
      }
      const ssize_t n = read(pipeFds[0], buf, sizeof buf);
      if (n > 0) result.out.append(buf, static_cast<size_t>(n));
      else if (n == 0 || errno != EINTR) break;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  close(pipeFds[0]);
  return result;
}

// The same run answering the output alone; *status receives the exit status.
inline std::string RunProgram(const std::vector<std::string>& argv, const std::string& input,
                              int* status) {
  ProgramResult r = RunProgram(argv, input);
  *status = r.status;
  return r.out;
}

// Debian's interpreter, whose packages (and standard modules) the peers use.
inline ProgramResult RunPython(const std::string& script, const std::string& input = "",
                               const std::vector<std::string>& extraEnv = {}) {
  return RunProgram({kPython, "-c", script}, input, extraEnv);
}

// The lines of a peer's output, line feeds removed.
inline std::vector<std::string> OutputLines(const std::string& out) {
  std::vector<std::string> lines;
  for (size_t pos = 0; pos < out.size();) {
    size_t nl = out.find('\n', pos);
    if (nl == std::string::npos) nl = out.size();
    lines.push_back(out.substr(pos, nl - pos));
    pos = nl + 1;
  }
  return lines;
}

}  // namespace test_support
