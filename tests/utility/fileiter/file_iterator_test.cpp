// The wildcard file iterators over real folders, checked against Python's
// listing (same system order) and re.fullmatch model of the wildcards.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wchar.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cu.h"
#include "open_descriptors.h"
#include "run_program.h"
#include "temp_dir.h"
#include "util_streams.h"

namespace {

using test_support::OpenDescriptors;
using test_support::Wide;

// An existing file is emptied. The ASSERT macros need a void function and leave only this helper,
// so after a failure the calling test still runs on.
void Touch(const std::string& path) {
  const int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
  ASSERT_GE(fd, 0) << path;
  close(fd);
}

void MakeDir(const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path; }

// UTF-8 test text as wide text (the library's decoder, tested on its own).
std::wstring FromUtf8(const std::string& s) {
  std::wstring out;
  CuStrCpy16(out, s.c_str());
  return out;
}

// The constructor already stands on the first match, so the end is tested before the first step.
// Paths are kept in the order the search gives them, without sorting, because the tests compare
// the order too.
template <class It>
std::vector<std::wstring> Collect(const std::wstring& pattern) {
  std::vector<std::wstring> out;
  for (It it(pattern.c_str()); !it.AtEnd(); it.next()) out.push_back(it.GetPath());
  return out;
}

// The folder holds three files and one directory. The directory is named s.txt so that a pattern
// such as *.txt matches both kinds and only the entry type can separate them.
class FileIterator : public test_support::TempDirTest {
 protected:
  void SetUp() override {
    Touch(dir_.Join("a.txt"));
    Touch(dir_.Join("b.txt"));
    Touch(dir_.Join("c.doc"));
    MakeDir(dir_.Join("s.txt"));
  }
  std::wstring W(const std::string& name) const { return Wide(dir_.Join(name)); }
};

// The expected sequence: the folder's entries in readdir order (Python's
// os.listdir keeps it), matched with the regular-expression model, split by
// os.path.isdir.
std::vector<std::wstring> Reference(const std::string& dir, const std::string& prefix,
                                    const std::string& pattern, bool directories) {
  // A star becomes (?=.).*, which demands that at least one character is left where the star
  // stands. os.path.isdir follows symbolic links, so a link to a directory counts as a directory,
  // while a fifo falls on the file side. Names are printed one to a line, so a name with a newline
  // in it would not survive.
  const std::string script =
      "import os, re, sys\n"
      "d, prefix, p, want = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4] == '1'\n"
      "rx = ''.join('(?=.).*' if c == '*' else '.' if c == '?' else re.escape(c) for c in p)\n"
      "for n in os.listdir(d):\n"
      "    if n in ('.', '..') or not re.fullmatch(rx, n, re.S): continue\n"
      "    if os.path.isdir(os.path.join(d, n)) == want: print(prefix + n)\n";
  const test_support::ProgramResult r = test_support::RunProgram(
      {test_support::kPython, "-c", script, dir, prefix, pattern, directories ? "1" : "0"});
  EXPECT_EQ(r.status, 0);
  std::vector<std::wstring> out;
  for (const std::string& line : test_support::OutputLines(r.out)) out.push_back(FromUtf8(line));
  return out;
}

TEST(FileIteratorSeparators, TheAlternativeIsTheSlashToo) {
  EXPECT_STREQ(kf::_fi_sep, L"/");
  // Both are wide strings, so this compares addresses: the alternative is the same string, not
  // merely an equal one.
  EXPECT_EQ(kf::_fi_sep_alt, kf::_fi_sep);
}

TEST_F(FileIterator, FilesAndDirectoriesMatchingAPattern) {
  EXPECT_EQ(Collect<kf::file_iterator>(W("*.txt")), Reference(dir_.path(), dir_.path() + "/", "*.txt", false));
  // The fixed count guards the comparison above, which would also pass if both sides came back
  // empty.
  EXPECT_EQ(Collect<kf::file_iterator>(W("*.txt")).size(), 2u);
  EXPECT_EQ(Collect<kf::directory_iterator>(W("*")), std::vector<std::wstring>{W("s.txt")});
  kf::file_iterator it(W("c.*").c_str());
  EXPECT_EQ(it.GetDirectory(), Wide(dir_.path()));
  EXPECT_STREQ(it.GetName(), L"c.doc");
  EXPECT_STREQ(*it, W("c.doc").c_str());
}

TEST_F(FileIterator, AgreesWithTheModelOnAMixedFolder) {
  // The accented name takes two bytes per accented letter in UTF-8 but one wide character, so a
  // question mark has to count characters, not bytes.
  for (const char* n : {"x:y", "back\\slash", ".hidden", "\xc3\xa9t\xc3\xa9", "aa", "ab.c"}) Touch(dir_.Join(n));
  MakeDir(dir_.Join("sub"));
  // The relative target is resolved from the link's own folder, so the link works whatever the
  // working directory is.
  ASSERT_EQ(symlink("sub", dir_.Join("link-to-sub").c_str()), 0);
  ASSERT_EQ(mkfifo(dir_.Join("fifo").c_str(), 0644), 0);
  const std::string prefix = dir_.path() + "/";
  for (const char* p : {"*", "?", "a*", "*.*", "*b*", "x:?", "\xc3\xa9*", "?a*"}) {
    SCOPED_TRACE(p);
    const std::wstring pattern = FromUtf8(prefix + p);
    EXPECT_EQ(Collect<kf::file_iterator>(pattern), Reference(dir_.path(), prefix, p, false));
    EXPECT_EQ(Collect<kf::directory_iterator>(pattern), Reference(dir_.path(), prefix, p, true));
  }
}

TEST_F(FileIterator, NamesThatAreNotUtf8AreSkipped) {
  // The byte 0xff cannot occur in UTF-8, so this name has no wide form. The count of three below
  // shows that the search passes over it and goes on.
  Touch(dir_.Join("bad\xff"));
  EXPECT_EQ(Collect<kf::file_iterator>(W("bad*")), std::vector<std::wstring>{});
  EXPECT_EQ(Collect<kf::file_iterator>(W("*")).size(), 3u);  // a.txt b.txt c.doc
}

TEST_F(FileIterator, AnUnreadableDirectoryIsStillADirectory) {
  MakeDir(dir_.Join("locked"));
  ASSERT_EQ(chmod(dir_.Join("locked").c_str(), 0), 0);
  // With mode 0 the directory cannot be listed by an ordinary user, but its type can still be read
  // from the parent folder.
  EXPECT_EQ(Collect<kf::directory_iterator>(W("lo*")), std::vector<std::wstring>{W("locked")});
  EXPECT_EQ(Collect<kf::file_iterator>(W("lo*")), std::vector<std::wstring>{});
  chmod(dir_.Join("locked").c_str(), 0755);
}

TEST_F(FileIterator, PathsLongerThanTheOldFixedArrays) {
  // Each name stays under the usual limit of 255 bytes, while the three together make a path of
  // more than 650 characters.
  const std::string deep = dir_.Join(std::string(200, 'd')) + "/" + std::string(200, 'e');
  MakeDir(dir_.Join(std::string(200, 'd')));
  MakeDir(deep);
  Touch(deep + "/" + std::string(250, 'f'));
  const std::vector<std::wstring> got = Collect<kf::file_iterator>(Wide(deep + "/*"));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], Wide(deep + "/" + std::string(250, 'f')));
}

