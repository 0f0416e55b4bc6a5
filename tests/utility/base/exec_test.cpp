// CuExec against the same command lines run by sh -c and by Python's
// subprocess: output, error text and status, compound commands, trailing
// comments and long lines; and the capture files, which must be gone after
// every call and must never be written through a name that was taken.

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "case_name.h"
#include "cu.h"
#include "cu_threads.h"
#include "run_program.h"
#include "temp_dir.h"

namespace {
bool gNoShell = false;
}  // namespace

// The C library's system(), unless a test asks for a shell that cannot start.
extern "C" int system(const char* line) {
  if (gNoShell) {
    errno = EAGAIN;
    return -1;
  }
  static const auto real = reinterpret_cast<int (*)(const char*)>(dlsym(RTLD_NEXT, "system"));
  return real(line);
}

namespace {

using test_support::operator<<;

// The names depend on the calling thread's id, so this must run on the same thread as the CuExec
// call it is meant to match.
std::string CaptureName(const char* ext) {
  return "/tmp/CuExec_" + std::to_string(ThreadGetId()) + "." + ext;
}

// A planted file, link or folder.
void Remove(const std::string& path) {
  if (unlink(path.c_str()) != 0) rmdir(path.c_str());
}

// lstat looks at the name itself, so a dangling link planted by a test counts as existing.
bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

class Exec : public test_support::TempDirTest {
 protected:
  void TearDown() override {
    // Whatever a test planted at the capture names goes, on failure too.
    for (const std::string& p : planted_) Remove(p);
  }
  void Plant(const std::string& path) { planted_.push_back(path); }
  void ExpectNoCaptureFiles() {
    EXPECT_FALSE(Exists(CaptureName("out")));
    EXPECT_FALSE(Exists(CaptureName("err")));
  }

  std::vector<std::string> planted_;
};

TEST_F(Exec, FormatsTheCommandAndCapturesItsOutput) {
  std::string out;
  EXPECT_EQ(CuExec(&out, "echo %d", 5), 0);
  EXPECT_EQ(out, "5\n");
  ExpectNoCaptureFiles();
}

TEST_F(Exec, OutputAndErrorGoToTheirOwnStrings) {
  // The old text shows that each call replaces both strings, and that a stream without output
  // empties its string.
  std::string out = "old", err = "old";
  EXPECT_EQ(CuExec(&out, &err, "echo only-error >&2"), 0);
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "only-error\n");
  EXPECT_EQ(CuExec(&out, &err, "echo only-output"), 0);
  EXPECT_EQ(out, "only-output\n");
  EXPECT_EQ(err, "");
}

TEST_F(Exec, ResultIsTheWaitStatus) {
  std::string out;
  // The exit code sits in the high byte of the wait status: 3 * 256 = 768.
  EXPECT_EQ(CuExec(&out, "exit %d", 3), 768);
}

// A lone 0, NULL or nullptr after the format is an argument to format, not
// an argument list.
TEST_F(Exec, ALoneNullArgumentIsFormatted) {
  std::string out, err = "old";
  EXPECT_EQ(CuExec(&out, &err, "echo %d", 0), 0);
  EXPECT_EQ(out, "0\n");
  EXPECT_EQ(err, "");
  EXPECT_EQ(CuExec(&out, &err, "echo %ld", NULL), 0);
  EXPECT_EQ(out, "0\n");
  EXPECT_EQ(CuExec(&out, &err, "echo '%p'", nullptr), 0);
  EXPECT_EQ(out, "(nil)\n");
  EXPECT_EQ(CuExec(&out, nullptr, "exit %d", 0), 0);
  ExpectNoCaptureFiles();
}

