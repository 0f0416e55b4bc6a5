// The failure paths of the lock classes and the queue. This executable is
// linked with the thread functions wrapped (ld --wrap), so a test can make
// the Nth call of one of them fail and count creations against closes.
#include <errno.h>

#include <atomic>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "util.h"

namespace {

// Which call of each wrapped function fails (0: none), and how many succeeded.
struct Fault {
  int failAt = 0;
  int calls = 0;
  bool next() { return ++calls == failAt; }
};

Fault createMutex, createEvent, resetEvent, waitMutex, waitEvent;
std::atomic<int> liveObjects{0};

void resetFaults() {
  for (Fault* f : {&createMutex, &createEvent, &resetEvent, &waitMutex, &waitEvent}) *f = Fault();
}

}  // namespace

extern "C" {
int __real_ThreadCreateMutex(ThreadHandle* h, long initiallyOwned);
int __real_ThreadCreateEvent(ThreadHandle* h, long manualReset, long initialState);
int __real_ThreadResetEvent(ThreadHandle* h);
int __real_ThreadWaitMutexForever(ThreadHandle* h);
int __real_ThreadWaitEventForever(ThreadHandle* h);
void __real_ThreadCloseMutex(ThreadHandle* h);
void __real_ThreadCloseEvent(ThreadHandle* h);

// A failing create still stores its block, as the real one does when an
// initialisation step fails; the caller has to close it.
int __wrap_ThreadCreateMutex(ThreadHandle* h, long initiallyOwned) {
  const int status = __real_ThreadCreateMutex(h, initiallyOwned);
  ++liveObjects;
  return createMutex.next() ? EAGAIN : status;
}
int __wrap_ThreadCreateEvent(ThreadHandle* h, long manualReset, long initialState) {
  const int status = __real_ThreadCreateEvent(h, manualReset, initialState);
  ++liveObjects;
  return createEvent.next() ? EAGAIN : status;
}
int __wrap_ThreadResetEvent(ThreadHandle* h) {
  if (resetEvent.next()) return EINVAL;
  return __real_ThreadResetEvent(h);
}
int __wrap_ThreadWaitMutexForever(ThreadHandle* h) {
  if (waitMutex.next()) return EINVAL;
  return __real_ThreadWaitMutexForever(h);
}
int __wrap_ThreadWaitEventForever(ThreadHandle* h) {
  if (waitEvent.next()) return EINVAL;
  return __real_ThreadWaitEventForever(h);
}
void __wrap_ThreadCloseMutex(ThreadHandle* h) {
  --liveObjects;
  __real_ThreadCloseMutex(h);
}
void __wrap_ThreadCloseEvent(ThreadHandle* h) {
  --liveObjects;
  __real_ThreadCloseEvent(h);
}
}  // extern "C"

namespace {

class LockFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    resetFaults();
    liveObjects = 0;
  }
  // Nothing created by a test outlives it.
  void TearDown() override { EXPECT_EQ(liveObjects.load(), 0); }
};

template <class Ex, class F>
std::wstring messageOf(F f) {
  try {
    f();
  } catch (const Ex& e) {
    return e.what();
  }
  return L"(nothing thrown)";
}

TEST_F(LockFaults, MutexCreateAndAcquireFailuresThrowMutexException) {
  createMutex.failAt = 1;
  EXPECT_EQ(messageOf<Util::MutexException>([] { Util::Mutex m; }), L"Failed to create mutex");

  Util::Mutex m;
  waitMutex.failAt = 1;
  EXPECT_EQ(messageOf<Util::MutexException>([&] { m.acquire(); }), L"Failed to acquire mutex\n");
  waitMutex = Fault();
  waitMutex.failAt = 1;
  EXPECT_EQ(messageOf<Util::MutexException>([&] { Util::Mutex::Acquire a(m); }),
            L"Failed to acquire mutex\n");
  // Nothing is held after the failures: another thread gets in.
  std::thread([&] { Util::Mutex::Acquire a(m); }).join();
}

struct CreateCase {
  const char* name;
  Fault* fault;
  int failAt;
  const wchar_t* message;
};

TEST_F(LockFaults, ReaderWriterLockConstructorClosesWhatItMade) {
  const CreateCase cases[] = {
      {"gate", &createMutex, 1, L"ReaderWriterLock could not create mutex"},
      {"event", &createEvent, 1, L"ReaderWriterLock could not create event"},
      {"reader lock", &createMutex, 2, L"ReaderWriterLock could not create mutex"},
  };
  for (const CreateCase& c : cases) {
    SCOPED_TRACE(c.name);
    resetFaults();
    c.fault->failAt = c.failAt;
    EXPECT_EQ(messageOf<Util::BaseException>([] { Util::ReaderWriterLock l; }), c.message);
    EXPECT_EQ(liveObjects.load(), 0);
  }
}

TEST_F(LockFaults, QueueWithoutItsThreadObjectsThrows) {
  const CreateCase cases[] = {
      {"event", &createEvent, 1, L"BlockingQueue could not create event"},
      {"mutex", &createMutex, 1, L"BlockingQueue could not create mutex"},
  };
  for (const CreateCase& c : cases) {
    SCOPED_TRACE(c.name);
    resetFaults();
    c.fault->failAt = c.failAt;
    EXPECT_EQ(messageOf<Util::BaseException>([] { BlockingQueue q; }), c.message);
    EXPECT_EQ(liveObjects.load(), 0);
  }
}

TEST_F(LockFaults, FailedReadAcquireLeavesNoReaderBehind) {
  Util::ReaderWriterLock lock;
  resetEvent.failAt = 1;
  EXPECT_EQ(messageOf<Util::BaseException>([&] { lock.AcquireRead(); }),
            L"ReaderWriterLock could not reset writer event");
  // The count was undone: the next reader is the first one again and resets
  // the event itself.
  const int resetsBefore = resetEvent.calls;
  EXPECT_EQ(lock.AcquireRead(), 0);
  EXPECT_EQ(resetEvent.calls, resetsBefore + 1);
  EXPECT_EQ(lock.Release(), 0);
  // No reader left: a writer gets in from another thread (gate released too).
  std::thread([&] {
    EXPECT_EQ(lock.AcquireWrite(), 0);
    EXPECT_EQ(lock.Release(), 0);
  }).join();
}

TEST_F(LockFaults, ReadAndWriteFailuresGiveBackWhatTheyTook) {
  Util::ReaderWriterLock lock;
  waitMutex.failAt = 1;
  EXPECT_EQ(messageOf<Util::BaseException>([&] { lock.AcquireRead(); }),
            L"ReaderWriterLock could not acquire gate lock");
  waitMutex = Fault();
  waitMutex.failAt = 2;
  EXPECT_EQ(messageOf<Util::BaseException>([&] { lock.AcquireRead(); }),
            L"ReaderWriterLock could not acquire reader lock");
  waitMutex = Fault();
  waitEvent.failAt = 1;
  EXPECT_EQ(messageOf<Util::BaseException>([&] { lock.AcquireWrite(); }),
            L"ReaderWriterLock could not acquire writer lock");
  // The gate is free for another thread, and no reader is counted.
  std::thread([&] {
    EXPECT_EQ(lock.AcquireWrite(), 0);
    EXPECT_EQ(lock.Release(), 0);
  }).join();

  EXPECT_EQ(lock.AcquireRead(), 0);
  waitMutex = Fault();
  waitMutex.failAt = 1;
  EXPECT_EQ(messageOf<Util::BaseException>([&] { lock.Release(); }),
            L"ReaderWriterLock could not acquire reader lock");
  EXPECT_EQ(lock.Release(), 0);
}

}  // namespace
