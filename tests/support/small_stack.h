// Runs a piece of a test on a thread with a stack of a chosen size, as a host
// that calls the library from a small worker thread does. A stack overflow
// there ends the test process with SIGSEGV, which CTest reports as a failure.
#pragma once

#include <pthread.h>
#include <stddef.h>

#include <functional>

#include <gtest/gtest.h>

namespace test_support {

// A host's worker thread: 512 KiB.
inline constexpr size_t kSmallStack = 512u << 10;
inline constexpr size_t kHostStack = kSmallStack;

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

// The same as a test step: a thread that cannot be started fails the test.
inline void RunOnSmallStack(const std::function<void()>& body, size_t stack = kHostStack) {
  ASSERT_TRUE(RunOnStack(stack, body));
}

}  // namespace test_support
