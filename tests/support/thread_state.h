// Helpers for tests whose threads must be inside a blocking call before the
// test goes on: the kernel's own view of the thread, not a guess by sleeping.
#pragma once

#include <stdio.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <string>

namespace test_support {

// The calling thread's kernel id.
inline pid_t CurrentTid() { return gettid(); }

// The state letter of thread tid of this process ('R', 'S', ...); 0 when unknown.
inline char ThreadState(pid_t tid) {
  char path[64];
  snprintf(path, sizeof path, "/proc/self/task/%d/stat", static_cast<int>(tid));
  FILE* f = fopen(path, "r");
  if (f == nullptr) return 0;
  char buf[512];
  const size_t n = fread(buf, 1, sizeof buf - 1, f);
  fclose(f);
  buf[n] = 0;
  const char* close = strrchr(buf, ')');
  return close != nullptr && close[1] == ' ' ? close[2] : 0;
}

// Waits until the thread that stored its id in tid (0 until then) sleeps in
// the kernel, seen twice in a row; false when that does not happen within
// about ten seconds.
inline bool WaitUntilBlocked(const std::atomic<pid_t>& tid) {
  int seen = 0;
  for (int i = 0; i < 10000; ++i) {
    const pid_t t = tid.load();
    if (t != 0 && ThreadState(t) == 'S') {
      if (++seen == 2) return true;
    } else {
      seen = 0;
    }
    usleep(1000);
  }
  return false;
}

}  // namespace test_support
