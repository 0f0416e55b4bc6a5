// Runs a function on a thread with a small stack, as a host may call us: a
// walk that needs more than it should crashes the test instead of passing.
#pragma once

#include <pthread.h>

#include <functional>

#include <gtest/gtest.h>

namespace test_support {

// The smallest stack a host thread may give us.
inline constexpr size_t kHostStack = 512 * 1024;

inline void RunOnSmallStack(const std::function<void()>& body, size_t stack = kHostStack) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, stack), 0);
  pthread_t thread;
  auto run = [](void* p) -> void* {
    (*static_cast<const std::function<void()>*>(p))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&body)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

}  // namespace test_support
