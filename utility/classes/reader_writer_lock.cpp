// Util::ReaderWriterLock: many readers or one writer, with waiting writers
// ahead of readers that come after them.
//
// Every reader passes the gate on entry; a writer keeps the gate from
// AcquireWrite to Release, so readers arriving meanwhile queue on it while
// the writer waits for noReaders.
#include "util.h"

namespace Util {

ReaderWriterLock::ReaderWriterLock()
    : gate(nullptr), noReaders(nullptr), readerLock(nullptr), writing(0), readers(0) {
  if (ThreadCreateMutex(&gate, 0) != 0) {
    if (gate != nullptr) ThreadCloseMutex(&gate);
    throw BaseException(L"ReaderWriterLock could not create mutex");
  }
  if (ThreadCreateEvent(&noReaders, 1, 1) != 0) {
    if (noReaders != nullptr) ThreadCloseEvent(&noReaders);
    ThreadCloseMutex(&gate);
    throw BaseException(L"ReaderWriterLock could not create event");
  }
  if (ThreadCreateMutex(&readerLock, 0) != 0) {
    if (readerLock != nullptr) ThreadCloseMutex(&readerLock);
    ThreadCloseEvent(&noReaders);
    ThreadCloseMutex(&gate);
    throw BaseException(L"ReaderWriterLock could not create mutex");
  }
}

ReaderWriterLock::~ReaderWriterLock() {
  ThreadCloseMutex(&gate);
  ThreadCloseEvent(&noReaders);
  ThreadCloseMutex(&readerLock);
}

int ReaderWriterLock::AcquireRead() {
  if (ThreadWaitMutexForever(&gate) != 0)
    throw BaseException(L"ReaderWriterLock could not acquire gate lock");
  if (ThreadWaitMutexForever(&readerLock) != 0) {
    ThreadReleaseMutex(&gate);
    throw BaseException(L"ReaderWriterLock could not acquire reader lock");
  }
  if (++readers == 1) {
    if (ThreadResetEvent(&noReaders) != 0) {
      // This reader never got in: a count left behind would keep every
      // later writer out.
      --readers;
      ThreadReleaseMutex(&readerLock);
      ThreadReleaseMutex(&gate);
      throw BaseException(L"ReaderWriterLock could not reset writer event");
    }
    writing = 0;
  }
  ThreadReleaseMutex(&readerLock);
  return ThreadReleaseMutex(&gate);
}

int ReaderWriterLock::AcquireWrite() {
  if (ThreadWaitMutexForever(&gate) != 0)
    throw BaseException(L"ReaderWriterLock could not acquire gate lock");
  if (ThreadWaitEventForever(&noReaders) != 0) {
    ThreadReleaseMutex(&gate);
    throw BaseException(L"ReaderWriterLock could not acquire writer lock");
  }
  writing = 1;
  return 0;
}

int ReaderWriterLock::Release() {
  // Stable here: only the holder's own kind of hold decides it.
  if (writing == 0) {
    if (ThreadWaitMutexForever(&readerLock) != 0)
      throw BaseException(L"ReaderWriterLock could not acquire reader lock");
    if (--readers == 0) ThreadSetEvent(&noReaders);
    return ThreadReleaseMutex(&readerLock);
  }
  return ThreadReleaseMutex(&gate);
}

}  // namespace Util
