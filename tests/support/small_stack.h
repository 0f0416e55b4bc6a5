// Runs a piece of a test on a thread with a small stack, as a host may give
// us: code that recurses once per level of its input overflows it and the
// test process dies instead of passing.
#pragma once

#include <pthread.h>

#include <functional>

#include <gtest/gtest.h>

namespace test_support {

// The stack a host may give a calling thread.
constexpr size_t kSmallStackBytes = 512 * 1024;

// Runs fn on a new thread with stackBytes of stack and waits for it; false
// when the thread cannot be made.
inline bool RunOnSmallStack(const std::function<void()>& fn, size_t stackBytes = kSmallStackBytes) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  bool ok = pthread_attr_setstacksize(&attr, stackBytes) == 0;
  pthread_t thread;
  auto body = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  ok = ok && pthread_create(&thread, &attr, body, const_cast<std::function<void()>*>(&fn)) == 0;
  pthread_attr_destroy(&attr);
  if (ok) pthread_join(thread, nullptr);
  return ok;
}

}  // namespace test_support
