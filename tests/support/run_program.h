// Runs a reference program directly (no shell) and captures what it prints,
// for tests that compare the library with a tool of the system.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace test_support {

// The standard output of argv[0] run with argv (searched on PATH); *status
// gets its exit status (-1 when it could not be started or did not exit).
inline std::string RunProgram(const std::vector<std::string>& argv, int* status = nullptr) {
  if (status != nullptr) *status = -1;
  int fds[2];
  if (pipe(fds) != 0) return std::string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  std::string out;
  if (rc == 0) {
    char buf[65536];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  }
  close(fds[0]);
  if (rc != 0) return out;
  int ws = 0;
  if (waitpid(pid, &ws, 0) == pid && WIFEXITED(ws) && status != nullptr) *status = WEXITSTATUS(ws);
  return out;
}

// Splits text into its lines (without the line feeds); no empty last line.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

}  // namespace test_support