// system() answers -1 when it cannot wait for its shell (here because
// children are reaped by the kernel); the shell ran all the same, so its
// output is read.
TEST_F(Exec, AShellThatCannotBeWaitedForStillFillsTheStrings) {
  struct sigaction ignore = {}, saved;
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGCHLD, &ignore, &saved), 0);
  std::string out = "earlier out", err = "earlier err";
  const long status = CuExec(&out, &err, "echo hello; echo oops >&2");
  sigaction(SIGCHLD, &saved, nullptr);
  EXPECT_EQ(status, -1);
  EXPECT_EQ(out, "hello\n");
  EXPECT_EQ(err, "oops\n");
  ExpectNoCaptureFiles();
}

// With no shell at all (glibc reports that as status 127, so this file's
// system() stands in for a C library that answers -1) the strings keep
// what they held.
TEST_F(Exec, NoShellKeepsTheStrings) {
  std::string out = "earlier out", err = "earlier err";
  gNoShell = true;
  const long status = CuExec(&out, &err, "echo hello");
  gNoShell = false;
  EXPECT_EQ(status, -1);
  EXPECT_EQ(out, "earlier out");
  EXPECT_EQ(err, "earlier err");
  ExpectNoCaptureFiles();
}

// A call whose capture files another live call holds (a forked child shares
// its parent's thread id) runs nothing and leaves the holder's output whole.
TEST_F(Exec, FilesAnotherCallHoldsAreNotTakenOver) {
  const std::string started = dir_.Join("started");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::string out;
    const long status = CuExec(&out, "echo first; touch %s; sleep 1; echo done", started.c_str());
    _exit(status == 0 && out == "first\ndone\n" ? 0 : 1);
  }
  for (int i = 0; i < 1000 && !Exists(started); ++i) usleep(10000);
  if (!Exists(started)) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    FAIL() << "the holding call never started its command";
  }
  const std::string marker = dir_.Join("ran");
  std::string out = "earlier";
  EXPECT_EQ(CuExec(&out, "touch %s", marker.c_str()), -1);
  EXPECT_EQ(out, "earlier");
  EXPECT_FALSE(Exists(marker));
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the holder's output was damaged";
  ExpectNoCaptureFiles();
}

TEST_F(Exec, WithoutStringsTheCommandStillRunsRedirected) {
  const std::string marker = dir_.Join("ran");
  // The cast picks the overload with an error string; a bare nullptr would fit the format pointer
  // as well. The marker file proves that the command ran, since no output comes back.
  EXPECT_EQ(CuExec(nullptr, static_cast<std::string*>(nullptr), "echo noise; echo more >&2; touch %s",
                   marker.c_str()),
            0);
  EXPECT_TRUE(Exists(marker));
  ExpectNoCaptureFiles();
}

TEST_F(Exec, UnreadableCaptureKeepsTheEarlierContent) {
  std::string out = "earlier";
  // The command deletes its own capture file, so there is nothing to read by name afterwards. The
  // call still returns the command's status, and the string is left alone instead of being
  // emptied.
  EXPECT_EQ(CuExec(&out, "rm -f %s; echo lost", CaptureName("out").c_str()), 0);
  EXPECT_EQ(out, "earlier");
  ExpectNoCaptureFiles();
}

struct PeerCase {
  const char* name;
  std::string command;
};

class ExecPeer : public Exec, public ::testing::WithParamInterface<PeerCase> {};

TEST_P(ExecPeer, AgreesWithShAndSubprocess) {
  const std::string& command = GetParam().command;
  std::string out, err;
  // The command goes in as an argument, so a percent sign in it would not be read as a format.
  const long status = CuExec(&out, &err, "%s", command.c_str());
  auto sh = test_support::RunProgram({"/bin/sh", "-c", command});
  EXPECT_TRUE(out == sh.out) << out;
  // RunProgram gives the plain exit code, so it is scaled to the wait status that CuExec returns.
  EXPECT_EQ(status, sh.status * 256);
  auto py = test_support::RunPython(
      "import subprocess,sys; r=subprocess.run(sys.stdin.read(), shell=True, capture_output=True); "
      "sys.stdout.buffer.write(b'%d\\0' % r.returncode + r.stdout + b'\\0' + r.stderr)",
      command);
  ASSERT_EQ(py.status, 0);
  // Rebuilds the script's output: code, null, stdout, null, stderr. For \"echo partial; exit 3\"
  // that is 3, null, \"partial\", newline, null. Comparing the whole text avoids splitting it,
  // which the null in binary_bytes would upset. This is also where the error text is checked.
  const std::string expected = std::to_string(status / 256) + '\0' + out + '\0' + err;
  EXPECT_TRUE(py.out == expected);
  ExpectNoCaptureFiles();
}

