// BlockingQueue: a first-in first-out queue of pointers shared between
// threads, whose remove() can wait for the next item.
//
// The event is manual-reset and is reset under the mutex before a remover
// waits, so an add between the unlock and the wait leaves it set; every
// waiter wakes on a set and rechecks under the mutex.
#include "util.h"

namespace {

// Holds the queue's recursive mutex for one scope.
class Hold {
 public:
  explicit Hold(ThreadHandle* m) : m_(m) { ThreadWaitMutexForever(m_); }
  ~Hold() { ThreadReleaseMutex(m_); }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

 private:
  ThreadHandle* m_;
};

// Runs work under the mutex and answers the unlock status; an allocation
// failure inside still gives the mutex back.
template <class Work>
int underLock(ThreadHandle* m, Work work) {
  ThreadWaitMutexForever(m);
  try {
    work();
  } catch (...) {
    ThreadReleaseMutex(m);
    throw;
  }
  return ThreadReleaseMutex(m);
}

}  // namespace

BlockingQueue::BlockingQueue() : blocking(true), dead(false), event(nullptr), mutex(nullptr) {
  if (ThreadCreateEvent(&event, 1, 0) != 0) {
    if (event != nullptr) ThreadCloseEvent(&event);
    throw Util::BaseException(L"BlockingQueue could not create event");
  }
  if (ThreadCreateMutex(&mutex, 0) != 0) {
    if (mutex != nullptr) ThreadCloseMutex(&mutex);
    ThreadCloseEvent(&event);
    throw Util::BaseException(L"BlockingQueue could not create mutex");
  }
}

BlockingQueue::~BlockingQueue() {
  {
    Hold hold(&mutex);
    items.clear();
    ThreadSetEvent(&event);
  }
  ThreadCloseEvent(&event);
  ThreadCloseMutex(&mutex);
}

int BlockingQueue::add(void* item) {
  return underLock(&mutex, [&] {
    if (dead) return;
    items.push_back(item);
    ThreadSetEvent(&event);
  });
}

void* BlockingQueue::remove() {
  for (;;) {
    {
      Hold hold(&mutex);
      if (dead) return nullptr;
      if (!items.empty()) {
        void* item = items.front();
        items.pop_front();
        return item;
      }
      if (!blocking) return nullptr;
      ThreadResetEvent(&event);
    }
    ThreadWaitEventForever(&event);
  }
}

bool BlockingQueue::setBlocking(bool b) {
  Hold hold(&mutex);
  const bool was = blocking;
  blocking = b;
  if (!b) ThreadSetEvent(&event);
  return was;
}

int BlockingQueue::kill() {
  return underLock(&mutex, [&] {
    items.clear();
    dead = true;
    ThreadSetEvent(&event);
  });
}

int BlockingQueue::getElements(std::vector<void*>& out) {
  return underLock(&mutex, [&] {
    out.insert(out.end(), items.begin(), items.end());
    items.clear();
  });
}
