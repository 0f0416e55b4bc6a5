// Events, waits, recursive mutexes, critical sections and interlocked
// counters, exercised by real threads. No assertion depends on how long
// anything took: order is proven with counters read by the woken threads.

#include <errno.h>
#include <pthread.h>
#include <string.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "cu_threads.h"

namespace {

// Owns one event for the length of a test. The thread functions take the address of the handle, so
// tests pass &e.h. Creation is checked with EXPECT because ASSERT needs a return statement, which
// gtest does not support in a constructor.
struct EventGuard {
  ThreadHandle h = nullptr;
  EventGuard(long manual, long initial) { EXPECT_EQ(ThreadCreateEvent(&h, manual, initial), 0); }
  ~EventGuard() {
    if (h) ThreadCloseEvent(&h);
  }
};

TEST(ThreadEvent, AutoResetStartingSetPassesOneWaitThenBlocks) {
  EventGuard e(0, 1);
  EXPECT_EQ(ThreadWaitEventForever(&e.h), 0);
  // Cleared by that wait: a timed wait now runs out.
  testing::internal::CaptureStderr();
  // A wait that runs out prints to stderr. The capture around it keeps that expected text out of
  // the test log.
  EXPECT_EQ(ThreadWaitEvent(&e.h, 20), ETIMEDOUT);
  testing::internal::GetCapturedStderr();

  std::atomic<int> stage{0};
  std::thread waiter([&] {
    EXPECT_EQ(ThreadWaitEventForever(&e.h), 0);
    EXPECT_EQ(stage.load(), 1);  // only the set below can release it
  });
  ThreadSleepMillis(30);
  // Stored before the set, so a waiter that was released by the set must read 1. One that slipped
  // through on a leftover signal would normally read 0.
  stage = 1;
  EXPECT_EQ(ThreadSetEvent(&e.h), 0);
  waiter.join();
}

// With an auto-reset event a single set would let just one of the four threads through, and the
// joins below would hang.
TEST(ThreadEvent, ManualResetReleasesEveryWaiterUntilReset) {
  EventGuard e(1, 0);
  std::atomic<int> released{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 4; ++i)
    waiters.emplace_back([&] {
      EXPECT_EQ(ThreadWaitEventForever(&e.h), 0);
      ++released;
    });
  // Lets the threads reach their wait. One that arrives late passes as well, since the event stays
  // set until the reset below.
  ThreadSleepMillis(20);
  EXPECT_EQ(ThreadSetEvent(&e.h), 0);
  for (auto& t : waiters) t.join();
  EXPECT_EQ(released.load(), 4);
  // Still set for later waits.
  EXPECT_EQ(ThreadWaitEvent(&e.h, 0), 0);
  EXPECT_EQ(ThreadWaitEventForever(&e.h), 0);
  EXPECT_EQ(ThreadResetEvent(&e.h), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(ThreadWaitEvent(&e.h, 10), ETIMEDOUT);
  testing::internal::GetCapturedStderr();
}

TEST(ThreadEvent, TimedWaitTimesOutAndPrintsTheStatusText) {
  EventGuard e(0, 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(ThreadWaitEvent(&e.h, 250), ETIMEDOUT);
  std::string err = testing::internal::GetCapturedStderr();
  // Searches for the two parts instead of comparing the whole output, so the text between and
  // around them is left open.
  EXPECT_NE(err.find("Condition_timedwait in WaitForSingleObject bad status\n: "), std::string::npos) << err;
  EXPECT_NE(err.find(strerror(ETIMEDOUT)), std::string::npos) << err;
}

// A wait of -5 still looks at the state first: a clear event times out and a set one is taken, the
// same as with 0.
TEST(ThreadEvent, NegativeTimeOutCountsAsZero) {
  EventGuard clear(0, 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(ThreadWaitEvent(&clear.h, -5), ETIMEDOUT);
  testing::internal::GetCapturedStderr();
  EventGuard set(0, 1);
  EXPECT_EQ(ThreadWaitEvent(&set.h, -5), 0);
}

TEST(ThreadEvent, TimedWaitSetInTimeReturnsZeroAndClearsAutoReset) {
  EventGuard e(0, 0);
  std::thread setter([&] {
    ThreadSleepMillis(100);
    ThreadSetEvent(&e.h);
  });
  // The minute is only an upper bound. The wait ends when the setter fires after about 100 ms, and
  // the result 0 tells this apart from a time-out.
  EXPECT_EQ(ThreadWaitEvent(&e.h, 60000), 0);
  setter.join();
  testing::internal::CaptureStderr();
  // With no time to wait, this passes only if the event is still set, so ETIMEDOUT proves that the
  // successful timed wait consumed the signal.
  EXPECT_EQ(ThreadWaitEvent(&e.h, 0), ETIMEDOUT);
  testing::internal::GetCapturedStderr();
}

TEST(ThreadEvent, AlreadySetIsTakenAtOnce) {
  EventGuard e(1, 1);
  EXPECT_EQ(ThreadWaitEvent(&e.h, 0), 0);
  EXPECT_EQ(ThreadWaitEvent(&e.h, 1000), 0);
}

// Close takes the address of the handle so that it can null it, which is what lets a caller test
// the handle afterwards.
TEST(ThreadEvent, CloseClearsTheHandle) {
  ThreadHandle h = nullptr;
  ASSERT_EQ(ThreadCreateEvent(&h, 0, 0), 0);
  EXPECT_NE(h, nullptr);
  ThreadCloseEvent(&h);
  EXPECT_EQ(h, nullptr);
}

// One row of the table: which of slots 1 and 2 are set beforehand and which slot must win. Slot 0
// is never set here, because it is the one the call falls back to waiting on, as the blocking
// tests below show.
struct WaitAnyCase {
  const char* name;
  long manual;
  bool set1, set2;
  int expectSlot;  // index whose address comes back
};

class ThreadWaitAny : public testing::TestWithParam<WaitAnyCase> {};

TEST_P(ThreadWaitAny, ReturnsTheHighestSetSlot) {
  const WaitAnyCase& c = GetParam();
  ThreadHandle ev[3] = {nullptr, nullptr, nullptr};
  for (auto& h : ev) ASSERT_EQ(ThreadCreateEvent(&h, c.manual, 0), 0);
  if (c.set1) ThreadSetEvent(&ev[1]);
  if (c.set2) ThreadSetEvent(&ev[2]);
  // The result is the address of the array element, not the handle stored in it, so the caller can
  // work out the index.
  EXPECT_EQ(ThreadWaitAnyEventForever(3, ev), static_cast<void*>(&ev[c.expectSlot]));
  // An auto-reset event is cleared by the wait that found it; a manual one stays set.
  testing::internal::CaptureStderr();
  // Probes the winning slot without waiting. For "auto_last" the signal is used up and this times
  // out; for "manual_last" it passes again.
  int after = ThreadWaitEvent(&ev[c.expectSlot], 0);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(after, c.manual ? 0 : ETIMEDOUT);
  for (auto& h : ev) ThreadCloseEvent(&h);
}

// The last argument turns each row's name into the test name. gtest accepts only letters, digits
// and underscores there, and the names must be unique.
INSTANTIATE_TEST_SUITE_P(Cases, ThreadWaitAny,
                         testing::Values(WaitAnyCase{"auto_last", 0, false, true, 2},
                                         WaitAnyCase{"auto_middle", 0, true, false, 1},
                                         WaitAnyCase{"auto_both", 0, true, true, 2},
                                         WaitAnyCase{"manual_last", 1, false, true, 2},
                                         WaitAnyCase{"manual_middle", 1, true, false, 1}),
                         [](const testing::TestParamInfo<WaitAnyCase>& i) { return std::string(i.param.name); });

// When slots 1 and up are all clear, the call blocks on slot 0 alone and reports it as null, not
// as &ev[0]. A set on another slot during that wait is not covered here.
TEST(ThreadWaitAnyBlocking, NoneSetWaitsForTheFirstAndReturnsNull) {
  ThreadHandle ev[3] = {nullptr, nullptr, nullptr};
  for (auto& h : ev) ASSERT_EQ(ThreadCreateEvent(&h, 0, 0), 0);
  std::atomic<int> stage{0};
  std::thread setter([&] {
    ThreadSleepMillis(30);
    stage = 1;
    ThreadSetEvent(&ev[0]);
  });
  EXPECT_EQ(ThreadWaitAnyEventForever(3, ev), nullptr);
  // The setter stores 1 before it sets the event, so reading 1 proves that the call blocked until
  // then.
  EXPECT_EQ(stage.load(), 1);
  setter.join();
  for (auto& h : ev) ThreadCloseEvent(&h);
}

// With one event there is no higher slot to look at, so even an event that is already set comes
// back as null.
TEST(ThreadWaitAnyBlocking, CountOneWaitsForTheOnlyEvent) {
  ThreadHandle ev[1] = {nullptr};
  ASSERT_EQ(ThreadCreateEvent(&ev[0], 0, 1), 0);
  EXPECT_EQ(ThreadWaitAnyEventForever(1, ev), nullptr);
  ThreadCloseEvent(&ev[0]);
}

// The other thread reads `released` when it finally gets the mutex; each
// increment happens before the matching release, so it must see all of them.
void expectExclusiveUntilLastRelease(ThreadHandle* h, int holds) {
  std::atomic<int> released{0};
  // The calling thread must already own the mutex exactly `holds` times. -1 cannot be mistaken for
  // a number of releases.
  std::atomic<int> seen{-1};
  std::thread other([&] {
    EXPECT_EQ(ThreadWaitMutexForever(h), 0);
    seen = released.load();
    EXPECT_EQ(ThreadReleaseMutex(h), 0);
  });
  ThreadSleepMillis(20);
  for (int i = 0; i < holds; ++i) {
    ++released;
    EXPECT_EQ(ThreadReleaseMutex(h), 0);
    // The pause gives the other thread a chance to get in too early. With three holds, a mutex
    // freed by the first release would let it record 1 or 2 instead of 3. None is needed after the
    // last release, since the join waits.
    if (i + 1 < holds) ThreadSleepMillis(10);
  }
  other.join();
  EXPECT_EQ(seen.load(), holds);
}

TEST(ThreadMutex, ThreeAcquiresNeedThreeReleases) {
  ThreadHandle h = nullptr;
  ASSERT_EQ(ThreadCreateMutex(&h, 0), 0);
  EXPECT_EQ(ThreadWaitMutexForever(&h), 0);
  // The timed form counts towards the same ownership as the two untimed ones, hence three
  // releases.
  EXPECT_EQ(ThreadWaitMutex(&h), 0);
  EXPECT_EQ(ThreadWaitMutexForever(&h), 0);
  expectExclusiveUntilLastRelease(&h, 3);
  ThreadCloseMutex(&h);
  EXPECT_EQ(h, nullptr);
}

TEST(ThreadMutex, InitiallyOwnedIsHeldOnceByTheCreator) {
  ThreadHandle h = nullptr;
  // The second argument 1 makes the creating thread the owner, so one release is due without any
  // wait before it.
  ASSERT_EQ(ThreadCreateMutex(&h, 1), 0);
  expectExclusiveUntilLastRelease(&h, 1);
  ThreadCloseMutex(&h);
}

TEST(ThreadMutex, CriticalSectionGuardsACounter) {
  ThreadHandle h = nullptr;
  ASSERT_EQ(ThreadCreateCriticalSection(&h), 0);
  // Deliberately neither atomic nor otherwise protected: 4 threads times 5000 rounds give 20000
  // only if the section keeps the others out.
  long total = 0;
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t)
    workers.emplace_back([&] {
      for (int i = 0; i < 5000; ++i) {
        ThreadEnterCriticalSection(&h);
        ThreadEnterCriticalSection(&h);  // re-entry by the owner
        ++total;
        ThreadLeaveCriticalSection(&h);
        // Each entry needs its own leave. With one too few the thread would still own the section
        // and the others would block forever.
        ThreadLeaveCriticalSection(&h);
      }
    });
  for (auto& w : workers) w.join();
  EXPECT_EQ(total, 20000);
  ThreadCloseCriticalSection(&h);
  EXPECT_EQ(h, nullptr);
}

// The value runs 5, 8, 9, 0, -1, 42. Add returns the 5 it found and exchange the 9, while
// increment and decrement return what they produced (9 and -1).
TEST(ThreadInterlocked, ResultsAreOldForAddAndExchangeNewForIncDec) {
  ThreadHandle h = nullptr;
  ThreadInterlockedInit(&h, 5);
  EXPECT_EQ(ThreadInterlockedAdd(&h, 3), 5);
  EXPECT_EQ(ThreadInterlockedGet(&h), 8);
  EXPECT_EQ(ThreadInterlockedIncrement(&h), 9);
  EXPECT_EQ(ThreadInterlockedExchange(&h, 0), 9);
  EXPECT_EQ(ThreadInterlockedDecrement(&h), -1);
  ThreadInterlockedSet(&h, 42);
  EXPECT_EQ(ThreadInterlockedGet(&h), 42);
  ThreadInterlockedClose(&h);
  EXPECT_EQ(h, nullptr);
}

TEST(ThreadInterlocked, WrapsInThirtyTwoBits) {
  ThreadHandle h = nullptr;
  ThreadInterlockedInit(&h, 0x7fffffffL);
  // One past the largest signed 32-bit value has to come out as the smallest, -2147483648, even
  // where long has 64 bits. The decrement then goes back across the same edge.
  EXPECT_EQ(ThreadInterlockedIncrement(&h), -2147483647L - 1);
  EXPECT_EQ(ThreadInterlockedDecrement(&h), 0x7fffffffL);
  ThreadInterlockedClose(&h);
}

TEST(ThreadInterlocked, ConcurrentIncrementsAreNotLost) {
  ThreadHandle h = nullptr;
  ThreadInterlockedInit(&h, 0);
  std::vector<std::thread> workers;
  for (int t = 0; t < 8; ++t)
    workers.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) ThreadInterlockedIncrement(&h);
    });
  for (auto& w : workers) w.join();
  // 8 threads times 10000. Two increments that read the same old value would lose a count and
  // leave the sum short.
  EXPECT_EQ(ThreadInterlockedGet(&h), 80000);
  ThreadInterlockedClose(&h);
}

// Returns its own argument, so the test can check both that the pointer reaches the thread and
// that the thread's result reaches the join.
void* recordId(void* out) {
  *static_cast<unsigned long*>(out) = ThreadGetId();
  return out;
}

TEST(ThreadBasics, StartSleepAndIdentity) {
  pthread_t t;
  unsigned long id = 0;
  ASSERT_EQ(ThreadStart(&t, recordId, &id), 0);
  void* result = nullptr;
  // Must come before id is read: the join makes the thread's write visible and ensures that it has
  // happened.
  pthread_join(t, &result);
  EXPECT_EQ(result, &id);
  EXPECT_EQ(id, static_cast<unsigned long>(t));
  EXPECT_EQ(ThreadGetId(), static_cast<unsigned long>(pthread_self()));
  EXPECT_EQ(ThreadSleepMillis(5), 0);
  EXPECT_EQ(ThreadSleep(0), 0u);
  EXPECT_GE(CuGetNumActiveCpus(), 1ul);
}

}  // namespace