// A trailing comment would swallow anything added after it on the same line, and the long command
// is 20009 characters. The name of each case becomes part of the test name, so it must be unique
// and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Commands, ExecPeer,
    ::testing::Values(PeerCase{"stdout_only", "echo out"}, PeerCase{"stderr_only", "echo err >&2"},
                      PeerCase{"exit_status", "echo partial; exit 3"},
                      PeerCase{"compound", "echo a; echo b >&2; echo c"},
                      PeerCase{"pipeline_and_list", "printf 'x\\ny\\n' | sort -r && echo done || echo failed"},
                      PeerCase{"trailing_comment", "echo a # note"},
                      PeerCase{"empty", ""}, PeerCase{"comment_only", "# nothing to run"},
                      PeerCase{"longer_than_16K", "echo " + std::string(20000, 'L') + " end"},
                      PeerCase{"binary_bytes", "printf '\\000\\377\\n'"}),
    [](const ::testing::TestParamInfo<PeerCase>& i) { return std::string(i.param.name); });

TEST_F(Exec, PlantedLinkAtACaptureNameFailsTheCall) {
  const std::string target = dir_.Join("target");
  const std::string marker = dir_.Join("ran");
  for (const char* ext : {"out", "err"}) {
    const std::string name = CaptureName(ext);
    ASSERT_FALSE(Exists(name));
    // The link's target does not exist, so opening the name without O_EXCL would create it, and
    // the check on target would show that.
    ASSERT_EQ(symlink(target.c_str(), name.c_str()), 0);
    Plant(name);
    std::string out = "kept";
    EXPECT_EQ(CuExec(&out, "touch %s; echo x", marker.c_str()), -1) << ext;
    EXPECT_EQ(out, "kept");
    EXPECT_FALSE(Exists(marker)) << "the command ran";
    EXPECT_FALSE(Exists(target)) << "written through the link";
    // The planted link is not the call's to remove.
    EXPECT_TRUE(Exists(name));
    // Frees the name so the next round tests the other extension alone.
    unlink(name.c_str());
  }
  ExpectNoCaptureFiles();
}

TEST_F(Exec, LeftoverFilesOfOurOwnAreTruncatedAndUsed) {
  for (const char* ext : {"out", "err"}) {
    const std::string name = CaptureName(ext);
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "stale stale stale", 17), 17);
    close(fd);
    Plant(name);
  }
  std::string out, err;
  EXPECT_EQ(CuExec(&out, &err, "stat -c %%a %s; echo e >&2", CaptureName("err").c_str()), 0);
  EXPECT_EQ(out, "600\n") << "a reused capture is private again";
  EXPECT_EQ(err, "e\n");
  ExpectNoCaptureFiles();
}

// What a call killed half-way leaves: every later call from the same thread
// id (a forked child shares its parent's) meets those files.
TEST_F(Exec, ACallKilledHalfWayDoesNotBlockTheNext) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    CuExec(nullptr, static_cast<std::string*>(nullptr), "kill -9 $PPID; sleep 1");
    _exit(0);
  }
  Plant(CaptureName("out"));
  Plant(CaptureName("err"));
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_TRUE(Exists(CaptureName("out")));
  ASSERT_TRUE(Exists(CaptureName("err")));
  std::string out, err;
  EXPECT_EQ(CuExec(&out, &err, "echo next; echo also >&2"), 0);
  EXPECT_EQ(out, "next\n");
  EXPECT_EQ(err, "also\n");
  ExpectNoCaptureFiles();
}

