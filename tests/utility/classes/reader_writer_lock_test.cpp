// Util::ReaderWriterLock with real threads: readers share, a writer is alone,
// and readers that come after a waiting writer wait for it.
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "thread_state.h"
#include "util.h"

namespace {

using test_support::CurrentTid;
using test_support::WaitUntilBlocked;

// Exercises Util::ReaderWriterLock from several threads: readers overlap, a queued writer goes
// ahead of a later reader, and a mixed load checks exclusion. Both kinds of hold end with the same
// Release call. Where order matters, a test waits until a thread is really blocked before it takes
// the next step.
TEST(ReaderWriterLock, ReadersHoldTogether) {
  Util::ReaderWriterLock lock;
  EXPECT_EQ(lock.AcquireRead(), 0);
  // A second reader gets in while the first still holds.
  std::thread([&] {
    EXPECT_EQ(lock.AcquireRead(), 0);
    EXPECT_EQ(lock.Release(), 0);
  }).join();
  EXPECT_EQ(lock.Release(), 0);
}

TEST(ReaderWriterLock, ReaderAfterAWaitingWriterWaitsForIt) {
  Util::ReaderWriterLock lock;
  // A separate mutex guards the list, so the record does not depend on the lock being tested.
  std::mutex orderGuard;
  std::vector<std::string> order;
  auto note = [&](const char* what) {
    std::lock_guard<std::mutex> g(orderGuard);
    order.push_back(what);
  };

  ASSERT_EQ(lock.AcquireRead(), 0);
  std::atomic<pid_t> writerTid{0}, readerTid{0};
  std::thread writer([&] {
    writerTid = CurrentTid();
    EXPECT_EQ(lock.AcquireWrite(), 0);
    note("writer in");
    EXPECT_EQ(lock.Release(), 0);
  });
  // The writer must be waiting before the reader starts, or the reader could simply join the first
  // one.
  ASSERT_TRUE(WaitUntilBlocked(writerTid));
  std::thread reader([&] {
    readerTid = CurrentTid();
    EXPECT_EQ(lock.AcquireRead(), 0);
    note("second reader in");
    EXPECT_EQ(lock.Release(), 0);
  });
  ASSERT_TRUE(WaitUntilBlocked(readerTid));
  // Noted before the release; afterwards the writer could get its own note in first.
  note("first reader out");
  EXPECT_EQ(lock.Release(), 0);
  writer.join();
  reader.join();
  EXPECT_EQ(order, (std::vector<std::string>{"first reader out", "writer in", "second reader in"}));
}

TEST(ReaderWriterLock, WritersExcludeEachOtherAndReaders) {
  Util::ReaderWriterLock lock;
  long shared = 0;
  std::atomic<int> writers{0}, readers{0};
  std::atomic<bool> overlap{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        // Threads 0, 2 and 4 write; 1, 3 and 5 read.
        if (t % 2 == 0) {
          lock.AcquireWrite();
          // fetch_add returns the value before the addition, so anything but 0 means another
          // writer is inside.
          if (writers.fetch_add(1) != 0 || readers.load() != 0) overlap = true;
          // Deliberately a plain long: if two writers overlapped, lost increments could leave the
          // total below 6000.
          ++shared;
          writers.fetch_sub(1);
          lock.Release();
        } else {
          lock.AcquireRead();
          readers.fetch_add(1);
          if (writers.load() != 0) overlap = true;
          readers.fetch_sub(1);
          lock.Release();
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_FALSE(overlap.load());
  EXPECT_EQ(shared, 3 * 2000);
}

}  // namespace
