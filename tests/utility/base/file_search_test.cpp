// The file search over real trees, against find(1) run with -L (links
// followed, as the search does) in the C locale.
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "as_nobody.h"
#include "cu.h"
#include "deep_tree.h"
#include "open_descriptors.h"
#include "run_program.h"
#include "temp_dir.h"

namespace {

// The text is passed as a C string, so anything after an embedded NUL would be lost; no test here
// passes one.
std::wstring FromUtf8(const std::string& s) {
  std::wstring out;
  CuStrCpy16(out, s.c_str());
  return out;
}

// A null conversion result becomes an empty string, which no expected path equals, so it shows up
// as a mismatch. The converted buffer belongs to the caller and goes back through CuFree.
std::string ToUtf8(const wchar_t* w) {
  char* u = CuStrDupUTF8(w);
  std::string out(u != nullptr ? u : "");
  CuFree(u);
  return out;
}

// An empty string stands for a getcwd failure.
std::string Cwd() {
  char buf[PATH_MAX];
  return getcwd(buf, sizeof buf) != nullptr ? buf : "";
}

// Every result of one search, as UTF-8.
std::vector<std::string> Search(const std::string& dir, const std::wstring& pattern, int recurse, int dirsOnly) {
  std::vector<std::string> out;
  CuFindHandle* h = nullptr;
  const std::wstring wdir = FromUtf8(dir);
  // Zero means there is no result at all, and the handle must then be null. Otherwise the first
  // result is already in h->current, which is why the loop below reads before it advances.
  if (CuFindFirstFile(&h, wdir.c_str(), pattern.c_str(), recurse, dirsOnly) == 0) {
    EXPECT_EQ(h, nullptr);
    return out;
  }
  do {
    out.push_back(ToUtf8(h->current));
  } while (CuFindNextFile(&h));
  // Running out of results does not release the handle. CuFindClose does that, and it also sets
  // the caller's pointer to null.
  CuFindClose(&h);
  EXPECT_EQ(h, nullptr);
  return out;
}

// find -L stats whole paths, so trees past PATH_MAX need follow false.
std::vector<std::string> Find(const std::vector<std::string>& args, bool follow = true) {
  std::vector<std::string> argv{"/usr/bin/find"};
  // find accepts -L only ahead of the starting paths, so it goes in before the caller's arguments.
  if (follow) argv.push_back("-L");
  argv.insert(argv.end(), args.begin(), args.end());
  const test_support::ProgramResult r = test_support::RunProgram(argv, "", {"LC_ALL=C"});
  return test_support::OutputLines(r.out);
}

// Each test builds its tree below root_ and states its expectations as absolute paths made by P.
class FileSearch : public test_support::TempDirTest {
 protected:
  void SetUp() override {
    // The search reports physical paths. If the temporary folder were itself reached through a
    // link, every expected path would differ, so root_ is resolved first. With a null second
    // argument realpath allocates the result, which free releases.
    char* real = realpath(dir_.path().c_str(), nullptr);
    ASSERT_NE(real, nullptr);
    root_ = real;
    free(real);
  }
  std::string P(const std::string& rel) const { return root_ + "/" + rel; }
  void File(const std::string& rel) {
    const int fd = open(P(rel).c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << rel;
    close(fd);
  }
  // Only the last component is made, so a parent must be created before its children.
  void Dir(const std::string& rel) { ASSERT_EQ(mkdir(P(rel).c_str(), 0755), 0) << rel; }
  std::string root_;
};

TEST_F(FileSearch, RecurseAndDirectoriesOnly) {
  File("a.txt");
  File("b.log");
  Dir("s");
  File("s/c.txt");
  EXPECT_EQ(Search(root_, L"*.txt", 0, 0), std::vector<std::string>{P("a.txt")});
  std::vector<std::string> deep = Search(root_, L"*.txt", 1, 0);
  // The vectors are compared element by element, so the search has to give find's order as well as
  // its set of files.
  EXPECT_EQ(deep, Find({root_, "-type", "f", "-name", "*.txt"}));
  EXPECT_EQ(deep.size(), 2u);
  // With dirsOnly set the pattern plays no part: nothing is called *.none, yet "s" is returned,
  // and the recurse flag makes no difference to this tree.
  for (int recurse : {0, 1}) EXPECT_EQ(Search(root_, L"*.none", recurse, 1), std::vector<std::string>{P("s")});
}

TEST_F(FileSearch, AgreesWithFindOnAMixedTree) {
  // Parents come before their children in this list because Dir makes one level at a time.
  for (const char* d : {"src", "src/lib", "src/lib/x", "docs", ".git", "empty"}) Dir(d);
  for (const char* f : {"a.c", "b.h", ".hidden", "README", "src/main.c", "src/lib/util.c", "src/lib/util.h",
                        "src/lib/x/y.c", "docs/a.tar.gz", ".git/config", "\xc3\xa9t\xc3\xa9.c", "x:y.c"})
    File(f);
  // The pipe and the dangling link match *.c but are not regular files, so neither side may list
  // them. alias.c leads to a.c and counts as a file once links are followed.
  ASSERT_EQ(mkfifo(P("pipe.c").c_str(), 0644), 0);
  ASSERT_EQ(symlink("nowhere.c", P("dangling.c").c_str()), 0);
  ASSERT_EQ(symlink("a.c", P("alias.c").c_str()), 0);
  for (const char* pattern : {"*", "*.c", "?.c", "[ab]*", ".*", "*.*", "\xc3\xa9*", "README"}) {
    SCOPED_TRACE(pattern);
    const std::wstring w = FromUtf8(pattern);
    // find's -name lets * match a leading dot, so .hidden and .git/config are expected for "*"
    // too.
    EXPECT_EQ(Search(root_, w, 1, 0), Find({root_, "-type", "f", "-name", pattern}));
    EXPECT_EQ(Search(root_, w, 0, 0), Find({root_, "-maxdepth", "1", "-type", "f", "-name", pattern}));
  }
  // -mindepth 1 keeps the starting directory itself out of find's answer, as the search does not
  // report it either.
  EXPECT_EQ(Search(root_, L"*", 0, 1), Find({root_, "-mindepth", "1", "-maxdepth", "1", "-type", "d"}));
}

// A chain of directories too deep for whole paths, made and removed one
// level at a time.
class DeepFileSearch : public FileSearch {
 protected:
  void TearDown() override {
    // rm walks by descriptors too; the temporary folder's own removal could not.
    if (!top_.empty()) test_support::RunProgram({"/usr/bin/rm", "-rf", P(top_)});
  }
  std::string top_;
};

TEST_F(DeepFileSearch, DeepTreesHaveNoPathLimit) {
  std::string chain;
  int fd = open(root_.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  // Each level adds 101 bytes to the path, so 45 levels give 4545, past the 4096 of PATH_MAX on
  // Linux, while each name of 100 stays within the limit for a single component.
  for (int i = 0; i < 45; ++i) {
    const std::string name(100, static_cast<char>('a' + i % 26));
    // Set before the directory is made, so that TearDown can remove a chain that was only partly
    // built.
    if (i == 0) top_ = name;
    chain += (i ? "/" : "") + name;
    ASSERT_EQ(mkdirat(fd, name.c_str(), 0755), 0);
    // Each level is reached from its parent's descriptor, since a whole path would soon be
    // refused. The parent is closed once the child is open, so at most two levels are held at a
    // time.
    const int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    close(fd);
    fd = next;
    ASSERT_GE(fd, 0);
  }
  const int leaf = openat(fd, "leaf.txt", O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(leaf, 0);
  close(leaf);
  close(fd);
  ASSERT_GT(P(chain).size(), size_t{PATH_MAX});
  const std::vector<std::string> got = Search(root_, L"*.txt", 1, 0);
  // Has to be an ASSERT, because got[0] is read below.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got, Find({root_, "-type", "f", "-name", "*.txt"}, false));
  EXPECT_EQ(got[0], P(chain + "/leaf.txt"));
}

// A chain of directories far deeper than a small stack could follow one call
// frame per level.
class DeeperThanTheStack : public FileSearch {
 protected:
  static constexpr int kDepth = 3000;
  void SetUp() override {
    FileSearch::SetUp();
    // Asks for one descriptor per level and 64 to spare, 3064 in all, before the chain is built
    // and searched.
    ASSERT_TRUE(test_support::AllowDescriptors(kDepth + 64));
    ASSERT_TRUE(test_support::MakeDirectoryChain(root_, "d", kDepth, "leaf.txt"));
  }
  void TearDown() override { EXPECT_TRUE(test_support::RemoveTree(P("d"))); }
};

TEST_F(DeeperThanTheStack, TheSearchFitsASmallStack) {
  std::vector<std::string> got, dirs;
  // Only the searches run on the small stack. Their results are captured by reference and compared
  // afterwards on the ordinary one.
  ASSERT_TRUE(test_support::RunOnSmallStack(test_support::kSmallStack, [&] {
    got = Search(root_, L"*.txt", 1, 0);
    // Asking for directories returns the top level alone even with recurse set: one "d", not 3000.
    dirs = Search(root_, L"*", 1, 1);
  }));
  std::string chain;
  // 3000 levels of "/d" are 6000 characters, so the expected path is also longer than PATH_MAX.
  for (int i = 0; i < kDepth; ++i) chain += "/d";
  EXPECT_EQ(got, std::vector<std::string>{root_ + chain + "/leaf.txt"});
  EXPECT_EQ(dirs, std::vector<std::string>{P("d")});
}

TEST_F(FileSearch, ResultsArePhysicalPathsAndLinkCyclesAreNotFollowed) {
  Dir("real");
  File("real/f.txt");
  Dir("real/sub");
  File("real/sub/g.txt");
  // Link targets are relative to the directory holding the link: "via" leads to real, and "up",
  // inside real/sub, leads back to real.
  ASSERT_EQ(symlink("real", P("via").c_str()), 0);
  ASSERT_EQ(symlink("..", P("real/sub/up").c_str()), 0);
  // Counted before the first search, so a descriptor left open by either search shows in the
  // comparison at the end.
  const int before = test_support::OpenDescriptors();
  // Through the link the search reports where the files really are.
  EXPECT_EQ(Search(P("via"), L"*.txt", 1, 0), (std::vector<std::string>{P("real/f.txt"), P("real/sub/g.txt")}));
  // From the top, "via" and "real" lead to the same files; "up" leads back
  // into a directory being walked and is not entered.
  std::vector<std::string> all = Search(root_, L"g.txt", 1, 0);
  // The file is found twice, once by way of "real" and once by way of "via", and both times under
  // its physical path.
  for (const std::string& p : all) EXPECT_EQ(p, P("real/sub/g.txt"));
  EXPECT_EQ(all.size(), 2u);
  EXPECT_EQ(test_support::OpenDescriptors(), before);
}

// The bytes FF and FE never occur in UTF-8. inner.txt has a valid name, but its path runs through
// a directory that cannot be expressed, so it is left out too.
TEST_F(FileSearch, NamesThatAreNotUtf8AreSkipped) {
  File("bad\xff.txt");
  Dir("bad\xfe");
  File("bad\xfe/inner.txt");
  File("good.txt");
  EXPECT_EQ(Search(root_, L"*", 1, 0), std::vector<std::string>{P("good.txt")});
  EXPECT_EQ(Search(root_, L"*", 0, 1), std::vector<std::string>{});
}

// Here the link's own name is valid and only its target is not. Results carry the physical path,
// so everything reached through "via" has to be dropped as well.
TEST_F(FileSearch, ResultsUnderAPhysicalPathThatIsNotUtf8AreSkipped) {
  Dir("bad\xff");
  File("bad\xff/f.txt");
  Dir("bad\xff/sub");
  File("ok.txt");
  ASSERT_EQ(symlink("bad\xff", P("via").c_str()), 0);
  struct Row {
    const char* name;
    std::string dir;
    int recurse, dirsOnly;
    std::vector<std::string> expected;
  };
  const Row rows[] = {
      {"files through the link", P("via"), 1, 0, {}},
      {"directories through the link", P("via"), 0, 1, {}},
      {"the link met on the way", root_, 1, 0, {P("ok.txt")}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(Search(r.dir, L"*", r.recurse, r.dirsOnly), r.expected);
  }
}

// The suite runs as root, whom no permission stops: these searches run as
// nobody in a child process.
class UnprivilegedSearch : public FileSearch {
 protected:
  void SetUp() override {
    FileSearch::SetUp();
    // The other user must be able to enter and list the root; otherwise every search would fail
    // there and the rows would prove nothing about the directories below.
    ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
  }
  // Each search's results as lines, then an empty line.
  static std::string SearchAsNobody(const std::vector<std::pair<std::string, int>>& searches) {
    const test_support::NobodyResult r = test_support::RunAsNobody([&] {
      std::string out;
      for (const auto& [dir, dirsOnly] : searches) {
        CuFindHandle* h = nullptr;
        const std::wstring wdir = FromUtf8(dir);
        // A search without results adds only the empty line, so each search keeps its place in the
        // output.
        if (CuFindFirstFile(&h, wdir.c_str(), L"*", 1, dirsOnly) != 0) {
          do out += ToUtf8(h->current) + "\n";
          while (CuFindNextFile(&h));
          CuFindClose(&h);
        }
        out += "\n";
      }
      return out;
    });
    EXPECT_TRUE(r.ran);
    return r.out;
  }
};

TEST_F(UnprivilegedSearch, ADirectoryThatCannotBeEnteredGivesNothing) {
  Dir("tree");
  File("tree/open.txt");
  Dir("tree/locked");
  File("tree/locked/x.txt");
  Dir("tree/locked/sub");
  Dir("listless");
  File("listless/y.txt");
  // Names in this directory can be listed but not examined or entered. The directory itself can
  // still be examined from its parent, so a search for directories in "tree" does report it.
  ASSERT_EQ(chmod(P("tree/locked").c_str(), 0444), 0);  // read, no search
  ASSERT_EQ(chmod(P("listless").c_str(), 0111), 0);     // search, no read
  struct Row {
    const char* name;
    std::string dir;
    int dirsOnly;
    std::string expected;
  };
  const Row rows[] = {
      {"the top", P("tree/locked"), 0, ""},
      {"the top, directories", P("tree/locked"), 1, ""},
      {"below", P("tree"), 0, P("tree/open.txt") + "\n"},
      {"below, directories", P("tree"), 1, P("tree/locked") + "\n"},
      {"unreadable top", P("listless"), 0, ""},
  };
  std::vector<std::pair<std::string, int>> searches;
  std::string expected;
  for (const Row& r : rows) {
    searches.emplace_back(r.dir, r.dirsOnly);
    // Mirrors the output of SearchAsNobody: the row's lines and then an empty one, so a row
    // without results contributes a single newline.
    expected += r.expected + "\n";
  }
  EXPECT_EQ(SearchAsNobody(searches), expected);
}

TEST_F(FileSearch, TheWorkingDirectoryIsNeverChanged) {
  Dir("sub");
  File("sub/x.txt");
  // The working directory belongs to the whole process, so it is put back at the end for the tests
  // that follow.
  const std::string before = Cwd();
  ASSERT_EQ(chdir(root_.c_str()), 0);
  // A relative directory is taken from the working directory.
  EXPECT_EQ(Search("sub", L"*.txt", 0, 0), std::vector<std::string>{P("sub/x.txt")});
  EXPECT_EQ(Cwd(), root_);
  EXPECT_EQ(Search("missing", L"*", 1, 0), std::vector<std::string>{});
  EXPECT_EQ(Cwd(), root_);
  ASSERT_EQ(chdir(before.c_str()), 0);
}

TEST_F(FileSearch, MissingDirectoryGivesZeroAndANullHandle) {
  // Starts as a non-null value, so the check below proves that the failing call itself cleared it.
  CuFindHandle* h = reinterpret_cast<CuFindHandle*>(&h);
  EXPECT_EQ(CuFindFirstFile(&h, FromUtf8(P("missing")).c_str(), L"*", 1, 0), 0);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(CuFindFirstFile(&h, FromUtf8(root_).c_str(), L"*", 1, 0), 0);  // empty
  // A null handle pointer is answered with 0 even though the directory exists.
  EXPECT_EQ(CuFindFirstFile(nullptr, L"/", L"*", 0, 0), 0);
}

TEST_F(FileSearch, AccessorsSplitTheCurrentResult) {
  File(".profile");
  CuFindHandle* h = nullptr;
  ASSERT_EQ(CuFindFirstFile(&h, FromUtf8(root_).c_str(), L".profile", 0, 0), 1);
  struct Row {
    // The accessors share one contract: with a null buffer they return a new copy to be released
    // with CuFree, otherwise they fill the given buffer and return it.
    wchar_t* (*get)(CuFindHandle*, wchar_t*);
    std::wstring expected;
  };
  const Row rows[] = {
      {CuFindGetPathNameExtension, FromUtf8(P(".profile"))},
      {CuFindGetPath, FromUtf8(root_)},
      {CuFindGetNameExtension, L".profile"},
      {CuFindGetName, L""},
      {CuFindGetExtension, L".profile"},
  };
  for (const Row& r : rows) {
    wchar_t* copy = r.get(h, nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::wstring(copy), r.expected);
    CuFree(copy);
    // The filler makes a missing terminator visible, as the string read back would then run on
    // into # characters.
    std::vector<wchar_t> buf(4096, L'#');
    EXPECT_EQ(r.get(h, buf.data()), buf.data());
    EXPECT_EQ(std::wstring(buf.data()), r.expected);
  }
  // After the last result everything answers null.
  EXPECT_EQ(CuFindNextFile(&h), 0);
  // The handle is still open here and only its current result is gone, so the accessors can be
  // called but have nothing to give.
  EXPECT_EQ(h->current, nullptr);
  for (const Row& r : rows) EXPECT_EQ(r.get(h, nullptr), nullptr);
  CuFindClose(&h);
  EXPECT_EQ(h, nullptr);
  // Closing an already cleared handle, or passing a null pointer, must do nothing.
  CuFindClose(&h);
  CuFindClose(nullptr);
}

TEST_F(FileSearch, NameAndExtensionSplitAtTheLastDot) {
  struct Row {
    const char* file;
    const wchar_t* name;
    const wchar_t* extension;
  };
  // The dot belongs to the extension, so name and extension joined give the file name again.
  // Without a dot the extension is an empty string, not null.
  const Row rows[] = {{"a.tar.gz", L"a.tar", L".gz"}, {"README", L"README", L""}, {"x.", L"x", L"."}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.file);
    File(r.file);
    CuFindHandle* h = nullptr;
    // The file's own name is the pattern, so files left by earlier rows do not match.
    ASSERT_EQ(CuFindFirstFile(&h, FromUtf8(root_).c_str(), FromUtf8(r.file).c_str(), 0, 0), 1);
    wchar_t* name = CuFindGetName(h, nullptr);
    wchar_t* ext = CuFindGetExtension(h, nullptr);
    EXPECT_STREQ(name, r.name);
    EXPECT_STREQ(ext, r.extension);
    CuFree(name);
    CuFree(ext);
    CuFindClose(&h);
  }
}

}  // namespace
