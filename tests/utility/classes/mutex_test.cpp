// Util::Mutex and its scoped acquirer, with real threads. Order is proven by
// what the other thread sees when it gets in, never by timing.
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "thread_state.h"
#include "util.h"

namespace {

using test_support::CurrentTid;
using test_support::WaitUntilBlocked;

TEST(Mutex, OwnerReentersAndReleasesOncePerAcquire) {
  Util::Mutex m;
  EXPECT_EQ(m.acquire(), 0);
  EXPECT_EQ(m.acquire(), 0);
  EXPECT_EQ(m.release(), 0);
  EXPECT_EQ(m.release(), 0);
  // Free again: another thread gets it at once.
  std::thread([&] {
    Util::Mutex::Acquire a(m);
  }).join();
}

TEST(Mutex, CopiedAcquireIsASecondHoldReleasedByItsOwnDestruction) {
  Util::Mutex m;
  std::atomic<int> stage{0};
  std::atomic<pid_t> tid{0};
  std::thread other;
  {
    Util::Mutex::Acquire first(m);
    {
      Util::Mutex::Acquire second(first);  // must not block
      other = std::thread([&] {
        tid = CurrentTid();
        Util::Mutex::Acquire a(m);
        EXPECT_EQ(stage.load(), 2);
      });
      ASSERT_TRUE(WaitUntilBlocked(tid));
      stage = 1;
    }
    // One hold is left: the other thread is still waiting.
    ASSERT_TRUE(WaitUntilBlocked(tid));
    stage = 2;
  }
  other.join();
}

TEST(Mutex, CannotBeCopied) {
  static_assert(!std::is_copy_constructible<Util::Mutex>::value, "");
  static_assert(!std::is_copy_assignable<Util::Mutex>::value, "");
  static_assert(std::is_copy_constructible<Util::Mutex::Acquire>::value, "");
  static_assert(!std::is_copy_assignable<Util::Mutex::Acquire>::value, "");
  static_assert(!std::is_copy_constructible<Util::ReaderWriterLock>::value, "");
  static_assert(!std::is_copy_assignable<Util::ReaderWriterLock>::value, "");
  static_assert(!std::is_copy_constructible<BlockingQueue>::value, "");
  static_assert(!std::is_copy_assignable<BlockingQueue>::value, "");
}

}  // namespace