// Leftovers that are not plainly ours: the call runs nothing and leaves them.
struct LeftoverCase {
  const char* name;
  // Makes the leftover at path; other is a free path in the test's folder.
  void (*make)(const std::string& path, const std::string& other);
};

void WriteMine(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "mine", 4), 4);
  close(fd);
}

class ExecLeftover : public Exec, public ::testing::WithParamInterface<LeftoverCase> {};

TEST_P(ExecLeftover, RefusedAndLeftAsItWas) {
  const std::string marker = dir_.Join("ran");
  for (const char* ext : {"out", "err"}) {
    const std::string name = CaptureName(ext);
    ASSERT_FALSE(Exists(name));
    Plant(name);
    GetParam().make(name, dir_.Join(std::string("other.") + ext));
    struct stat before;
    ASSERT_EQ(lstat(name.c_str(), &before), 0);
    std::string out = "kept", err = "kept";
    EXPECT_EQ(CuExec(&out, &err, "touch %s; echo x", marker.c_str()), -1) << ext;
    EXPECT_EQ(out, "kept");
    EXPECT_EQ(err, "kept");
    EXPECT_FALSE(Exists(marker)) << "the command ran";
    struct stat after;
    ASSERT_EQ(lstat(name.c_str(), &after), 0) << "the leftover is not the call's to remove";
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_size, before.st_size);
    Remove(name);
    ExpectNoCaptureFiles();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ExecLeftover,
    ::testing::Values(LeftoverCase{"another_users_file",
                                   [](const std::string& path, const std::string&) {
                                     WriteMine(path);
                                     ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
                                   }},
                      LeftoverCase{"fifo",
                                   [](const std::string& path, const std::string&) {
                                     ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
                                   }},
                      LeftoverCase{"second_link",
                                   [](const std::string& path, const std::string& other) {
                                     WriteMine(other);
                                     ASSERT_EQ(link(other.c_str(), path.c_str()), 0);
                                   }},
                      LeftoverCase{"link_to_our_file",
                                   [](const std::string& path, const std::string& other) {
                                     WriteMine(other);
                                     ASSERT_EQ(symlink(other.c_str(), path.c_str()), 0);
                                   }},
                      LeftoverCase{"directory",
                                   [](const std::string& path, const std::string&) {
                                     ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
                                   }}),
    [](const ::testing::TestParamInfo<LeftoverCase>& i) { return std::string(i.param.name); });

TEST_F(Exec, CaptureFilesArePrivate) {
  std::string out;
  // The command inspects its own capture files while they exist. %%a reaches the shell as %a, the
  // octal mode.
  EXPECT_EQ(CuExec(&out, "stat -c %%a %s %s", CaptureName("out").c_str(), CaptureName("err").c_str()), 0);
  EXPECT_EQ(out, "600\n600\n");
}

TEST_F(Exec, EachThreadUsesItsOwnFiles) {
  std::string a, b;
  pthread_t thread;
  struct Job {
    std::string* out;
    static void* run(void* p) {
      // The sleep keeps this call running while the main thread makes its own, so shared files
      // would collide or mix the two outputs.
      CuExec(static_cast<Job*>(p)->out, "sleep 0.2; echo thread");
      return nullptr;
    }
  } job{&b};
  ASSERT_EQ(ThreadStart(&thread, &Job::run, &job), 0);
  EXPECT_EQ(CuExec(&a, "echo main"), 0);
  // job and b live on this stack frame, so the thread must end before they are read or go out of
  // scope.
  pthread_join(thread, nullptr);
  EXPECT_EQ(a, "main\n");
  EXPECT_EQ(b, "thread\n");
}

}  // namespace
