// Runs a piece of a test as the unprivileged user nobody: the suite runs as
// root, whom permissions do not stop, so permission cases are tried in a
// forked child that gives up root first.
#pragma once

#include <errno.h>
#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace test_support {

constexpr uid_t kNobody = 65534;

struct NobodyResult {
  bool ran = false;  // the child dropped root and finished normally
  std::string out;   // what work returned
};

// Forks; the child drops every group and becomes nobody, runs work and
// sends its text back through a pipe. The child uses no test assertions:
// whatever it found is in out, for the parent to check.
inline NobodyResult RunAsNobody(const std::function<std::string()>& work) {
  NobodyResult result;
  int fds[2];
  if (pipe(fds) != 0) return result;
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return result;
  }
  if (pid == 0) {
    close(fds[0]);
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0 || getuid() != kNobody) _exit(2);
    const std::string out = work();
    size_t done = 0;
    while (done < out.size()) {
      const ssize_t n = write(fds[1], out.data() + done, out.size() - done);
      if (n <= 0) _exit(3);
      done += static_cast<size_t>(n);
    }
    _exit(0);
  }
  close(fds[1]);
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) result.out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  pid_t waited;
  do {
    waited = waitpid(pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  result.ran = waited == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return result;
}

}  // namespace test_support
