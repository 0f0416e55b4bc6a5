// File information: existence, base names and directory listings of real
// entries in a temporary folder.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "temp_dir.h"
#include "util_streams.h"

namespace {

using test_support::Wide;

// Checks Util::FileInfo against entries created in a temporary folder: when it reads the file
// system, how it cuts a base name, and what a listing contains. Touch makes the empty files, and
// Sorted brings listings into a fixed order, since a directory promises none.
void Touch(const std::string& p) { close(open(p.c_str(), O_CREAT | O_WRONLY, 0644)); }

std::vector<std::wstring> Sorted(Util::FileInfo& info) {
  // The test takes over the returned vector and frees it. It is dereferenced without a check, so
  // ListFiles has to return an empty vector, not null, for plain files and missing paths.
  std::unique_ptr<std::vector<std::wstring>> names(info.ListFiles());
  std::vector<std::wstring> v = *names;
  std::sort(v.begin(), v.end());
  return v;
}

using FileInfoTest = test_support::TempDirTest;

TEST_F(FileInfoTest, ReadsTheEntryOnce) {
  Util::FileInfo missing(Wide(dir_.Join("none")).c_str());
  EXPECT_FALSE(missing.statsRead);
  missing.checkStats();
  EXPECT_TRUE(missing.statsRead);
  EXPECT_FALSE(missing.exists);
  Touch(dir_.Join("none"));
  // The file exists by now, but the first result is kept: a second checkStats does not look again.
  missing.checkStats();
  EXPECT_FALSE(missing.exists);

  // Built from a folder and an entry name, the object reports exists before checkStats has filled
  // stats.
  Util::FileInfo dir(Wide(dir_.path()).c_str(), L"none");
  EXPECT_TRUE(dir.exists);
  EXPECT_EQ(dir.path, Wide(dir_.Join("none")));
  dir.checkStats();
  EXPECT_TRUE(dir.exists);
  EXPECT_TRUE(S_ISREG(dir.stats.st_mode));
}

TEST(FileInfoNames, BaseName) {
  struct Case {
    const wchar_t* path;
    const wchar_t* base;
  };
  for (const Case& c : {Case{L"/a/b", L"b"}, Case{L"b", L"b"}, Case{L"/a/", L""}, Case{L"", L""}}) {
    Util::FileInfo info(c.path);
    EXPECT_STREQ(info.GetBaseName(), c.base) << c.path;
  }
}

TEST_F(FileInfoTest, ListsDirectEntriesAsTheSystemNamesThem) {
  Touch(dir_.Join("a"));
  Touch(dir_.Join("b"));
  ASSERT_EQ(mkdir(dir_.Join("c").c_str(), 0755), 0);
  Touch(dir_.Join("c/inner"));
  Touch(dir_.Join("x:y"));
  Touch(dir_.Join("p\\q"));
  // A lone FF byte is not valid UTF-8, and the expected list has no entry for it. The bytes C3 A9
  // of the next name come back as U+00E9.
  Touch(dir_.Join("\xff"));
  Touch(dir_.Join("\xc3\xa9"));
  Util::FileInfo info(Wide(dir_.path()).c_str());
  // The folder c is listed but c/inner is not, and neither are "." and "..". Backslash and colon
  // stay plain characters of a name.
  EXPECT_EQ(Sorted(info), (std::vector<std::wstring>{L"a", L"b", L"c", L"p\\q", L"x:y", L"\u00e9"}));
}

TEST_F(FileInfoTest, FilesAndMissingPathsListNothing) {
  Touch(dir_.Join("f"));
  Util::FileInfo file(Wide(dir_.Join("f")).c_str());
  EXPECT_TRUE(Sorted(file).empty());
  Util::FileInfo missing(Wide(dir_.Join("m")).c_str());
  EXPECT_TRUE(Sorted(missing).empty());
}

}  // namespace
