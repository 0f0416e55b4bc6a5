// Win32-style synchronisation on POSIX threads: events with manual or
// automatic reset, recursive mutexes (also serving as critical sections),
// interlocked counters, and thread start, sleep and identity.
//
// Every object is a heap block reached through a ThreadHandle. Failures are
// returned as the POSIX status and reported on standard error with perror,
// errno being set from the status first so the line names the real cause.

#include "cu_threads.h"

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

namespace {

// Implements events, re-entrant locks and counters as three kinds of heap block, each created into
// a caller's handle and deleted by its close call. An event pairs a flag with a condition
// variable, both used under the event's own mutex. Locks add an owner and a depth to a plain
// mutex, while counters need only an atomic. Handles carry no type tag, so each must go back to
// the functions of its own kind, and nobody may still be using an object when it is closed.
struct EventBlock {
  pthread_mutex_t mutex;
  pthread_cond_t cond;
  int32_t signaled;
  // Fixed at creation. When set, the wait that succeeds also clears signaled, so one set releases
  // one waiter.
  int32_t autoReset;
};

// Also the critical section. count and owner are read before the mutex is
// taken so the owner can re-enter; only the owner finds its own id there.
struct MutexBlock {
  // Initialised with default attributes and locked once per owner; the nesting lives in count
  // alone.
  pthread_mutex_t mutex;
  std::atomic<int32_t> count;
  std::atomic<pthread_t> owner;
};

// A processor atomic gives the same results as the mutex the Win32 model
// suggests, and Get/Set can no longer lose a concurrent Add.
struct CounterBlock {
  std::atomic<int32_t> value;
};

// perror prints the text for errno, which the pthread calls leave alone because they return their
// status instead.
void report(int status, const char* text) {
  errno = status;
  perror(text);
}

EventBlock* eventOf(ThreadHandle* h) { return static_cast<EventBlock*>(*h); }
MutexBlock* mutexOf(ThreadHandle* h) { return static_cast<MutexBlock*>(*h); }
CounterBlock* counterOf(ThreadHandle* h) { return static_cast<CounterBlock*>(*h); }

// Cleanup handler for the event waits: it runs when a waiting thread is cancelled, and on the
// normal path through pthread_cleanup_pop(1).
extern "C" void UnlockCondition(void* mutex) {
  int status = pthread_mutex_unlock(static_cast<pthread_mutex_t*>(mutex));
  if (status != 0) report(status, "UnlockCondition mutex_unlock bad status\n");
}

// Nested calls by the owner only raise count: two acquires leave it at 2 with the mutex locked
// once, so two releases are needed.
int acquire(MutexBlock* m) {
  pthread_t self = pthread_self();
  if (m->count.load() > 0 && pthread_equal(m->owner.load(), self)) {
    m->count.fetch_add(1);
    return 0;
  }
  int status = pthread_mutex_lock(&m->mutex);
  if (status != 0) return status;
  m->count.store(1);
  m->owner.store(self);
  return 0;
}

// The caller must own the lock. fetch_sub returns the old count, so 2 becomes 1 and the mutex
// stays locked, while 1 becomes 0 and it is unlocked.
int release(MutexBlock* m) {
  if (m->count.fetch_sub(1) - 1 != 0) return 0;
  // Cleared before the unlock; afterwards this store could overwrite the id of the next owner.
  m->owner.store(pthread_t());
  return pthread_mutex_unlock(&m->mutex);
}

int initMutexBlock(ThreadHandle* h) {
  MutexBlock* m = new MutexBlock;
  *h = m;
  m->count.store(0);
  m->owner.store(pthread_t());
  return pthread_mutex_init(&m->mutex, nullptr);
}

}  // namespace

