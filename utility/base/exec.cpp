// CuExec: runs a shell command line that the caller formats, with its
// standard output and standard error captured in two files of the temporary
// directory, named after the calling thread, which are read back and
// removed.
//
// The capture files are made here, exclusively and private to the user,
// before the shell runs, and each is held under an exclusive lock for the
// whole call. The names are fixed per thread id, which a forked child shares
// with its parent (and unrelated processes do when addresses are not
// randomised), so a call killed half-way leaves files that every later call
// meets: such a leftover is taken over when it is plainly ours and nobody
// holds it (a regular file of this user with one link, opened without
// following links, whose lock is free). A file another call holds, and
// anything else at a name (a link planted in the shared directory, another
// user's file, a FIFO), fails the call instead of being written through.

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <new>
#include <string>

#include "cu.h"
#include "cu_threads.h"
#include "util.h"

namespace {

// The whole formatted text, however long: a command is never cut and run.
bool formatAll(std::string& out, const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  const int n = vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n < 0) return false;
  out.assign(static_cast<size_t>(n) + 1, '\0');
  vsnprintf(&out[0], out.size(), format, args);
  out.resize(static_cast<size_t>(n));
  return true;
}

// Creates (or takes over) the two capture files, holds them locked, and
// removes them again, whatever way the call ends. Only files this object
// made its own are ever removed.
class CaptureFiles {
 public:
  CaptureFiles(const std::string& out, const std::string& err) : out_(out), err_(err) {
    outFd_ = create(out_);
    if (outFd_ >= 0) errFd_ = create(err_);
  }
  ~CaptureFiles() {
    // Removed while still locked, so no other call takes over a name that
    // is about to go.
    if (outFd_ >= 0) unlink(out_.c_str());
    if (errFd_ >= 0) unlink(err_.c_str());
    if (outFd_ >= 0) close(outFd_);
    if (errFd_ >= 0) close(errFd_);
  }
  CaptureFiles(const CaptureFiles&) = delete;
  CaptureFiles& operator=(const CaptureFiles&) = delete;

  bool ready() const { return outFd_ >= 0 && errFd_ >= 0; }

 private:
  // An open-file-description lock: it goes with the descriptor, whatever
  // process holds it, and does not meet the flock that the file layer takes
  // to read the capture back.
  static bool hold(int fd) {
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    return fcntl(fd, F_OFD_SETLK, &whole) == 0;
  }

  // The locked descriptor of the file at path, or -1.
  static int create(const std::string& path) {
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) return takeOver(path);
    // Another call may have taken the name over between the create and the
    // lock; it is that call's now.
    if (fd >= 0 && !hold(fd)) {
      close(fd);
      fd = -1;
    }
    return fd;
  }

  // A leftover is emptied and used only when nobody else can reach it
  // through it and no call holds it. O_NONBLOCK keeps the open of a FIFO
  // from waiting for a reader; the checks then refuse it. They come after
  // the lock, which a holder lets go only once it has removed the name.
  static int takeOver(const std::string& path) {
    const int fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    const bool ours = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && hold(fd) &&
                      fstat(fd, &st) == 0 && st.st_uid == geteuid() && st.st_nlink == 1 && fchmod(fd, 0600) == 0 &&
                      ftruncate(fd, 0) == 0;
    if (ours) return fd;
    close(fd);
    return -1;
  }

  const std::string& out_;
  const std::string& err_;
  int outFd_ = -1;
  int errFd_ = -1;
};

// *into = the file's bytes; left as it was when the file cannot be read.
void readCapture(const std::string& path, std::string* into) {
  if (into == nullptr) return;
  std::unique_ptr<wchar_t, decltype(&CuFree)> wide(CuStrDup16(path.c_str()), &CuFree);
  if (wide == nullptr) throw std::bad_alloc();
  try {
    *into = CuFileReadAll(wide.get());
  } catch (const Util::BaseException&) {
  }
}

}  // namespace

CU_EXPORT long CuExec(std::string* out, std::string* err, const char* format, va_list args) {
  std::string command;
  if (!formatAll(command, format, args)) return -1;
  std::string outName, errName;
  CuSPrintf(outName, "%s/CuExec_%lu.out", CuDirGetTempDirectory(), ThreadGetId());
  CuSPrintf(errName, "%s/CuExec_%lu.err", CuDirGetTempDirectory(), ThreadGetId());
  CaptureFiles files(outName, errName);
  if (!files.ready()) return -1;
  // A group around the whole command line sends every part of it (each
  // command of a list, a trailing comment ended by the newline) to the
  // capture files, not just its last simple command. The leading null
  // command keeps the group valid for an empty or comment-only line.
  command = "{ :; " + command + "\n} > " + outName + " 2> " + errName;
  const int status = system(command.c_str());
  // With no shell the captures are still the empty files made above, which
  // must not replace what the caller's strings hold. A shell that ran but
  // could not be waited for (children reaped by the kernel: ECHILD) wrote
  // them all the same.
  if (status != -1 || errno == ECHILD) {
    readCapture(outName, out);
    readCapture(errName, err);
  }
  return status;
}

CU_EXPORT long CuExec(std::string* out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const long status = CuExec(out, nullptr, format, args);
  va_end(args);
  return status;
}

CU_EXPORT long CuExec(std::string* out, std::string* err, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const long status = CuExec(out, err, format, args);
  va_end(args);
  return status;
}
