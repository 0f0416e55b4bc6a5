// Threads, events, mutexes, interlocked counters, locked file descriptors and
// the whole-file helpers of the function face.
//
// Thread functions return the status of the POSIX call they rest on (0 is
// success, otherwise an error number); they never throw, and they report
// failures on standard error with fixed texts ending in "bad status".
//
// The CuFileLock functions report failure by value and leave the reason in
// errno; nothing there throws. Paths are wide and reach the OS as UTF-8.
#pragma once

#include <pthread.h>
#include <stdarg.h>

#include <string>

#include "cu_export.h"

// One pointer-sized word naming a thread object (event, recursive mutex,
// critical section or interlocked counter). Creators store into it, every
// other function takes its address, the close functions set it to null.
typedef void* ThreadHandle;

extern "C" {

// ---------------------------------------------------------------------------
// Threads and time
// ---------------------------------------------------------------------------

// pthread_create with default attributes; its status.
CU_EXPORT int ThreadStart(pthread_t* thread, void* (*routine)(void*), void* arg);
// sleep(3); the seconds left unslept.
CU_EXPORT unsigned ThreadSleep(unsigned seconds);
// Sleeps ms milliseconds; the nanosleep status.
CU_EXPORT int ThreadSleepMillis(unsigned long ms);
// pthread_self() as a number (print it with %lu).
CU_EXPORT unsigned long ThreadGetId(void);
// Number of online processors.
CU_EXPORT unsigned long CuGetNumActiveCpus(void);

// ---------------------------------------------------------------------------
// Events (manual or automatic reset)
// ---------------------------------------------------------------------------

// Creates an event in *h (stored at once, also when a step fails). Returns the
// status of the mutex initialisation when that fails, else that of the
// condition variable.
CU_EXPORT int ThreadCreateEvent(ThreadHandle* h, long manualReset, long initialState);
// Sets the event and wakes every waiter; the unlock status (or the lock status
// when the lock failed).
CU_EXPORT int ThreadSetEvent(ThreadHandle* h);
// Clears the event; the unlock status (or the lock status when it failed).
CU_EXPORT int ThreadResetEvent(ThreadHandle* h);
// Waits until the event is set (an auto-reset event is cleared by the waiter
// that passes it). 0, or the status of the failed lock or last wait.
CU_EXPORT int ThreadWaitEventForever(ThreadHandle* h);
// The same with a time-out; negative milliseconds count as 0. 0 when the
// event was set, else the non-zero status (ETIMEDOUT on time-out).
CU_EXPORT int ThreadWaitEvent(ThreadHandle* h, long milliseconds);
// Tests events[count-1] down to events[1] once (clearing an auto-reset event
// found set) and returns the address of the first one set; when none is set,
// waits for events[0] and returns its status as a pointer (null = events[0]
// was set). count must be at least 1.
CU_EXPORT void* ThreadWaitAnyEventForever(long count, ThreadHandle* events);
// Destroys the event and sets *h to null.
CU_EXPORT void ThreadCloseEvent(ThreadHandle* h);

// ---------------------------------------------------------------------------
// Recursive mutexes and critical sections (one owner, counted holds)
// ---------------------------------------------------------------------------

// Creates a free mutex in *h; with initiallyOwned it is then acquired once by
// the caller. The initialisation status, or the acquire status.
CU_EXPORT int ThreadCreateMutex(ThreadHandle* h, long initiallyOwned);
CU_EXPORT int ThreadCreateCriticalSection(ThreadHandle* h);
// Acquires (the owner re-enters without blocking); 0 or the lock status.
// ThreadWaitMutex has no time limit either.
CU_EXPORT int ThreadWaitMutexForever(ThreadHandle* h);
CU_EXPORT int ThreadWaitMutex(ThreadHandle* h);
CU_EXPORT void ThreadEnterCriticalSection(ThreadHandle* h);
// Gives up one hold; 0, or the unlock status when the last hold went. Only
// the owner may release, once per acquire.
CU_EXPORT int ThreadReleaseMutex(ThreadHandle* h);
CU_EXPORT void ThreadLeaveCriticalSection(ThreadHandle* h);
// Destroy the object and set *h to null.
CU_EXPORT void ThreadCloseMutex(ThreadHandle* h);
CU_EXPORT void ThreadCloseCriticalSection(ThreadHandle* h);

// ---------------------------------------------------------------------------
// Interlocked counters (32-bit, wrapping)
// ---------------------------------------------------------------------------

CU_EXPORT void ThreadInterlockedInit(ThreadHandle* h, long value);
CU_EXPORT void ThreadInterlockedSet(ThreadHandle* h, long value);
CU_EXPORT long ThreadInterlockedGet(ThreadHandle* h);
// Exchange and Add return the OLD value; Increment and Decrement the NEW one.
CU_EXPORT long ThreadInterlockedExchange(ThreadHandle* h, long value);
CU_EXPORT long ThreadInterlockedAdd(ThreadHandle* h, long delta);
CU_EXPORT long ThreadInterlockedIncrement(ThreadHandle* h);
CU_EXPORT long ThreadInterlockedDecrement(ThreadHandle* h);
CU_EXPORT void ThreadInterlockedClose(ThreadHandle* h);

// ---------------------------------------------------------------------------
// Locked file descriptors
// ---------------------------------------------------------------------------

// Lock requests for WaitForFileLock's flags, beside the open(2) flags. Linux
// has no open-time locks: the descriptor is opened, then locked with flock.
#define CU_O_SHLOCK 0x20000000
#define CU_O_EXLOCK 0x40000000

// Opens path read-only with a shared whole-file lock, waiting (100 ms polls)
// while another holder keeps an exclusive one. The descriptor, or -1.
CU_EXPORT int CuFileLockOpenRead(const wchar_t* path);
// Sets the creation mask to 002, opens path read-write (created with mode
// 0664 when missing) with an exclusive lock, waiting while another holder
// keeps any lock; truncate not 0 empties the file once the lock is held.
// The descriptor, or -1.
CU_EXPORT int CuFileLockOpenWrite(const wchar_t* path, long truncate);
// The retry loop of the opens: flags are open(2) flags plus CU_O_SHLOCK or
// CU_O_EXLOCK. Retries every 100 ms while the lock is held elsewhere. The
// descriptor, or -1 on any other failure.
CU_EXPORT int WaitForFileLock(const char* path, int flags);
// n 0: 0. n negative or fd -1: -1. Else one read: bytes read, 0 at the end, -1.
CU_EXPORT long CuFileLockRead(int fd, long n, void* buf);
// n 0: 0. n negative, fd 0 or -1: -1. append: moves to the end first. Writes
// all n bytes: n, or -1.
CU_EXPORT long CuFileLockWrite(int fd, long n, const void* buf, long append);
// The position, -1 on failure.
CU_EXPORT long CuFileLockTell(int fd);
// whence 0/1/2 = SEEK_SET/CUR/END; any other whence: 0 without seeking.
// 1 on success, 0 on failure.
CU_EXPORT long CuFileLockSeek(int fd, long offset, long whence);
// The length in bytes, the position unchanged; -1 on failure.
CU_EXPORT long CuFileLockGetLength(int fd);
// Cuts the file at the current position: 0, or -1.
CU_EXPORT long CuFileLockTruncate(int fd);
// fd 0 or -1: 0, nothing closed. Else close: 1 on success, 0 on failure.
CU_EXPORT long CuFileLockClose(int fd);
CU_EXPORT int CuFileLockGetStdIn(void);
CU_EXPORT int CuFileLockGetStdOut(void);
CU_EXPORT int CuFileLockGetStdErr(void);

// ---------------------------------------------------------------------------
// Whole-file helpers
// ---------------------------------------------------------------------------

// Writes (or appends) size bytes to path; silent when it cannot be opened.
CU_EXPORT void CuFileWrite(const wchar_t* path, void* data, unsigned long size);
CU_EXPORT void CuFileAppend(const wchar_t* path, void* data, unsigned long size);
// Formatted wide text written (or appended) to path as UTF-8; silent when the
// file cannot be opened.
CU_EXPORT void CuFilePrintf(const wchar_t* path, const wchar_t* format, ...);
CU_EXPORT void CuVFilePrintf(const wchar_t* path, const wchar_t* format, va_list args);
CU_EXPORT void CuFileAppendf(const wchar_t* path, const wchar_t* format, ...);
CU_EXPORT void CuVFileAppendf(const wchar_t* path, const wchar_t* format, va_list args);

}  // extern "C"

// Copies src to dest byte for byte (dest truncated, locks held on both).
// Throws Util::FileException when either cannot be opened, on a read or write
// failure, and when both name the same file.
CU_EXPORT void CuFileCopy(const wchar_t* dest, const wchar_t* src);
// All bytes of path, marks included. Throws Util::FileException.
CU_EXPORT std::string CuFileReadAll(const wchar_t* path);