// The find layer's name is a fixed array of 256 units, which any name the
// system can list fits, terminator included.
TEST_F(FileIterator, TheFindLayerKeepsTheNameInAnArray) {
  static_assert(sizeof(kf::_fi_find_data::name) == 256 * sizeof(wchar_t), "256 units");
  std::string threeByte;
  for (int i = 0; i < 85; ++i) threeByte += "\xe2\x82\xac";  // 85 x U+20AC, 255 bytes
  const std::string longest(255, 'n');
  for (const std::string& name : {longest, threeByte}) {
    Touch(dir_.Join(name));
    kf::_fi_find_data found;
    kf::_fi_priv_data* search = kf::_fi_FindFirstFile(FromUtf8(dir_.Join(name)).c_str(), &found);
    ASSERT_NE(search, nullptr);
    wchar_t copy[256];
    wcscpy(copy, found.name);
    EXPECT_EQ(std::wstring(copy), FromUtf8(name));
    EXPECT_EQ(found.attributes, 0);
    EXPECT_EQ(kf::_fi_FindNextFile(search, &found), 0);
    EXPECT_EQ(kf::_fi_FindClose(search), 1);
  }
  kf::_fi_find_data found;
  kf::_fi_priv_data* search = kf::_fi_FindFirstFile(W("s.*").c_str(), &found);
  ASSERT_NE(search, nullptr);
  EXPECT_STREQ(found.name, L"s.txt");
  EXPECT_EQ(found.attributes, 1);
  kf::_fi_FindClose(search);
}

