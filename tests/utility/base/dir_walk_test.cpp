// The depth-first walk: call order and kinds, the stop and skip results, and
// the walk of real trees against find(1), with link loops, dangling links,
// undecodable names and paths deeper than any fixed buffer.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wchar.h>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cu.h"
#include "deep_tree.h"
#include "open_descriptors.h"
#include "run_program.h"
#include "temp_dir.h"

namespace {

using test_support::OutputLines;
using test_support::OpenDescriptors;
using test_support::RunProgram;
using test_support::Wide;

// One callback of the walk. Kind 0 is a file or a dangling link, 1 a directory before its
// contents, and 2 the same directory once its contents are done.
struct Call {
  int kind;
  std::string path;
};

// Serves as both script and log: a test sets the skip and stop fields, Record reads them through
// the context pointer, and Walk hands back the filled copy.
struct Recorder {
  std::vector<Call> calls;
  // Result per path (default 0).
  std::string skip, stopAt;
  // No call has kind -1, so a Recorder left at its defaults never stops the walk.
  int stopKind = -1;
};

std::string Narrow(const wchar_t* w) {
  char* s = CuStrDupUTF8(w);
  std::string out = s;
  CuFree(s);
  return out;
}

// Logs the call before choosing the answer, so a call that stops the walk is still the last entry
// in calls. The answer 1 skips a directory's contents and counts only for kind 1, 2 stops the
// walk, and 0 goes on.
int Record(int kind, const wchar_t* path, void* context) {
  Recorder* r = static_cast<Recorder*>(context);
  r->calls.push_back({kind, Narrow(path)});
  const std::string& p = r->calls.back().path;
  if (kind == 1 && p == r->skip) return 1;
  if (p == r->stopAt && kind == r->stopKind) return 2;
  return 0;
}

size_t IndexOf(const Recorder& r, int kind, const std::string& path) {
  for (size_t i = 0; i < r.calls.size(); ++i)
    if (r.calls[i].kind == kind && r.calls[i].path == path) return i;
  return std::string::npos;
}

class DirWalkTest : public test_support::TempDirTest {
 protected:
  // The base tree is d/f and d/s/g. A full walk of it makes four calls: f, s entered, g, s left.
  // The root gets no call of its own.
  void SetUp() override {
    d = dir_.Join("d");
    ASSERT_EQ(mkdir(d.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((d + "/s").c_str(), 0755), 0);
    Touch(d + "/f");
    Touch(d + "/s/g");
  }
  static void Touch(const std::string& p) {
    int fd = open(p.c_str(), O_CREAT | O_WRONLY, 0644);
    // ASSERT returns from this helper only, so the test body carries on with the failure recorded.
    ASSERT_GE(fd, 0) << p;
    close(fd);
  }
  // The Recorder comes in by value, so the caller's script stays unchanged and each walk logs into
  // its own copy.
  Recorder Walk(const std::string& root, int* result = nullptr, Recorder r = Recorder()) {
    int rc = CuDoForEachFile(Wide(root).c_str(), Record, &r);
    if (result != nullptr) *result = rc;
    return r;
  }
  std::string d;
};

TEST_F(DirWalkTest, MissingAndEmptyDirectoriesMakeNoCall) {
  int rc = 1;
  EXPECT_TRUE(Walk(dir_.Join("missing"), &rc).calls.empty());
  EXPECT_EQ(rc, 0);
  ASSERT_EQ(mkdir(dir_.Join("empty").c_str(), 0755), 0);
  EXPECT_TRUE(Walk(dir_.Join("empty"), &rc).calls.empty());
  EXPECT_EQ(rc, 0);
  // A plain file as the root behaves like an empty directory: no call and result 0.
  EXPECT_TRUE(Walk(d + "/f", &rc).calls.empty());
  EXPECT_EQ(rc, 0);
}

TEST_F(DirWalkTest, DirectoriesComeBeforeAndLeaveAfterTheirContents) {
  // A trailing slash on the root must not show up in the reported paths, so both spellings expect
  // the same four.
  for (const std::string& root : {d, d + "/"}) {
    int rc = 1;
    Recorder r = Walk(root, &rc);
    EXPECT_EQ(rc, 0);
    ASSERT_EQ(r.calls.size(), 4u) << root;
    size_t f = IndexOf(r, 0, d + "/f"), s = IndexOf(r, 1, d + "/s");
    size_t g = IndexOf(r, 0, d + "/s/g"), leave = IndexOf(r, 2, d + "/s");
    ASSERT_NE(f, std::string::npos);
    ASSERT_NE(leave, std::string::npos);
    EXPECT_LT(s, g);
    // g is the only entry of s, so leaving s must follow it directly. Where f falls is open: f, s,
    // g, leave and s, g, leave, f both pass.
    EXPECT_EQ(g + 1, leave);
  }
}

TEST_F(DirWalkTest, SkipAndStopResults) {
  Recorder skip;
  skip.skip = d + "/s";
  Recorder r = Walk(d, nullptr, skip);
  // Answering 1 on entry drops the contents and the leaving call too, so kind 1 without a kind 2
  // is a normal pair for a skipped directory.
  EXPECT_EQ(IndexOf(r, 0, d + "/s/g"), std::string::npos);
  EXPECT_EQ(IndexOf(r, 2, d + "/s"), std::string::npos);

  struct Stop {
    int kind;
    std::string path;
    int result;
  };
  // Stopping at a file or on entry gives -2, while the same answer from a leaving call gives 0.
  for (const Stop& c : {Stop{0, d + "/s/g", -2}, Stop{1, d + "/s", -2}, Stop{2, d + "/s", 0}}) {
    Recorder stop;
    stop.stopAt = c.path;
    stop.stopKind = c.kind;
    int rc = 1;
    r = Walk(d, &rc, stop);
    EXPECT_EQ(rc, c.result) << c.kind;
    EXPECT_EQ(r.calls.back().path, c.path);
  }
}

TEST_F(DirWalkTest, DanglingLinkIsKindZero) {
  ASSERT_EQ(symlink("nowhere", (d + "/dangling").c_str()), 0);
  Recorder r = Walk(d);
  EXPECT_NE(IndexOf(r, 0, d + "/dangling"), std::string::npos);
}

TEST_F(DirWalkTest, AgreesWithFindAndReportsLoopsWithoutEnteringThem) {
  ASSERT_EQ(mkdir((d + "/s/t").c_str(), 0755), 0);
  Touch(d + "/s/t/h");
  // Link targets are relative to the folder holding the link: up leads to d/s and top to d, both
  // ancestors of s/t. linked is a second way into s/t.
  ASSERT_EQ(symlink("..", (d + "/s/t/up").c_str()), 0);
  ASSERT_EQ(symlink("../..", (d + "/s/t/top").c_str()), 0);
  ASSERT_EQ(symlink("s/t", (d + "/linked").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", (d + "/dangling").c_str()), 0);

  Recorder r = Walk(d);
  // linked/up is s, no ancestor of linked (= s/t), so it is entered; its t is.
  const std::set<std::string> loops = {d + "/s/t/up", d + "/s/t/top", d + "/linked/top", d + "/linked/up/t"};
  std::set<std::string> ours, dirs;
  for (const Call& c : r.calls) {
    // A leaving call repeats the path of its entering call and would trip the check for
    // duplicates.
    if (c.kind == 2) continue;
    EXPECT_TRUE(ours.insert(c.path).second) << "twice: " << c.path;
    if (c.kind == 1) dirs.insert(c.path);
  }
  for (const std::string& loop : loops) {
    EXPECT_EQ(dirs.count(loop), 1u) << loop;
    // A loop is reported with kind 1 but never left. find -L does not list such links, so they are
    // taken out of both sets before the comparison.
    EXPECT_EQ(IndexOf(r, 2, loop), std::string::npos) << "entered " << loop;
    ours.erase(loop);
  }
  auto found = OutputLines(RunProgram({"/usr/bin/find", "-L", d, "-mindepth", "1"}).out);
  EXPECT_EQ(ours, std::set<std::string>(found.begin(), found.end()));
  auto foundDirs = OutputLines(RunProgram({"/usr/bin/find", "-L", d, "-mindepth", "1", "-type", "d"}).out);
  for (const std::string& loop : loops) dirs.erase(loop);
  EXPECT_EQ(dirs, std::set<std::string>(foundDirs.begin(), foundDirs.end()));

  // Without links the walk is the plain tree of find -mindepth 1.
  unlink((d + "/s/t/up").c_str());
  unlink((d + "/s/t/top").c_str());
  unlink((d + "/linked").c_str());
  // The dangling link is still there. Plain find lists the link itself, and the walk reports it as
  // kind 0, so the sets still match.
  r = Walk(d);
  ours.clear();
  for (const Call& c : r.calls)
    if (c.kind != 2) ours.insert(c.path);
  found = OutputLines(RunProgram({"/usr/bin/find", d, "-mindepth", "1"}).out);
  EXPECT_EQ(ours, std::set<std::string>(found.begin(), found.end()));
}

TEST_F(DirWalkTest, PathsLongerThanAnyFixedBufferAreWalked) {
  std::string deep = d;
  const std::string part(100, 'x');
  // Each level adds 101 characters, so 15 levels add 1515 to the length of d.
  for (int i = 0; i < 15; ++i) {
    deep += "/" + part;
    ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
  }
  Touch(deep + "/leaf");
  ASSERT_GT(deep.size(), 1500u);
  Recorder r = Walk(d);
  EXPECT_NE(IndexOf(r, 0, deep + "/leaf"), std::string::npos);
  auto found = OutputLines(RunProgram({"/usr/bin/find", d, "-mindepth", "1"}).out);
  size_t entries = 0;
  // Adds 1 for kinds 0 and 1. Here that is 15 deep directories, leaf, f, s and g, 19 in all.
  for (const Call& c : r.calls) entries += c.kind != 2;
  EXPECT_EQ(entries, found.size());
}

TEST_F(DirWalkTest, NamesThatAreNotUtf8AreSkipped) {
  Touch(d + "/\xff\xfe");
  Touch(d + "/caf\xc3\xa9");
  Recorder r = Walk(d);
  EXPECT_NE(IndexOf(r, 0, d + "/caf\xc3\xa9"), std::string::npos);
  // The base tree's four calls plus the accented name. The bytes ff and fe never occur in UTF-8,
  // so that file gets no call.
  EXPECT_EQ(r.calls.size(), 5u);
}

// A chain of directories far deeper than a small stack could follow one call
// frame per level, removed level by level whatever the test did.
class DeepDirWalk : public DirWalkTest {
 protected:
  static constexpr int kDepth = 3000;
  void SetUp() override {
    DirWalkTest::SetUp();
    ASSERT_TRUE(test_support::AllowDescriptors(kDepth + 64));
    ASSERT_TRUE(test_support::MakeDirectoryChain(d, "c", kDepth, "leaf"));
  }
  void TearDown() override { EXPECT_TRUE(test_support::RemoveTree(d + "/c")); }
};

struct KindCounts {
  long kinds[3] = {0, 0, 0};
  size_t longest = 0;
};

int CountKinds(int kind, const wchar_t* path, void* context) {
  KindCounts* c = static_cast<KindCounts*>(context);
  ++c->kinds[kind];
  c->longest = std::max(c->longest, wcslen(path));
  return 0;
}

TEST_F(DeepDirWalk, TheWalkFitsASmallStack) {
  KindCounts counts;
  int result = 1;
  ASSERT_TRUE(test_support::RunOnSmallStack(test_support::kSmallStack, [&] {
    result = CuDoForEachFile(Wide(d).c_str(), CountKinds, &counts);
  }));
  EXPECT_EQ(result, 0);
  // f, s/g and the leaf; s and every level of the chain, entered and left.
  EXPECT_EQ(counts.kinds[0], 3);
  EXPECT_EQ(counts.kinds[1], kDepth + 1);
  EXPECT_EQ(counts.kinds[2], kDepth + 1);
  EXPECT_EQ(counts.longest, d.size() + 2 * kDepth + 5);  // d, "/c" per level, "/leaf"
}

// Lets directories pass and throws at the first file, when the walk is already inside at least one
// directory.
int Throw(int kind, const wchar_t*, void*) {
  if (kind == 0) throw std::runtime_error("callback failed");
  return 0;
}

TEST_F(DirWalkTest, CallbackExceptionLeavesNoHandleOpen) {
  // Counted before the walk, so a directory left open while the exception passes through would
  // make the later count higher.
  const int before = OpenDescriptors();
  EXPECT_THROW(CuDoForEachFile(Wide(d).c_str(), Throw, nullptr), std::runtime_error);
  EXPECT_EQ(OpenDescriptors(), before);
}

}  // namespace
