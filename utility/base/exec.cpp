// CuExec: runs a shell command line that the caller formats, with its
// standard output and standard error captured in two files of the temporary
// directory, named after the calling thread, which are read back and
// removed.
//
// The capture files are made here, exclusively and private to the user,
// before the shell runs. The names are fixed per thread id, which a forked
// child shares with its parent, so a call killed half-way leaves files that
// every later call meets: such a leftover is taken over when it is plainly
// ours (a regular file of this user with one link, opened without following
// links). Anything else at a name (a link planted in the shared directory,
// another user's file, a FIFO) fails the call instead of being written
// through.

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

// Creates (or takes over) the two capture files and removes them again,
// whatever way the call ends. Only files this object made its own are ever
// removed.
class CaptureFiles {
 public:
  CaptureFiles(const std::string& out, const std::string& err) : out_(out), err_(err) {
    madeOut_ = create(out_);
    madeErr_ = madeOut_ && create(err_);
  }
  ~CaptureFiles() {
    if (madeOut_) unlink(out_.c_str());
    if (madeErr_) unlink(err_.c_str());
  }
  CaptureFiles(const CaptureFiles&) = delete;
  CaptureFiles& operator=(const CaptureFiles&) = delete;

  bool ready() const { return madeOut_ && madeErr_; }

 private:
  static bool create(const std::string& path) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) return takeOver(path);
    if (fd < 0) return false;
    close(fd);
    return true;
  }

  // A leftover is emptied and used only when nobody else can reach it
  // through it. O_NONBLOCK keeps the open of a FIFO from waiting for a
  // reader; the checks then refuse it.
  static bool takeOver(const std::string& path) {
    const int fd = open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    const bool ours = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && st.st_nlink == 1 &&
                      fchmod(fd, 0600) == 0 && ftruncate(fd, 0) == 0;
    close(fd);
    return ours;
  }

  const std::string& out_;
  const std::string& err_;
  bool madeOut_ = false;
  bool madeErr_ = false;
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
  // must not replace what the caller's strings hold.
  if (status != -1) {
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