TEST_F(FileIterator, PatternWithoutASeparatorSearchesTheWorkingDirectory) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  const std::vector<std::wstring> got = Collect<kf::file_iterator>(L"*.txt");
  // The working directory belongs to the whole process. It is put back before the results are
  // checked, since a failing ASSERT would return early and strand the later tests in the temporary
  // folder.
  ASSERT_EQ(chdir(cwd), 0);
  ASSERT_EQ(got.size(), 2u);
  for (const std::wstring& p : got) EXPECT_EQ(p.substr(0, 2), L"./");
}

TEST_F(FileIterator, PatternDirectlyUnderTheRoot) {
  // This expects /tmp to be the only three-letter directory under the root that starts with tm.
  // The folder must stay "/" and not become empty when the name is cut off.
  const std::vector<std::wstring> got = Collect<kf::directory_iterator>(L"/tm?");
  EXPECT_EQ(got, std::vector<std::wstring>{L"/tmp"});
  kf::directory_iterator it(L"/tm?");
  EXPECT_EQ(it.GetDirectory(), L"/");
}

TEST_F(FileIterator, NothingToFindGivesTheEndWithNothingLeftOpen) {
  const int before = OpenDescriptors();
  // An empty name, a missing folder, a pattern without matches and an empty pattern all give an
  // iterator that equals a default one and yields an empty string.
  for (const std::wstring& p : {W(""), W("missing/*"), W("*.none"), std::wstring(L"")}) {
    kf::file_iterator it(p.c_str());
    EXPECT_TRUE(it.AtEnd());
    EXPECT_STREQ(*it, L"");
    EXPECT_TRUE(it == kf::file_iterator());
  }
  {
    kf::file_iterator it(W("*").c_str());
    while (!it.AtEnd()) it.next();
  }
  // The count is taken after the iterators are gone, covering both searches that found nothing and
  // one that ran to its end.
  EXPECT_EQ(OpenDescriptors(), before);
}

TEST_F(FileIterator, CopiesShareOneSearch) {
  kf::file_iterator first(W("*").c_str());
  ASSERT_FALSE(first.AtEnd());
  kf::file_iterator second(first);
  EXPECT_TRUE(first == second);
  std::vector<std::wstring> seen{first.GetPath()};
  // The position in the folder is shared, but each iterator keeps the path it last reached. This
  // step takes the second file, so the later step of first lands on the third.
  second.next();
  seen.push_back(second.GetPath());
  first.next();
  seen.push_back(first.GetPath());
  EXPECT_NE(seen[0], seen[1]);
  EXPECT_NE(seen[1], seen[2]);
  EXPECT_NE(seen[0], seen[2]);
  // Three files: one more step ends the shared search for both.
  kf::file_iterator before = second++;
  // The old value still names the second file, although first has meanwhile moved the shared
  // search to the third.
  EXPECT_EQ(before.GetPath(), seen[1]);
  EXPECT_TRUE(second.AtEnd());
  EXPECT_TRUE(first.AtEnd());

  kf::file_iterator assigned;
  assigned = first;
  // Self-assignment must not let go of the shared search before taking it again.
  assigned = assigned;
  EXPECT_TRUE(assigned.AtEnd());
}

}  // namespace
