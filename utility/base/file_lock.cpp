// Locked file descriptors: the layer under Util::File. A file is opened by
// its wide path with a whole-file lock (shared for reading, exclusive for
// writing); an open that meets a conflicting lock polls every 100 ms for as
// long as the other holder keeps it. Failures are reported by value.
//
// Linux has no open-time lock flags, so the descriptor is opened first and
// locked with a non-blocking flock; O_TRUNC is applied with ftruncate only
// once the lock is held, so a waiting writer never empties a holder's file.

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cu_threads.h"
#include "os_path.h"

namespace {

const int kLockFlags = CU_O_SHLOCK | CU_O_EXLOCK;

// One attempt: the locked descriptor, or -1 with errno (EWOULDBLOCK when the
// lock is held elsewhere). A failed attempt leaves no descriptor open.
int openOnce(const char* path, int flags) {
  int openFlags = (flags & ~(kLockFlags | O_TRUNC)) | O_CLOEXEC;
  int fd;
  do {
    fd = open(path, openFlags, 0664);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;

  int lockOp = (flags & CU_O_EXLOCK) ? LOCK_EX : (flags & CU_O_SHLOCK) ? LOCK_SH : 0;
  if (lockOp != 0) {
    int rc;
    do {
      rc = flock(fd, lockOp | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
      int saved = errno;
      close(fd);
      errno = saved;
      return -1;
    }
  }
  if ((flags & O_TRUNC) && ftruncate(fd, 0) != 0) {
    int saved = errno;
    close(fd);
    errno = saved;
    return -1;
  }
  return fd;
}

bool lockBusy() { return errno == EAGAIN || errno == EWOULDBLOCK; }

// The open functions' retry loop on an already narrowed path.
int openWaiting(const char* path, int flags) {
  int fd = openOnce(path, flags);
  if (fd >= 0) return fd;
  return WaitForFileLock(path, flags);
}

}  // namespace

extern "C" {

int WaitForFileLock(const char* path, int flags) {
  for (;;) {
    umask(002);
    int fd = openOnce(path, flags);
    if (fd >= 0) return fd;
    if (!lockBusy()) return -1;
    ThreadSleepMillis(100);
  }
}

int CuFileLockOpenRead(const wchar_t* path) {
  char p[cu::detail::kOsPathBytes];
  int error = cu::detail::NarrowOsPath(path, p);
  if (error != 0) {
    errno = error;
    return -1;
  }
  return openWaiting(p, O_RDONLY | CU_O_SHLOCK);
}

int CuFileLockOpenWrite(const wchar_t* path, long truncate) {
  char p[cu::detail::kOsPathBytes];
  int error = cu::detail::NarrowOsPath(path, p);
  if (error != 0) {
    errno = error;
    return -1;
  }
  umask(002);
  return openWaiting(p, O_RDWR | O_CREAT | CU_O_EXLOCK | (truncate ? O_TRUNC : 0));
}

long CuFileLockRead(int fd, long n, void* buf) {
  if (n == 0) return 0;
  if (n < 0 || fd == -1) return -1;
  ssize_t got;
  do {
    got = read(fd, buf, static_cast<size_t>(n));
  } while (got < 0 && errno == EINTR);
  return got;
}

long CuFileLockWrite(int fd, long n, const void* buf, long append) {
  if (n == 0) return 0;
  if (n < 0 || fd == 0 || fd == -1) return -1;
  if (append && lseek(fd, 0, SEEK_END) < 0) return -1;
  const char* p = static_cast<const char*>(buf);
  long left = n;
  while (left > 0) {
    ssize_t put = write(fd, p, static_cast<size_t>(left));
    if (put < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    p += put;
    left -= put;
  }
  return n;
}

long CuFileLockTell(int fd) { return lseek(fd, 0, SEEK_CUR); }

long CuFileLockSeek(int fd, long offset, long whence) {
  int w;
  switch (whence) {
    case 0: w = SEEK_SET; break;
    case 1: w = SEEK_CUR; break;
    case 2: w = SEEK_END; break;
    default: return 0;
  }
  return lseek(fd, offset, w) < 0 ? 0 : 1;
}

long CuFileLockGetLength(int fd) {
  off_t here = lseek(fd, 0, SEEK_CUR);
  if (here < 0) return -1;
  off_t end = lseek(fd, 0, SEEK_END);
  if (end < 0) return -1;
  lseek(fd, here, SEEK_SET);
  return end;
}

long CuFileLockTruncate(int fd) {
  off_t here = lseek(fd, 0, SEEK_CUR);
  if (here < 0) return -1;
  return ftruncate(fd, here);
}

long CuFileLockClose(int fd) {
  if (fd == 0 || fd == -1) return 0;
  return close(fd) == 0 ? 1 : 0;
}

int CuFileLockGetStdIn(void) { return 0; }
int CuFileLockGetStdOut(void) { return 1; }
int CuFileLockGetStdErr(void) { return 2; }

}  // extern "C"
