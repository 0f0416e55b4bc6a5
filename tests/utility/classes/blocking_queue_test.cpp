// BlockingQueue with real threads: waiting removers, the non-blocking mode,
// kill, draining, and many producers and consumers.
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "thread_state.h"
#include "util.h"

namespace {

using test_support::CurrentTid;
using test_support::WaitUntilBlocked;

// These tests pin down what BlockingQueue hands back and when a remove waits. Threads blocked in
// remove are woken by an add, by the switch to non-blocking mode or by kill, and the last two give
// them null. A test that needs a waiter has the thread publish its id, waits until that thread is
// blocked, and only then acts. Only the addresses of these ints matter; their values are not read.
int a, b, c;

TEST(BlockingQueue, GivesItemsOldestFirst) {
  BlockingQueue q;
  q.add(&a);
  q.add(&b);
  q.add(&c);
  EXPECT_EQ(q.remove(), &a);
  EXPECT_EQ(q.remove(), &b);
  EXPECT_EQ(q.remove(), &c);
  // The expected results match the mode in force before each call: true when leaving blocking
  // mode, false when returning to it.
  EXPECT_TRUE(q.setBlocking(false));
  EXPECT_EQ(q.remove(), nullptr);
  EXPECT_FALSE(q.setBlocking(true));
}

TEST(BlockingQueue, RemoveWaitsForTheNextAdd) {
  BlockingQueue q;
  std::atomic<pid_t> tid{0};
  void* got = nullptr;
  std::thread remover([&] {
    tid = CurrentTid();
    got = q.remove();
  });
  ASSERT_TRUE(WaitUntilBlocked(tid));
  q.add(&b);
  remover.join();
  EXPECT_EQ(got, &b);
}

TEST(BlockingQueue, SettingNonBlockingReleasesAWaiterWithNull) {
  BlockingQueue q;
  std::atomic<pid_t> tid{0};
  // Starts non-null, so the null checked at the end can only have come from remove.
  void* got = &a;
  std::thread remover([&] {
    tid = CurrentTid();
    got = q.remove();
  });
  ASSERT_TRUE(WaitUntilBlocked(tid));
  EXPECT_TRUE(q.setBlocking(false));
  remover.join();
  EXPECT_EQ(got, nullptr);
}

TEST(BlockingQueue, KillReleasesEveryWaiterAndStaysDead) {
  BlockingQueue q;
  std::atomic<pid_t> tid1{0}, tid2{0};
  void* got1 = &a;
  void* got2 = &a;
  std::thread r1([&] {
    tid1 = CurrentTid();
    got1 = q.remove();
  });
  std::thread r2([&] {
    tid2 = CurrentTid();
    got2 = q.remove();
  });
  ASSERT_TRUE(WaitUntilBlocked(tid1));
  ASSERT_TRUE(WaitUntilBlocked(tid2));
  EXPECT_EQ(q.kill(), 0);
  r1.join();
  r2.join();
  EXPECT_EQ(got1, nullptr);
  EXPECT_EQ(got2, nullptr);
  // An add after kill is dropped: remove returns null at once and getElements finds nothing.
  q.add(&c);
  EXPECT_EQ(q.remove(), nullptr);
  std::vector<void*> v;
  q.getElements(v);
  EXPECT_TRUE(v.empty());
}

TEST(BlockingQueue, GetElementsAppendsAndEmpties) {
  BlockingQueue q;
  q.add(&a);
  q.add(&b);
  // The vector already holds &c, which has to stay in front of the appended items.
  std::vector<void*> v{&c};
  EXPECT_EQ(q.getElements(v), 0);
  EXPECT_EQ(v, (std::vector<void*>{&c, &a, &b}));
  q.setBlocking(false);
  EXPECT_EQ(q.remove(), nullptr);
}

TEST(BlockingQueue, ManyProducersAndConsumersDeliverEachItemOnce) {
  constexpr int kThreads = 4;
  constexpr int kPerProducer = 20000;
  BlockingQueue q;
  std::vector<int> items(kThreads * kPerProducer);
  std::vector<std::atomic<int>> seen(items.size());
  int stop = 0;

  std::vector<std::thread> consumers;
  for (int t = 0; t < kThreads; ++t) {
    consumers.emplace_back([&] {
      for (;;) {
        void* p = q.remove();
        // Must come before the subtraction below, since stop lies outside the items array.
        if (p == &stop) return;
        ASSERT_NE(p, nullptr);
        seen[static_cast<int*>(p) - items.data()].fetch_add(1);
      }
    });
  }
  std::vector<std::thread> producers;
  for (int t = 0; t < kThreads; ++t) {
    producers.emplace_back([&, t] {
      // Each producer owns its own range; with t = 1 it queues items 20000 to 39999.
      for (int i = 0; i < kPerProducer; ++i) q.add(&items[t * kPerProducer + i]);
    });
  }
  for (auto& p : producers) p.join();
  // One stop mark per consumer, queued behind every item.
  for (int t = 0; t < kThreads; ++t) q.add(&stop);
  for (auto& cthread : consumers) cthread.join();
  // A count of 0 would mean a lost item, 2 one delivered twice.
  for (size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i].load(), 1) << "item " << i;
}

}  // namespace
