// Locked file descriptors against real files, with a second process (Python's
// fcntl.flock) holding the lock. That an open waited is proven by what it
// finds in the file: the holder writes a marker just before it lets go.

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "cu_threads.h"
#include "temp_dir.h"

namespace {

using test_support::ReadFileBytes;
using test_support::TempDirTest;
using test_support::Wide;

// ASSERT returns only from the function it stands in, so a failed open is recorded as a failure
// here while the calling test carries on.
void WriteFileBytes(const std::string& path, const std::string& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

// A python3 process that locks a file (shared or exclusive), says "locked",
// and on "go" appends a marker and exits, which releases the lock.
class LockHolder {
 public:
  // Does not return before the child has reported or gone away. A constructor cannot hand back an
  // error, so a failure on the way leaves ready_ false, and a test has to assert ready() before it
  // relies on the lock.
  LockHolder(const std::string& path, bool exclusive) {
    int toChild[2], fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0) return;
    // Mode 'a' keeps the existing bytes and puts the marker at the end. The flush comes before the
    // script ends, so the marker is in the file before the exit drops the lock. A shared holder
    // writes nothing.
    const char* script =
        "import fcntl, sys\n"
        "f = open(sys.argv[1], 'a')\n"
        "fcntl.flock(f, fcntl.LOCK_EX if sys.argv[2] == 'x' else fcntl.LOCK_SH)\n"
        "print('locked', flush=True)\n"
        "sys.stdin.readline()\n"
        "if sys.argv[2] == 'x':\n"
        "    f.write('MARK'); f.flush()\n";
    pid_ = fork();
    if (pid_ == 0) {
      dup2(toChild[0], 0);
      dup2(fromChild[1], 1);
      // If the child kept its copy of the write end, its stdin could never reach end of file, even
      // after the parent closed its own copy.
      close(toChild[1]);
      close(fromChild[0]);
      execlp("python3", "python3", "-c", script, path.c_str(), exclusive ? "x" : "s", (char*)nullptr);
      // Reached only when exec fails. _exit skips the exit handlers and stdio buffers inherited
      // from the test process, which must not run or be flushed twice.
      _exit(127);
    }
    close(toChild[0]);
    // The parent's copy of the write end has to go, or the read below would block forever if the
    // child died without printing: with no writer left it returns 0 instead.
    close(fromChild[1]);
    in_ = toChild[1];
    out_ = fromChild[0];
    char buf[16] = {0};
    ssize_t n = read(out_, buf, sizeof buf - 1);
    // A read of 0 or -1 fails the first check, so no string is built from a negative size.
    ready_ = n > 0 && std::string(buf, static_cast<size_t>(n)).find("locked") == 0;
  }
  ~LockHolder() { Release(); }
  bool ready() const { return ready_; }
  // Returns only after the child has exited, so by then the marker is written and the lock is
  // free. Setting pid_ to -1 makes a second call do nothing, which lets a test release early and
  // still have the destructor run.
  void Release() {
    if (pid_ <= 0) return;
    (void)!write(in_, "go\n", 3);
    close(in_);
    close(out_);
    int status;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  bool ready_ = false;
};

// Rewinds first, so the result does not depend on where earlier calls left the position. A read
// error (-1) ends the loop just as end of file does and shows up as shorter text.
std::string ReadAllFd(int fd) {
  std::string out;
  char buf[256];
  CuFileLockSeek(fd, 0, 0);
  long n;
  while ((n = CuFileLockRead(fd, sizeof buf, buf)) > 0) out.append(buf, static_cast<size_t>(n));
  return out;
}

class FileLockTest : public TempDirTest {
 protected:
  std::string path(const char* name = "f.txt") { return dir_.Join(name); }
};

TEST_F(FileLockTest, ExclusiveOpenWaitsForAnotherProcessWithoutTruncating) {
  std::string p = path();
  WriteFileBytes(p, "precious");
  LockHolder holder(p, true);
  ASSERT_TRUE(holder.ready());

  // -2 is neither a descriptor nor the -1 of a failed open, so finding it later proves that the
  // call has not returned yet.
  std::atomic<int> fd{-2};
  std::thread opener([&] { fd = CuFileLockOpenWrite(Wide(p).c_str(), 1); });
  ThreadSleepMillis(350);  // several polls happen while the holder keeps the lock
  // The opener asked for truncation (second argument 1). Intact content at this point shows that
  // the file is not cut while the open is still waiting.
  EXPECT_EQ(ReadFileBytes(p), "precious");
  EXPECT_EQ(fd.load(), -2);
  // On return the file holds "preciousMARK". The opener must empty all of it, marker included.
  holder.Release();
  opener.join();
  ASSERT_GE(fd.load(), 0);
  // Truncated only once the lock was ours, after the holder's last write.
  EXPECT_EQ(ReadFileBytes(p), "");
  EXPECT_EQ(CuFileLockClose(fd), 1);
}

TEST_F(FileLockTest, ReaderWaitsForAnExclusiveHolderAndSeesItsLastWrite) {
  std::string p = path();
  WriteFileBytes(p, "data:");
  LockHolder holder(p, true);
  ASSERT_TRUE(holder.ready());
  std::string seen;
  std::thread reader([&] {
    int fd = CuFileLockOpenRead(Wide(p).c_str());
    // Leaves only the lambda. The test then fails a second time at the comparison, because seen
    // stays empty.
    ASSERT_GE(fd, 0);
    seen = ReadAllFd(fd);
    CuFileLockClose(fd);
  });
  // Only gives the reader time to run into the lock. The outcome does not hang on it: the holder
  // had the lock before the thread began, so a late reader finds the marker too.
  ThreadSleepMillis(150);
  holder.Release();
  reader.join();
  EXPECT_EQ(seen, "data:MARK");
}

// The holder keeps its shared lock until the end of the test, so an open that demanded exclusive
// access would hang here. Both descriptors are also open at once, which covers two readers in one
// process.
TEST_F(FileLockTest, SharedReadersCoexist) {
  std::string p = path();
  WriteFileBytes(p, "shared");
  LockHolder holder(p, false);
  ASSERT_TRUE(holder.ready());
  int a = CuFileLockOpenRead(Wide(p).c_str());
  int b = CuFileLockOpenRead(Wide(p).c_str());
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  EXPECT_EQ(ReadAllFd(a), "shared");
  EXPECT_EQ(ReadAllFd(b), "shared");
  CuFileLockClose(a);
  CuFileLockClose(b);
}

// The lock has to belong to the open descriptor and not to the process, otherwise the second open
// would succeed at once.
TEST_F(FileLockTest, TwoDescriptorsOfOneProcessExcludeEachOther) {
  std::string p = path();
  int first = CuFileLockOpenWrite(Wide(p).c_str(), 1);
  ASSERT_GE(first, 0);
  std::string seen;
  std::thread second([&] {
    // 0 keeps the content. With 1 the open would wipe the very bytes that prove it waited.
    int fd = CuFileLockOpenWrite(Wide(p).c_str(), 0);
    ASSERT_GE(fd, 0);
    seen = ReadAllFd(fd);
    CuFileLockClose(fd);
  });
  ThreadSleepMillis(150);
  // Written after the pause, so a second open that did not wait would most likely read an empty
  // file.
  EXPECT_EQ(CuFileLockWrite(first, 5, "first", 1), 5);
  CuFileLockClose(first);
  second.join();
  EXPECT_EQ(seen, "first");
}

TEST_F(FileLockTest, CreatedFileIsRwRwRWhateverTheUmask) {
  // An ordinary create with mode 0664 would end as 0600 under 0077 and as 0644 under 0022. Each
  // mask gets its own file name (new63, new18, new0), because an existing file would keep the mode
  // it already has.
  for (mode_t mask : {0077, 0022, 0000}) {
    umask(mask);
    std::string p = dir_.Join("new" + std::to_string(mask));
    int fd = CuFileLockOpenWrite(Wide(p).c_str(), 0);
    ASSERT_GE(fd, 0);
    CuFileLockClose(fd);
    struct stat st;
    ASSERT_EQ(stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0664u) << "umask " << mask;
  }
}

TEST_F(FileLockTest, AppendAfterSeekLandsAtTheEnd) {
  std::string p = path();
  int fd = CuFileLockOpenWrite(Wide(p).c_str(), 1);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(CuFileLockWrite(fd, 10, "0123456789", 0), 10);
  EXPECT_EQ(CuFileLockSeek(fd, 0, 0), 1);
  // The last argument asks for an append: although the position is 0, the two bytes go to offset
  // 10 and the position ends at 12. Without it they would overwrite "01".
  EXPECT_EQ(CuFileLockWrite(fd, 2, "ab", 1), 2);
  EXPECT_EQ(CuFileLockTell(fd), 12);
  CuFileLockClose(fd);
  EXPECT_EQ(ReadFileBytes(p), "0123456789ab");
}

TEST_F(FileLockTest, ReadWriteCountsAndBadHandles) {
  std::string p = path();
  WriteFileBytes(p, "abc");
  int fd = CuFileLockOpenRead(Wide(p).c_str());
  ASSERT_GE(fd, 0);
  char buf[8];
  // The calls run in the order of the rows while the array is built, before any result is
  // compared. None of them moves any bytes, so the reads after the loop still start at offset 0
  // and get the whole "abc".
  struct Row {
    const char* name;
    long got, want;
  } rows[] = {
      {"read_zero", CuFileLockRead(fd, 0, buf), 0},
      {"read_negative", CuFileLockRead(fd, -1, buf), -1},
      {"read_no_file", CuFileLockRead(-1, 3, buf), -1},
      {"write_zero", CuFileLockWrite(fd, 0, "x", 0), 0},
      {"write_negative", CuFileLockWrite(fd, -2, "x", 0), -1},
      {"write_stdin", CuFileLockWrite(0, 1, "x", 0), -1},
      {"write_no_file", CuFileLockWrite(-1, 1, "x", 0), -1},
      {"write_read_only", CuFileLockWrite(fd, 1, "x", 0), -1},
      {"close_stdin", CuFileLockClose(0), 0},
      {"close_no_file", CuFileLockClose(-1), 0},
      {"std_in", CuFileLockGetStdIn(), 0},
      {"std_out", CuFileLockGetStdOut(), 1},
      {"std_err", CuFileLockGetStdErr(), 2},
  };
  for (const Row& r : rows) EXPECT_EQ(r.got, r.want) << r.name;
  EXPECT_EQ(CuFileLockRead(fd, 8, buf), 3);
  EXPECT_EQ(CuFileLockRead(fd, 8, buf), 0);
  EXPECT_EQ(CuFileLockClose(fd), 1);
}

TEST_F(FileLockTest, SeekTellLengthTruncate) {
  std::string p = path();
  WriteFileBytes(p, std::string(100, 'x'));
  int fd = CuFileLockOpenWrite(Wide(p).c_str(), 0);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(CuFileLockSeek(fd, 10, 0), 1);
  // Origins 0, 1 and 2 count from the start, the position and the end. 3 is refused with 0 and the
  // position stays at 10.
  EXPECT_EQ(CuFileLockSeek(fd, 0, 3), 0);
  EXPECT_EQ(CuFileLockTell(fd), 10);
  EXPECT_EQ(CuFileLockGetLength(fd), 100);
  // Asking for the length must not move the position, which is checked here from the middle and
  // below from the end.
  EXPECT_EQ(CuFileLockTell(fd), 10);
  EXPECT_EQ(CuFileLockSeek(fd, 0, 2), 1);
  EXPECT_EQ(CuFileLockGetLength(fd), 100);
  EXPECT_EQ(CuFileLockTell(fd), 100);
  EXPECT_EQ(CuFileLockSeek(fd, -90, 1), 1);
  // Cuts at the current position: 100 - 90 leaves 10 bytes. Success is 0 here, whereas a seek
  // reports success as 1.
  EXPECT_EQ(CuFileLockTruncate(fd), 0);
  EXPECT_EQ(CuFileLockGetLength(fd), 10);
  EXPECT_EQ(CuFileLockSeek(fd, -1, 0), 0);
  CuFileLockClose(fd);
  EXPECT_EQ(ReadFileBytes(p).size(), 10u);
}

TEST_F(FileLockTest, MissingFileAndNonUtf8Paths) {
  EXPECT_EQ(CuFileLockOpenRead(Wide(path("missing")).c_str()), -1);
  EXPECT_EQ(errno, ENOENT);
  // A non-ASCII name reaches the OS as UTF-8.
  std::wstring wide = Wide(dir_.path()) + L"/caf\u00e9.txt";
  int fd = CuFileLockOpenWrite(wide.c_str(), 1);
  ASSERT_GE(fd, 0);
  CuFileLockClose(fd);
  struct stat st;
  // Looks the file up by its raw bytes: U+00E9 is C3 A9 in UTF-8.
  EXPECT_EQ(stat((dir_.path() + "/caf\xc3\xa9.txt").c_str(), &st), 0);
}

TEST_F(FileLockTest, WaitForFileLockOpensAFreeFile) {
  std::string p = path();
  int fd = WaitForFileLock(p.c_str(), O_RDWR | O_CREAT | CU_O_EXLOCK);
  ASSERT_GE(fd, 0);
  CuFileLockClose(fd);
  // The directory "nope" does not exist. Such an error has to come back at once as -1 and not be
  // waited on like a held lock.
  EXPECT_EQ(WaitForFileLock(path("nope/x").c_str(), O_RDONLY | CU_O_SHLOCK), -1);
}

}  // namespace
