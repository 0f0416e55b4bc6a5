// Directory creation and removal against mkdir -p, dirname and basename
// against coreutils, the temporary and module directories.

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cu.h"
#include "run_program.h"
#include "small_stack.h"
#include "temp_dir.h"

namespace {

using test_support::RunProgram;
using test_support::Wide;

// stat follows links, so a link to a directory counts as one; a missing path gives false.
bool IsDir(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string Utf8(const std::wstring& w) {
  char* s = CuStrDupUTF8(w.c_str());
  std::string out = s;
  CuFree(s);
  return out;
}

// Takes over a string the library allocated and frees it. A null result becomes visible text, so
// the comparison fails with a message instead of crashing.
std::wstring Take(wchar_t* w) {
  std::wstring out = w != nullptr ? w : L"(null)";
  CuFree(w);
  return out;
}

using DirectoriesTest = test_support::TempDirTest;

TEST_F(DirectoriesTest, CreateAndRemove) {
  const std::string a = dir_.Join("a");
  EXPECT_EQ(CuDirCreate(Wide(a).c_str(), -1), 0);
  EXPECT_TRUE(IsDir(a));
  // Creating a directory that exists is an error here, unlike in CuDirCreatePath, which accepts an
  // existing path.
  EXPECT_EQ(CuDirCreate(Wide(a).c_str(), -1), -1);
  EXPECT_EQ(CuDirRemove(Wide(a).c_str()), 0);
  EXPECT_FALSE(IsDir(a));
  EXPECT_EQ(CuDirRemove(Wide(a).c_str()), -1);
}

TEST_F(DirectoriesTest, CreatePathMatchesMkdirP) {
  // The shapes cover a trailing slash, a doubled slash, a step back through \"..\" and non-ASCII
  // names. For m/n/../o, mkdir -p makes m, m/n and m/o, so n has to be created although the final
  // path does not need it.
  const std::vector<std::string> shapes = {"x/y/z", "x/y/z/", "p//q", "m/n/../o", "deep/\xc3\xa9t\xc3\xa9/k"};
  for (const std::string& shape : shapes) {
    // Fresh roots for each shape, so nothing made for an earlier one can hide a missing directory.
    test_support::TempDir ours, theirs;
    std::wstring wide;
    wchar_t* w = CuStrDup16((ours.path() + "/" + shape).c_str());
    wide = w;
    CuFree(w);
    EXPECT_EQ(CuDirCreatePath(wide.c_str(), -1), 0) << shape;
    ASSERT_EQ(RunProgram({"/usr/bin/mkdir", "-p", theirs.path() + "/" + shape}).status, 0);
    // %P prints paths relative to the root, so the two listings can be equal although the roots
    // differ; %y adds the type, as in \"m/o d\".
    auto list = [](const std::string& root) {
      return RunProgram({"/usr/bin/find", root, "-mindepth", "1", "-printf", "%P %y\n"}).out;
    };
    std::string a = list(ours.path()), b = list(theirs.path());
    std::vector<std::string> la = test_support::OutputLines(a), lb = test_support::OutputLines(b);
    // find lists entries in directory order, which may differ between the two trees.
    std::sort(la.begin(), la.end());
    std::sort(lb.begin(), lb.end());
    EXPECT_EQ(la, lb) << shape;
  }
}

TEST_F(DirectoriesTest, CreatePathOnAFileSucceedsWithoutCreating) {
  const std::string f = dir_.Join("file");
  FILE* fp = fopen(f.c_str(), "w");
  fclose(fp);
  // mkdir -p would fail on an existing file, so this result is pinned separately from the
  // comparison above. Going below the file still fails.
  EXPECT_EQ(CuDirCreatePath(Wide(f).c_str(), -1), 0);
  EXPECT_FALSE(IsDir(f));
  EXPECT_EQ(CuDirCreatePath(Wide(f + "/below").c_str(), -1), -1);
}

TEST_F(DirectoriesTest, CreateMissingDirectoriesMakesTheFilesDirectory) {
  // The last component is taken as the file's name and is not created. A bare name or a file
  // directly under the root leaves nothing to make and gives 0.
  EXPECT_EQ(CuDirCreateMissingDirectories(Wide(dir_.Join("x/y/file.txt")).c_str(), -1), 0);
  EXPECT_TRUE(IsDir(dir_.Join("x/y")));
  EXPECT_FALSE(IsDir(dir_.Join("x/y/file.txt")));
  EXPECT_EQ(CuDirCreateMissingDirectories(L"file.txt", -1), 0);
  EXPECT_EQ(CuDirCreateMissingDirectories(L"/file.txt", -1), 0);
}

// n components "c" below root.
std::string DeepPath(const std::string& root, size_t n) {
  std::string p = root;
  for (size_t i = 0; i < n; ++i) p += "/c";
  return p;
}

// The directories below root, counted by find.
size_t DirectoriesBelow(const std::string& root) {
  return test_support::OutputLines(
             RunProgram({"/usr/bin/find", root, "-mindepth", "1", "-type", "d"}).out)
      .size();
}

TEST_F(DirectoriesTest, DeepChainIsCreatedOnASmallStack) {
  // As deep as the OS takes a path (4,095 bytes): 1,900 missing levels.
  const std::string deep = DeepPath(dir_.path(), 1900);
  ASSERT_LT(deep.size(), 4000u);
  int result = 1;
  test_support::RunOnSmallStack([&] { result = CuDirCreatePath(Wide(deep).c_str(), -1); });
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(IsDir(deep));
  EXPECT_EQ(DirectoriesBelow(dir_.path()), 1900u);
  // Most of it there already: the rest is made from where it ends.
  const std::string deeper = DeepPath(deep, 40);
  test_support::RunOnSmallStack(
      [&] { result = CuDirCreateMissingDirectories(Wide(deeper + "/file.txt").c_str(), -1); });
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(IsDir(deeper));
}

TEST_F(DirectoriesTest, NameTooLongCreatesNothing) {
  const std::string tooLong = DeepPath(dir_.path(), 5000);
  const std::string longName = dir_.Join("x/y/" + std::string(300, 'n') + "/z");
  struct Case {
    const char* name;
    std::string path;
  } cases[] = {{"path beyond what the OS takes", tooLong}, {"component beyond the name limit", longName}};
  for (const Case& c : cases) {
    int result = 0, error = 0;
    test_support::RunOnSmallStack([&] {
      result = CuDirCreatePath(Wide(c.path).c_str(), -1);
      error = errno;
    });
    EXPECT_EQ(result, -1) << c.name;
    EXPECT_EQ(error, ENAMETOOLONG) << c.name;
    test_support::RunOnSmallStack(
        [&] { result = CuDirCreateMissingDirectories(Wide(c.path + "/file").c_str(), -1); });
    EXPECT_EQ(result, -1) << c.name;
    EXPECT_EQ(DirectoriesBelow(dir_.path()), 0u) << c.name;
  }
}

TEST_F(DirectoriesTest, ChainStopsAtAnEntryThatIsNotADirectory) {
  ASSERT_EQ(mkdir(dir_.Join("a").c_str(), 0755), 0);
  FILE* fp = fopen(dir_.Join("a/file").c_str(), "w");
  ASSERT_NE(fp, nullptr);
  fclose(fp);
  ASSERT_EQ(symlink("nowhere", dir_.Join("a/dangling").c_str()), 0);
  for (const char* shape : {"a/file/b/c", "a/dangling/b/c"}) {
    EXPECT_EQ(CuDirCreatePath(Wide(dir_.Join(shape)).c_str(), -1), -1) << shape;
    EXPECT_EQ(DirectoriesBelow(dir_.path()), 1u) << shape;
  }
}

TEST(PathPartsTest, DirnameAndBasenameMatchCoreutils) {
  const std::vector<std::wstring> paths = {L"/a/b/", L"/a/b", L"a", L"/", L"//", L"a//", L"//a",
                                           L"a/b//c//", L"/a", L".", L"..", L"\u00e9t\u00e9/\u4e2dx",
                                           L"/usr//lib///"};
  for (const std::wstring& p : paths) {
    std::string dn = RunProgram({"/usr/bin/dirname", "--", Utf8(p)}).out;
    std::string bn = RunProgram({"/usr/bin/basename", "--", Utf8(p)}).out;
    // Drops the newline that the tool prints after its result.
    dn.pop_back();
    bn.pop_back();
    // With a null buffer the result is allocated, and Take frees it.
    EXPECT_EQ(Utf8(Take(CuDirname(nullptr, p.c_str(), 0))), dn) << Utf8(p);
    EXPECT_EQ(Utf8(Take(CuBasename(nullptr, p.c_str(), 0))), bn) << Utf8(p);
  }
  // GNU basename(3) would give the empty text here.
  EXPECT_EQ(Take(CuBasename(nullptr, L"/a/b/", 0)), L"b");
  EXPECT_EQ(Take(CuDirname(nullptr, L"/a/b/", 0)), L"/a");
}

TEST(PathPartsTest, BufferResultsAreCutAndTerminated) {
  wchar_t buf[8];
  wmemset(buf, L'#', 8);
  EXPECT_EQ(CuDirname(buf, L"/abc/def/ghi", 4), buf);
  EXPECT_STREQ(buf, L"/ab");
  EXPECT_EQ(buf[4], L'#');
  EXPECT_STREQ(CuBasename(buf, L"/abc/def", 8), L"def");
  EXPECT_STREQ(CuBasename(buf, L"/abc/def", 1), L"");
  buf[0] = L'#';
  CuBasename(buf, L"/abc/def", -1);
  EXPECT_EQ(buf[0], L'#');
}

TEST(PathPartsTest, LengthZeroIsNoLimit) {
  const std::wstring dir(300, L'd');
  const std::wstring path = L"/" + dir + L"/\u00e9t\u00e9";
  std::vector<wchar_t> buf(400, L'#');
  EXPECT_EQ(CuDirname(buf.data(), path.c_str(), 0), buf.data());
  EXPECT_EQ(std::wstring(buf.data()), L"/" + dir);
  EXPECT_EQ(CuBasename(buf.data(), path.c_str(), 0), buf.data());
  EXPECT_EQ(std::wstring(buf.data()), L"\u00e9t\u00e9");
}

TEST(DirectoryQueriesTest, TempDirectory) {
  EXPECT_STREQ(CuDirGetTempDirectory(), "/tmp");
  EXPECT_STREQ(CuDirGetC16TempDirectory(), L"/tmp");
}

TEST(DirectoryQueriesTest, ModuleDirectoryIsTheModuleFile) {
  wchar_t buf[4096];
  ASSERT_EQ(CuDirGetModuleDirectory(nullptr, buf, 4096), buf);
  char exe[4096];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(n, 0);
  // readlink does not terminate its result; the byte held back in the size above makes room for
  // this.
  exe[n] = 0;
  // Resolves links in the returned path, as /proc/self/exe already names the real file.
  char* real = realpath(Utf8(buf).c_str(), nullptr);
  ASSERT_NE(real, nullptr);
  EXPECT_STREQ(real, exe);
  free(real);
  const unsigned long len = static_cast<unsigned long>(wcslen(buf));
  // len characters leave no room for the terminator, so the call fails rather than cutting the
  // path, unlike CuDirname.
  EXPECT_EQ(CuDirGetModuleDirectory(nullptr, buf, len), nullptr);
  EXPECT_EQ(Take(CuDirGetModuleDirectory(nullptr, nullptr, 0)).size(), len);
  EXPECT_EQ(CuDirGetModuleDirectory(reinterpret_cast<void*>(1), buf, 4096), nullptr);
}

}  // namespace
