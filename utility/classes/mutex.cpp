// Util::Mutex, a recursive mutex over the thread functions, and its scoped
// acquirer Util::Mutex::Acquire.
#include "util.h"

namespace Util {

Mutex::Mutex() : handle(nullptr) {
  if (ThreadCreateMutex(&handle, 0) != 0) {
    // The block is stored even when its initialisation fails.
    if (handle != nullptr) ThreadCloseMutex(&handle);
    throw MutexException(L"Failed to create mutex");
  }
}

Mutex::~Mutex() { ThreadCloseMutex(&handle); }

int Mutex::acquire() {
  if (ThreadWaitMutexForever(&handle) != 0) throw MutexException(L"Failed to acquire mutex\n");
  return 0;
}

int Mutex::release() { return ThreadReleaseMutex(&handle); }

Mutex::Acquire::Acquire(Mutex& m) : mutex(&m) { m.acquire(); }

Mutex::Acquire::Acquire(const Acquire& other) : mutex(other.mutex) { mutex->acquire(); }

Mutex::Acquire::~Acquire() { mutex->release(); }

}  // namespace Util