extern "C" {

int ThreadStart(pthread_t* thread, void* (*routine)(void*), void* arg) {
  return pthread_create(thread, nullptr, routine, arg);
}

unsigned ThreadSleep(unsigned seconds) { return sleep(seconds); }

// 1500 ms becomes 1 s and 500,000,000 ns. A signal can end the sleep early, giving -1 with errno
// set to EINTR; the remaining time is not slept.
int ThreadSleepMillis(unsigned long ms) {
  struct timespec ts;
  ts.tv_sec = static_cast<time_t>(ms / 1000);
  ts.tv_nsec = static_cast<long>((ms % 1000) * 1000000);
  return nanosleep(&ts, nullptr);
}

// The pthread identity, not the kernel's thread number; it may be reused once a thread has ended
// and been joined.
unsigned long ThreadGetId(void) { return static_cast<unsigned long>(pthread_self()); }

unsigned long CuGetNumActiveCpus(void) {
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  // sysconf answers -1 on failure, so callers can count on at least 1.
  return n > 0 ? static_cast<unsigned long>(n) : 1;
}

// ---------------------------------------------------------------------------
// Events
// ---------------------------------------------------------------------------

int ThreadCreateEvent(ThreadHandle* h, long manualReset, long initialState) {
  EventBlock* e = new EventBlock;
  *h = e;
  e->signaled = 0;
  e->autoReset = 0;
  int status = pthread_mutex_init(&e->mutex, nullptr);
  if (status != 0) return status;
  // Timed waits measure against the monotonic clock so that a change of the
  // wall clock neither cuts a wait short nor stretches it.
  pthread_condattr_t attr;
  pthread_condattr_init(&attr);
  pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
  status = pthread_cond_init(&e->cond, &attr);
  pthread_condattr_destroy(&attr);
  e->signaled = initialState != 0;
  // The argument is inverted: manualReset 0 gives an automatic event.
  e->autoReset = manualReset == 0;
  return status;
}

int ThreadSetEvent(ThreadHandle* h) {
  EventBlock* e = eventOf(h);
  int status = pthread_mutex_lock(&e->mutex);
  if (status != 0) {
    report(status, "SetEvent mutex_lock bad status\n");
    return status;
  }
  e->signaled = 1;
  // Wakes every waiter. On an automatic event the first to regain the mutex clears the flag, and
  // the others find it 0 and wait again.
  pthread_cond_broadcast(&e->cond);
  status = pthread_mutex_unlock(&e->mutex);
  if (status != 0) report(status, "SetEvent mutex_unlock bad status\n");
  return status;
}

int ThreadResetEvent(ThreadHandle* h) {
  EventBlock* e = eventOf(h);
  int status = pthread_mutex_lock(&e->mutex);
  if (status != 0) {
    report(status, "ResetEvent mutex_lock bad status\n");
    return status;
  }
  e->signaled = 0;
  status = pthread_mutex_unlock(&e->mutex);
  if (status != 0) report(status, "ResetEvent mutex_unlock bad status\n");
  return status;
}

int ThreadWaitEventForever(ThreadHandle* h) {
  EventBlock* e = eventOf(h);
  int status = pthread_mutex_lock(&e->mutex);
  if (status != 0) {
    report(status, "WaitForever Mutex_lock bad status\n");
    return status;
  }
  // pthread_cond_wait is a cancellation point and holds the mutex again when handlers run, so
  // without this a cancelled waiter would leave it locked. Push and pop must stay paired in one
  // block, with no return between them.
  pthread_cleanup_push(UnlockCondition, &e->mutex);
  // The loop absorbs spurious wakeups and wakeups whose signal another waiter has already
  // consumed.
  while (e->signaled == 0) {
    status = pthread_cond_wait(&e->cond, &e->mutex);
    if (status != 0) report(status, "Condition_wait in WaitForSingleObject bad status\n");
  }
  if (e->autoReset) e->signaled = 0;
  pthread_cleanup_pop(1);
  return status;
}

// Returns 0 once the event is signaled and ETIMEDOUT when time runs out. A time of 0 or less acts
// as a poll: a set flag succeeds without waiting.
int ThreadWaitEvent(ThreadHandle* h, long milliseconds) {
  EventBlock* e = eventOf(h);
  if (milliseconds < 0) milliseconds = 0;
  int status = pthread_mutex_lock(&e->mutex);
  if (status != 0) {
    report(status, "WaitTimed Mutex_lock bad status\n");
    return status;
  }
  int result = 0;
  pthread_cleanup_push(UnlockCondition, &e->mutex);
  struct timespec deadline;
  // Must read the clock the condition variable was created with, as the deadline is an absolute
  // time on it.
  if (clock_gettime(CLOCK_MONOTONIC, &deadline) != 0) {
    result = errno;
  } else {
    deadline.tv_sec += milliseconds / 1000;
    deadline.tv_nsec += (milliseconds % 1000) * 1000000L;
    // tv_nsec has to stay below one second or the wait fails with EINVAL. Starting at 700,000,000
    // ns, 1500 ms gives 1 s and 1,200,000,000 ns, carried to 2 s and 200,000,000 ns.
    if (deadline.tv_nsec >= 1000000000L) {
      deadline.tv_sec += 1;
      deadline.tv_nsec -= 1000000000L;
    }
    while (e->signaled == 0) {
      int st = pthread_cond_timedwait(&e->cond, &e->mutex, &deadline);
      // The flag is checked again because the event may be set just as the time runs out; that
      // counts as success.
      if (st != 0 && e->signaled == 0) {
        result = st;
        break;
      }
    }
    if (result == 0 && e->autoReset) e->signaled = 0;
  }
  if (result != 0) report(result, "Condition_timedwait in WaitForSingleObject bad status\n");
  pthread_cleanup_pop(1);
  return result;
}

// Polls the events from the last down to index 1, then blocks on events[0]; with count 3 the order
// is 2, 1, 0. The result is the address of the handle found set, or a status cast to a pointer, so
// null means that the wait on events[0] succeeded.
void* ThreadWaitAnyEventForever(long count, ThreadHandle* events) {
  for (long i = count - 1; i >= 1; --i) {
    EventBlock* e = eventOf(&events[i]);
    int status = pthread_mutex_lock(&e->mutex);
    if (status != 0) {
      report(status, "ThreadWaitAnyEventForever Mutex_lock bad status\n");
      return reinterpret_cast<void*>(static_cast<intptr_t>(status));
    }
    bool set = e->signaled != 0;
    // Consumed under the same lock that saw it set, so no other waiter can take the same signal.
    if (set && e->autoReset) e->signaled = 0;
    status = pthread_mutex_unlock(&e->mutex);
    if (status != 0) report(status, "ThreadWaitAnyEventForever Mutex_unlock bad status\n");
    if (set) return &events[i];
  }
  return reinterpret_cast<void*>(static_cast<intptr_t>(ThreadWaitEventForever(&events[0])));
}

void ThreadCloseEvent(ThreadHandle* h) {
  EventBlock* e = eventOf(h);
  // A closed handle is null, so closing it again does nothing.
  if (e == nullptr) return;
  pthread_cond_destroy(&e->cond);
  pthread_mutex_destroy(&e->mutex);
  delete e;
  *h = nullptr;
}

// ---------------------------------------------------------------------------
// Recursive mutexes and critical sections
// ---------------------------------------------------------------------------

int ThreadCreateMutex(ThreadHandle* h, long initiallyOwned) {
  int status = initMutexBlock(h);
  if (status != 0 || initiallyOwned == 0) return status;
  // The creating thread starts with a count of 1 and owes one release.
  return acquire(mutexOf(h));
}

int ThreadCreateCriticalSection(ThreadHandle* h) { return initMutexBlock(h); }

int ThreadWaitMutexForever(ThreadHandle* h) { return acquire(mutexOf(h)); }

int ThreadWaitMutex(ThreadHandle* h) { return acquire(mutexOf(h)); }

// Has no return value, so a failed lock shows up only on standard error.
void ThreadEnterCriticalSection(ThreadHandle* h) {
  int status = acquire(mutexOf(h));
  if (status != 0) report(status, "Mutex_lock bad status in EnterCritcalSection\n");
}

int ThreadReleaseMutex(ThreadHandle* h) { return release(mutexOf(h)); }

void ThreadLeaveCriticalSection(ThreadHandle* h) {
  int status = release(mutexOf(h));
  if (status != 0) report(status, "Mutex_unlock bad status in LeaveCriticalSection\n");
}

void ThreadCloseMutex(ThreadHandle* h) {
  MutexBlock* m = mutexOf(h);
  if (m == nullptr) return;
  pthread_mutex_destroy(&m->mutex);
  delete m;
  *h = nullptr;
}

// Both kinds share MutexBlock, so one close serves them.
void ThreadCloseCriticalSection(ThreadHandle* h) { ThreadCloseMutex(h); }

// ---------------------------------------------------------------------------
// Interlocked counters
// ---------------------------------------------------------------------------

void ThreadInterlockedInit(ThreadHandle* h, long value) {
  CounterBlock* c = new CounterBlock;
  c->value.store(static_cast<int32_t>(value));
  *h = c;
}

void ThreadInterlockedSet(ThreadHandle* h, long value) {
  counterOf(h)->value.store(static_cast<int32_t>(value));
}

long ThreadInterlockedGet(ThreadHandle* h) { return counterOf(h)->value.load(); }

long ThreadInterlockedExchange(ThreadHandle* h, long value) {
  // Returns the value held before the exchange.
  return counterOf(h)->value.exchange(static_cast<int32_t>(value));
}

// Returns the value before the addition, unlike increment and decrement, which return the new one:
// from 5, adding 3 returns 5 and stores 8, and an increment then returns 9.
long ThreadInterlockedAdd(ThreadHandle* h, long delta) {
  return counterOf(h)->value.fetch_add(static_cast<int32_t>(delta));
}

long ThreadInterlockedIncrement(ThreadHandle* h) {
  // Computed in uint32_t: the counter wraps in 32 bits without signed overflow.
  return static_cast<int32_t>(static_cast<uint32_t>(counterOf(h)->value.fetch_add(1)) + 1u);
}

long ThreadInterlockedDecrement(ThreadHandle* h) {
  // fetch_sub gives the old value, so the 1 is taken off again for the result: from 0 it returns
  // -1.
  return static_cast<int32_t>(static_cast<uint32_t>(counterOf(h)->value.fetch_sub(1)) - 1u);
}

void ThreadInterlockedClose(ThreadHandle* h) {
  CounterBlock* c = counterOf(h);
  if (c == nullptr) return;
  c->value.store(0);
  delete c;
  *h = nullptr;
}

}  // extern "C"
