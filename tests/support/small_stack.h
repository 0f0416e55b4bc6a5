// Runs a piece of a test on a thread with a stack of a chosen size, as a host
// that calls the library from a small worker thread does. A stack overflow
// there ends the test process with SIGSEGV, which CTest reports as a failure.
#pragma once

#include <pthread.h>
#include <stddef.h>

#include <functional>

namespace test_support {

// A host's worker thread: 512 KiB.
inline constexpr size_t kSmallStack = 512u << 10;

// Runs f on a new thread whose stack is stackBytes long and waits for it;
// false when the thread could not be started.
inline bool RunOnStack(size_t stackBytes, const std::function<void()>& f) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  bool started = pthread_attr_setstacksize(&attr, stackBytes) == 0;
  pthread_t thread;
  auto body = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  started = started && pthread_create(&thread, &attr, body, const_cast<std::function<void()>*>(&f)) == 0;
  pthread_attr_destroy(&attr);
  if (started) pthread_join(thread, nullptr);
  return started;
}

}  // namespace test_support
