// Runs a program directly (no shell) and collects its standard output: the
// oracle tools of the tests (find, dirname, mkdir, python3 scripts).
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace test_support {

struct ToolResult {
  int status = -1;  // exit status, -1 when it did not exit normally
  std::string out;
};

// argv[0] is looked up on PATH unless it holds a '/'. Standard error is left
// to the test's own. stdinText, when given, is written to its standard input.
inline ToolResult RunTool(const std::vector<std::string>& argv, const std::string* stdinText = nullptr) {
  ToolResult result;
  int outPipe[2], inPipe[2] = {-1, -1};
  if (pipe2(outPipe, O_CLOEXEC) != 0) return result;
  if (stdinText != nullptr && pipe2(inPipe, O_CLOEXEC) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  if (stdinText != nullptr) posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(outPipe[1]);
  if (stdinText != nullptr) {
    close(inPipe[0]);
    if (rc == 0) {
      size_t done = 0;
      while (done < stdinText->size()) {
        ssize_t w = write(inPipe[1], stdinText->data() + done, stdinText->size() - done);
        if (w <= 0) break;
        done += static_cast<size_t>(w);
      }
    }
    close(inPipe[1]);
  }
  if (rc != 0) {
    close(outPipe[0]);
    return result;
  }
  char buf[4096];
  ssize_t n;
  while ((n = read(outPipe[0], buf, sizeof buf)) > 0) result.out.append(buf, static_cast<size_t>(n));
  close(outPipe[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// The lines of a text, without their line ends.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size();
    lines.push_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  return lines;
}

}  // namespace test_support
