// The directory watcher over real trees: the Part's small cases by hand, and
// larger changes compared with a Python model built on os.scandir and
// os.stat, with modification times set by touch -d @N.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cu.h"
#include "deep_tree.h"
#include "open_descriptors.h"
#include "run_program.h"
#include "temp_dir.h"
#include "thrown_message.h"
#include "util.h"
#include "util_streams.h"

namespace {

using Util::DirectoryWatcher;

// Builds small directory trees, changes them, and checks what DirectoryWatcher reports. The
// watcher hands its results to plain callbacks, which turn each event or visited entry into a line
// of text in a vector passed as user data, so whole sequences can be compared in order. Most tests
// take a snapshot through the constructor, change the tree and then compare; a successful
// comparison also becomes the baseline for the next. The larger tests run a Python script over the
// same tree and expect the same lines, so both must take their snapshots with no change in
// between.
std::wstring FromUtf8(const std::string& s) {
  std::wstring out;
  CuStrCpy16(out, s.c_str());
  return out;
}

// CuStrDupUTF8 returns a buffer that is released here with CuFree, after the copy; a null result
// becomes an empty string.
std::string ToUtf8(const std::wstring& w) {
  char* u = CuStrDupUTF8(w.c_str());
  std::string out(u != nullptr ? u : "");
  CuFree(u);
  return out;
}

// Events as "event depth path" lines, the model's form.
void Record(int event, const wchar_t* path, int depth, void* userData) {
  // In the expectations below, event 1 is an addition, 2 a modification and 3 a removal, so a new
  // d/f reads "1 1 <root>/d/f".
  static_cast<std::vector<std::string>*>(userData)->push_back(std::to_string(event) + " " + std::to_string(depth) +
                                                              " " + ToUtf8(path));
}

// The field order differs from Record: path, depth, then 1 for a directory or 0 for anything else.
// The file d/f gives "<root>/d/f 1 0".
void RecordVisit(const wchar_t* path, long isDirectory, int depth, void* userData) {
  static_cast<std::vector<std::string>*>(userData)->push_back(ToUtf8(path) + " " + std::to_string(depth) + " " +
                                                              std::to_string(isDirectory));
}

// Fixture for a tree under dir_. Helpers take names relative to that root. The ASSERT macros in
// the void helpers only leave the helper, so a failure is recorded but the test body goes on.
class Watcher : public test_support::TempDirTest {
 protected:
  // An empty name means the root itself, without a trailing slash.
  std::string P(const std::string& rel) const { return rel.empty() ? dir_.path() : dir_.Join(rel); }
  void File(const std::string& rel) {
    const int fd = open(P(rel).c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << rel;
    close(fd);
  }
  void Dir(const std::string& rel) { ASSERT_EQ(mkdir(P(rel).c_str(), 0755), 0) << rel; }
  // touch -d @seconds on each path (relative to the root).
  void SetTime(long seconds, const std::vector<std::string>& rels) {
    // The paths have to exist already, because touch creates missing files, and a stray one would
    // show up as an addition.
    std::vector<std::string> argv{"/usr/bin/touch", "-d", "@" + std::to_string(seconds)};
    for (const std::string& r : rels) argv.push_back(P(r));
    ASSERT_EQ(test_support::RunProgram(argv).status, 0);
  }
  std::wstring Root() const { return FromUtf8(dir_.path()); }
  std::string K(const std::string& rel) const { return P(rel); }

  // Returns the events in the order the callback got them. The comparison moves the baseline
  // forward, so a second call with no change in between returns an empty list.
  std::vector<std::string> Compare(DirectoryWatcher& w, int* result = nullptr) {
    std::vector<std::string> events;
    const int r = w.DoComparison(Record, &events);
    if (result != nullptr) *result = r;
    return events;
  }
  // The model's view: snapshot now into a file, later the events since.
  void ModelSnap(bool keep = false) { Model("snap", keep); }
  // Needs an earlier ModelSnap, which writes the snapshot file read here, and the same keep value
  // as that call.
  std::vector<std::string> ModelDiff(bool keep = false) { return test_support::OutputLines(Model("diff", keep)); }

 private:
  std::string Model(const char* command, bool keep) {
    std::vector<std::string> argv{test_support::kPython, TEST_SOURCE_DIR "/watcher_model.py", command,
                                  dir_.path(), store_.Join("snapshot.json")};
    if (keep) argv.push_back("keep");
    const test_support::ProgramResult r = test_support::RunProgram(argv);
    // EXPECT rather than ASSERT, since this method returns a value and ASSERT works only in void
    // functions.
    EXPECT_EQ(r.status, 0);
    return r.out;
  }
  // A folder apart from dir_, so that the model's snapshot file never appears in the tree being
  // watched.
  test_support::TempDir store_;
};

// The watcher is built only for the exception its constructor throws, whose text is returned.
std::wstring MessageOf(const wchar_t* root) {
  return test_support::ThrownMessage([root] { DirectoryWatcher w(root, nullptr, nullptr, 0); });
}

TEST_F(Watcher, RootMustBeADirectory) {
  File("plain");
  EXPECT_EQ(MessageOf(FromUtf8(P("plain")).c_str()), L"Supplied path is not a directory");
  EXPECT_EQ(MessageOf(FromUtf8(P("missing")).c_str()), L"Supplied path is not a directory");
  EXPECT_EQ(MessageOf(nullptr), L"Supplied path is not a directory");
}

TEST_F(Watcher, FirstComparisonWithoutASnapshotReportsEverythingAdded) {
  File("a");
  Dir("d");
  File("d/f");
  // With no initial snapshot there is nothing to compare with, so the whole tree counts as new. A
  // directory's addition comes before those of its contents.
  DirectoryWatcher w(Root().c_str(), nullptr, nullptr, DirectoryWatcher::kNoInitialSnapshot);
  int result = 0;
  EXPECT_EQ(Compare(w, &result), (std::vector<std::string>{"1 0 " + K("a"), "1 0 " + K("d"), "1 1 " + K("d/f")}));
  EXPECT_EQ(result, 1);
  EXPECT_EQ(Compare(w, &result), std::vector<std::string>{});
  EXPECT_EQ(result, 0);

  std::vector<std::string> visits;
  w.IterateOverCurrentSnapshot(RecordVisit, &visits);
  // Iteration runs the other way round from additions: d/f is visited before d.
  EXPECT_EQ(visits, (std::vector<std::string>{K("a") + " 0 0", K("d/f") + " 1 0", K("d") + " 0 1"}));
}

TEST_F(Watcher, AModifiedDirectoryComesAfterItsContents) {
  File("a");
  Dir("d");
  File("d/f");
  // Fixed times far in the past make every later change a definite one, whatever the clock says or
  // however fast the test runs.
  SetTime(1000, {"a", "d/f", "d"});
  DirectoryWatcher w(Root().c_str(), nullptr, nullptr, 0);
  // Setting a file's time does not touch its parent directory, so one event is expected and none
  // for d.
  SetTime(2000, {"d/f"});
  EXPECT_EQ(Compare(w), std::vector<std::string>{"2 1 " + K("d/f")});
  SetTime(3000, {"d/f", "d"});
  EXPECT_EQ(Compare(w), (std::vector<std::string>{"2 1 " + K("d/f"), "2 0 " + K("d")}));
}

TEST_F(Watcher, RemovalsComeChildrenFirstAndAfterAdditions) {
  Dir("d");
  File("d/f");
  DirectoryWatcher w(Root().c_str(), nullptr, nullptr, 0);
  ASSERT_EQ(unlink(P("d/f").c_str()), 0);
  ASSERT_EQ(rmdir(P("d").c_str()), 0);
  File("z");
  // The new z comes first although d sorts before it, then the removals from the inside out: depth
  // 1, then depth 0.
  EXPECT_EQ(Compare(w), (std::vector<std::string>{"1 0 " + K("z"), "3 1 " + K("d/f"), "3 0 " + K("d")}));
}

TEST_F(Watcher, DSStoreIsLeftOutUnlessKept) {
  File(".DS_Store");
  File("x");
  std::vector<std::string> visits;
  DirectoryWatcher plain(Root().c_str(), nullptr, nullptr, 0);
  plain.IterateOverCurrentSnapshot(RecordVisit, &visits);
  EXPECT_EQ(visits, std::vector<std::string>{K("x") + " 0 0"});
  visits.clear();
  DirectoryWatcher keeping(Root().c_str(), nullptr, nullptr, DirectoryWatcher::kKeepDSStore);
  keeping.IterateOverCurrentSnapshot(RecordVisit, &visits);
  // The same tree now gives both entries, x and .DS_Store.
  EXPECT_EQ(visits.size(), 2u);
}

// Reaches LoggingFilter through the user data pointer: the test sets the answer for directories
// and reads back what the filter saw.
struct FilterLog {
  std::vector<std::string> seen;
  bool statsReadBeforeFilter = false;
  int resultForDirectories = 3;
};

int LoggingFilter(Util::FileInfo& entry, int depth, void* userData) {
  FilterLog* log = static_cast<FilterLog*>(userData);
  log->seen.push_back(ToUtf8(entry.path) + " " + std::to_string(depth));
  // Sticky: one entry whose stats were read before the filter ran is enough to fail the check.
  if (entry.statsRead) log->statsReadBeforeFilter = true;
  const std::wstring name = entry.GetBaseName();
  // rfind with position 0 tests for a prefix. Of the names used here only "dir" matches; "inner"
  // and "other" always get 3, so a row changes the outcome for the directory alone.
  return name.rfind(L"dir", 0) == 0 ? log->resultForDirectories : 3;
}

TEST_F(Watcher, FilterBitsRecordAndDescend) {
  Dir("dir");
  File("dir/inner");
  File("other");
  struct Row {
    const char* name;
    int result;
    std::vector<std::string> visits;
    bool filterSeesInner;
  };
  // Bit 1 records an entry and bit 2 walks below it. The value 4 has neither bit and so acts like
  // 0, while 3 has both.
  const Row rows[] = {
      {"record only", 1, {K("dir") + " 0 1", K("other") + " 0 0"}, false},
      // The subtree is walked (the filter sees it) but hangs below nothing.
      {"descend only", 2, {K("other") + " 0 0"}, true},
      {"neither bit", 4, {K("other") + " 0 0"}, false},
      {"skip", 0, {K("other") + " 0 0"}, false},
      {"both", 3, {K("dir/inner") + " 1 0", K("dir") + " 0 1", K("other") + " 0 0"}, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FilterLog log;
    log.resultForDirectories = row.result;
    DirectoryWatcher w(Root().c_str(), LoggingFilter, &log, 0);
    std::vector<std::string> visits;
    w.IterateOverCurrentSnapshot(RecordVisit, &visits);
    EXPECT_EQ(visits, row.visits);
    bool sawInner = false;
    // The log holds path and depth, so the trailing " 1" is the depth of dir/inner.
    for (const std::string& s : log.seen) sawInner = sawInner || s == K("dir/inner") + " 1";
    EXPECT_EQ(sawInner, row.filterSeesInner);
    EXPECT_FALSE(log.statsReadBeforeFilter);
  }
}

TEST_F(Watcher, NullCallbackStillAnswersWhetherAnythingChanged) {
  DirectoryWatcher w(Root().c_str(), nullptr, nullptr, 0);
  EXPECT_EQ(w.DoComparison(nullptr, nullptr), 0);
  File("new");
  EXPECT_EQ(w.DoComparison(nullptr, nullptr), 1);
  // The call before returned 1 and also took over the new state, even without a callback, so
  // nothing is left to report.
  EXPECT_EQ(w.DoComparison(nullptr, nullptr), 0);
}

TEST_F(Watcher, FileReplacedByADirectoryInTheSameSecond) {
  File("x");
  SetTime(5000, {"x"});
  DirectoryWatcher w(Root().c_str(), nullptr, nullptr, 0);
  ASSERT_EQ(unlink(P("x").c_str()), 0);
  Dir("x");
  File("x/in");
  // Creating x/in has just updated the time of x, so it is set back afterwards. With the same time
  // as the old file, x itself gives no event although its kind changed; only its new content does.
  SetTime(5000, {"x"});
  // The root's own time is no entry of the snapshot.
  EXPECT_EQ(Compare(w), std::vector<std::string>{"1 1 " + K("x/in")});
}

TEST_F(Watcher, NamesAreKeptExactlyAndUndecodableOnesLeftOut) {
  File("a:b");
  File("back\\slash");
  // The byte 0xFF cannot occur in UTF-8, so this name has no decoded form and is missing from the
  // visits below.
  File("bad\xff");
  std::vector<std::string> visits;
  DirectoryWatcher w(Root().c_str(), nullptr, nullptr, 0);
  w.IterateOverCurrentSnapshot(RecordVisit, &visits);
  EXPECT_EQ(visits, (std::vector<std::string>{K("a:b") + " 0 0", K("back\\slash") + " 0 0"}));
}

TEST_F(Watcher, RootWithATrailingSlashGivesDoubledSlashes) {
  File("f");
  std::vector<std::string> visits;
  DirectoryWatcher w((Root() + L"/").c_str(), nullptr, nullptr, 0);
  w.IterateOverCurrentSnapshot(RecordVisit, &visits);
  // The separator is added to the root as given, without looking for one already there.
  EXPECT_EQ(visits, std::vector<std::string>{dir_.path() + "//f 0 0"});
}

TEST_F(Watcher, LinkBackToAnAncestorIsRecordedNotEntered) {
  Dir("d");
  File("d/f");
  // From inside d, ".." is the root. The link is listed as a directory at depth 1, and nothing is
  // listed below it, which is what stops an endless walk.
  ASSERT_EQ(symlink("..", P("d/up").c_str()), 0);
  std::vector<std::string> visits;
  DirectoryWatcher w(Root().c_str(), nullptr, nullptr, 0);
  w.IterateOverCurrentSnapshot(RecordVisit, &visits);
  EXPECT_EQ(visits, (std::vector<std::string>{K("d/f") + " 1 0", K("d/up") + " 1 1", K("d") + " 0 1"}));
}

// The flag is read through the pointer on each call, so a test can switch the exception on and off
// after the watcher is built.
int ThrowingFilter(Util::FileInfo& entry, int, void* userData) {
  if (*static_cast<bool*>(userData) && std::wstring(entry.GetBaseName()) == L"boom") throw Util::BaseException(L"boom");
  return 3;
}

TEST_F(Watcher, AFailedSnapshotLeavesTheOldOnesInPlace) {
  File("a");
  // Has to be false here because the constructor's own snapshot already runs the filter.
  bool armed = false;
  DirectoryWatcher w(Root().c_str(), ThrowingFilter, &armed, 0);
  File("boom");
  File("c");
  armed = true;
  EXPECT_THROW(w.DoComparison(nullptr, nullptr), Util::BaseException);
  std::vector<std::string> visits;
  w.IterateOverCurrentSnapshot(RecordVisit, &visits);
  // Only the entry from the first snapshot is there; nothing from the failed walk has leaked in.
  EXPECT_EQ(visits, std::vector<std::string>{K("a") + " 0 0"});
  armed = false;
  // Both files are still reported as additions, so the failed comparison did not move the
  // baseline.
  EXPECT_EQ(Compare(w), (std::vector<std::string>{"1 0 " + K("boom"), "1 0 " + K("c")}));
}

// A chain of directories far deeper than a host thread's stack could
// follow one frame per level, removed level by level whatever the test did.
class DeepWatcher : public Watcher {
 protected:
  static constexpr int kDepth = 3000;
  void SetUp() override {
    ASSERT_TRUE(test_support::AllowDescriptors(kDepth + 64));
    ASSERT_TRUE(test_support::MakeDirectoryChain(dir_.path(), "d", kDepth, "leaf"));
  }
  void TearDown() override { EXPECT_TRUE(test_support::RemoveTree(P("d"))); }
};

struct DeepCounts {
  int added = 0, maxDepth = -1, later = -1, visits = 0;
  std::string firstVisit;
};

void CountAdded(int event, const wchar_t*, int depth, void* userData) {
  DeepCounts* c = static_cast<DeepCounts*>(userData);
  if (event == DirectoryWatcher::kAdded) ++c->added;
  if (depth > c->maxDepth) c->maxDepth = depth;
}

void CountVisit(const wchar_t* path, long, int depth, void* userData) {
  DeepCounts* c = static_cast<DeepCounts*>(userData);
  if (c->visits++ == 0) c->firstVisit = std::to_string(depth) + " " + ToUtf8(path).substr(ToUtf8(path).rfind('/'));
}

TEST_F(DeepWatcher, SnapshotsComparisonsAndIterationFitASmallStack) {
  const std::wstring root = Root();
  DeepCounts counts;
  ASSERT_TRUE(test_support::RunOnSmallStack(test_support::kSmallStack, [&] {
    DirectoryWatcher w(root.c_str(), nullptr, nullptr, DirectoryWatcher::kNoInitialSnapshot);
    w.DoComparison(CountAdded, &counts);
    counts.later = w.DoComparison(nullptr, nullptr);
    w.IterateOverCurrentSnapshot(CountVisit, &counts);
  }));
  // kDepth directories and the leaf, the leaf kDepth levels down.
  EXPECT_EQ(counts.added, kDepth + 1);
  EXPECT_EQ(counts.maxDepth, kDepth);
  EXPECT_EQ(counts.later, 0);
  EXPECT_EQ(counts.visits, kDepth + 1);
  EXPECT_EQ(counts.firstVisit, std::to_string(kDepth) + " /leaf");
}

// A tree with a socket, a FIFO, a .DS_Store, a name with ':', a dangling link
// and a chain of directories whose paths pass 1,023 bytes.
class WatcherModel : public Watcher {
 protected:
  void SetUp() override {
    Dir("docs");
    File("docs/a.txt");
    File("docs/b:c");
    File("docs/.DS_Store");
    Dir("docs/old");
    File("docs/old/1");
    File("docs/old/2");
    Dir("media");
    File("media/\xc3\xa9t\xc3\xa9");
    ASSERT_EQ(mkfifo(P("media/fifo").c_str(), 0644), 0);
    MakeSocket(P("media/sock"));
    ASSERT_EQ(symlink("nowhere", P("media/dangling").c_str()), 0);
    std::string chain = "deep";
    Dir(chain);
    // Twelve names of 90 letters, each with a slash, add 12 * 91 = 1092 bytes to "deep". Every
    // single name stays below the usual limit of 255 bytes; only the whole path is long.
    for (int i = 0; i < 12; ++i) {
      chain += "/" + std::string(90, static_cast<char>('a' + i));
      Dir(chain);
    }
    deep_ = chain;
    File(deep_ + "/leaf");
    ASSERT_GT(P(deep_ + "/leaf").size(), 1023u);
    // media/dangling is not listed, because touch follows links and would create the missing
    // target.
    std::vector<std::string> all{"docs/a.txt", "docs/b:c", "docs/.DS_Store", "docs/old/1", "docs/old/2",
                                 "docs/old", "media/\xc3\xa9t\xc3\xa9", "media/fifo", "media/sock", deep_ + "/leaf"};
    // Cuts off the last component each time round, collecting every directory of the chain; the
    // loop stops at "deep", which is added below.
    for (std::string c = deep_; c != "deep"; c = c.substr(0, c.rfind('/'))) all.push_back(c);
    all.push_back("deep");
    all.push_back("docs");
    all.push_back("media");
    // Runs last, since creating an entry updates the time of the directory that holds it.
    SetTime(100000, all);
  }
  static void MakeSocket(const std::string& path) {
    const int s = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(s, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Strictly less, which leaves room for the terminator copied below.
    ASSERT_LT(path.size(), sizeof addr.sun_path);
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // Closing the descriptor leaves the socket's file in place, and that file is what the tests
    // need.
    close(s);
  }
  std::string deep_;
};

TEST_F(WatcherModel, EventsAgreeWithTheModel) {
  const int descriptors = test_support::OpenDescriptors();
  DirectoryWatcher w(Root().c_str(), nullptr, nullptr, 0);
  // Follows the watcher's snapshot with no change in between, so both start from the same tree.
  ModelSnap();
  // Add a directory with contents, remove one, modify files deep and shallow.
  Dir("docs/new");
  File("docs/new/x");
  File("docs/new/y");
  ASSERT_EQ(unlink(P("docs/old/1").c_str()), 0);
  ASSERT_EQ(unlink(P("docs/old/2").c_str()), 0);
  ASSERT_EQ(rmdir(P("docs/old").c_str()), 0);
  SetTime(200000, {deep_ + "/leaf", "media/fifo", "docs/.DS_Store"});
  ASSERT_EQ(unlink(P("media/sock").c_str()), 0);
  MakeSocket(P("media/sock2"));

  const std::vector<std::string> expected = ModelDiff();
  // Keeps two empty or nearly empty lists from agreeing by accident.
  EXPECT_GE(expected.size(), 9u);
  const std::vector<std::string> events = Compare(w);
  EXPECT_EQ(events, expected);
  // The order rules, read off the events.
  auto at = [&](const std::string& e) {
    // Gives the position of an event, or -1 when it is absent.
    for (size_t i = 0; i < events.size(); ++i)
      if (events[i] == e) return static_cast<long>(i);
    return -1L;
  };
  EXPECT_LT(at("1 1 " + K("docs/new")), at("1 2 " + K("docs/new/x")));
  EXPECT_LT(at("3 2 " + K("docs/old/1")), at("3 1 " + K("docs/old")));
  // "deep" has depth 0, the twelve long names 1 to 12, and the leaf 13.
  EXPECT_GE(at("2 13 " + K(deep_ + "/leaf")), 0);
  // Its time was changed as well, but this watcher was built without kKeepDSStore.
  EXPECT_EQ(at("2 1 " + K("docs/.DS_Store")), -1);
  EXPECT_EQ(Compare(w), std::vector<std::string>{});
  // Counted while the watcher is still alive, so it may not keep a descriptor open between
  // comparisons either.
  EXPECT_EQ(test_support::OpenDescriptors(), descriptors);
}

TEST_F(WatcherModel, EverythingAddedAgreesWithTheModelKeepingDSStore) {
  test_support::TempDir empty;
  // The model's "before" is an empty tree: snapshot an empty folder's view.
  DirectoryWatcher w(Root().c_str(), nullptr, nullptr,
                     DirectoryWatcher::kNoInitialSnapshot | DirectoryWatcher::kKeepDSStore);
  // An empty JSON object stands for a snapshot with no entries, so the model reports everything as
  // added, like a watcher without an initial snapshot. The file lies outside the watched tree.
  FILE* f = fopen((empty.Join("none.json")).c_str(), "w");
  ASSERT_NE(f, nullptr);
  fputs("{}", f);
  fclose(f);
  const test_support::ProgramResult r = test_support::RunProgram(
      {test_support::kPython, TEST_SOURCE_DIR "/watcher_model.py", "diff", dir_.path(), empty.Join("none.json"),
       "keep"});
  ASSERT_EQ(r.status, 0);
  // SetUp creates 26 entries, so a model that listed little or nothing fails here before the
  // comparison.
  EXPECT_GE(test_support::OutputLines(r.out).size(), 24u);
  EXPECT_EQ(Compare(w), test_support::OutputLines(r.out));
}

}  // namespace
