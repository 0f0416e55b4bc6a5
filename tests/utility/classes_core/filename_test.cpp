// Canonical file names: the documented cases, the accessors, Append and
// PopNameAndExt, generated paths against Python's posixpath.normpath, and
// relative paths taken from the working directory.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "stream_test_util.h"
#include "temp_dir.h"

namespace {

using stream_test::ThrownMessage;
using Util::Filename;

// Restores the working directory when the test ends.
class CwdGuard {
 public:
  // With a null buffer getcwd allocates the text itself, and the destructor frees it. If it fails,
  // old_ is null and the destructor leaves the directory alone.
  CwdGuard() : old_(getcwd(nullptr, 0)) {}
  ~CwdGuard() {
    if (old_ != nullptr) {
      EXPECT_EQ(chdir(old_), 0);
      free(old_);
    }
  }

 private:
  char* old_;
};

struct CanonCase {
  const char* name;
  const wchar_t* path;
  // Second argument of canonical: true starts a relative path at the working directory, false at
  // the root. Some absolute rows pass true to show that it makes no difference to them.
  bool fromCwd;
  const wchar_t* want;  // starts with "!": the failure message after it
};

// ".." removes the component before it, and a "." still counts as one at that moment: "/a/./.."
// loses the dot and becomes /a, not the root. In "/a/../.." the first ".." uses up a, so the
// failure text shows what is left, "/..", and not the input. A leading name with a colon is a
// volume if it starts with a letter, as in Vol2. "1a:x" is none and is placed under the root, but
// its colon still ends a component, giving /1a:/x.
const CanonCase kCanon[] = {
    {"empty", L"", false, L"/"},
    {"doubled_and_trailing", L"a//b/c/", false, L"/a/b/c"},
    {"backslashes", L"a\\\\b\\c\\", false, L"/a/b/c"},
    {"mixed_runs", L"a/\\/b\\/c", false, L"/a/b/c"},
    {"relative_from_root", L"a", false, L"/a"},
    {"dot_from_root", L".", false, L"/"},
    {"dot_slash_from_root", L"./a", false, L"/a"},
    {"dotdot_from_root", L"..", false, L"!Illegal path: /.."},
    {"dotdot_inside", L"/a/b/../c", false, L"/a/c"},
    {"dotdot_to_root", L"/a/..", true, L"/"},
    {"two_dotdots", L"/a/b/../..", false, L"/"},
    {"above_root", L"/a/../..", false, L"!Illegal path: /.."},
    {"above_volume", L"V:/..", true, L"!Illegal path: V:/.."},
    {"dotdot_prefix_name", L"/a/..b", false, L"/a/..b"},
    {"three_dots", L"/a/...", false, L"/a/..."},
    {"dot_inside", L"/a/./b", false, L"/a/b"},
    {"dot_at_end", L"/a/.", false, L"/a"},
    {"dot_at_start", L"/./a", false, L"/a"},
    {"dot_before_dotdot", L"/a/./..", false, L"/a"},
    {"volume_alone", L"V:", false, L"V:/"},
    {"volume_relative", L"V:a/b", false, L"V:/a/b"},
    {"volume_dotdot", L"V:/a/..", false, L"V:/"},
    {"volume_backslashes", L"W:\\dir\\f", false, L"W:/dir/f"},
    {"volume_digits", L"Vol2:x", false, L"Vol2:/x"},
    {"not_a_volume", L"1a:x", false, L"/1a:/x"},
    {"colon_inside", L"/a:b", true, L"/a:/b"},
};

TEST(FilenameCanonical, DocumentedCases) {
  for (const CanonCase& c : kCanon) {
    std::wstring want = c.want;
    if (want[0] == L'!') {
      // canonical has to throw for these rows; the expected text is compared without its "!".
      EXPECT_EQ(ThrownMessage([&] { Filename::canonical(c.path, c.fromCwd); }), want.substr(1)) << c.name;
    } else {
      EXPECT_EQ(Filename::canonical(c.path, c.fromCwd), want) << c.name;
    }
  }
  // Null is neither an error nor the root: it stays an empty text, whereas the empty path gives
  // "/" in the table.
  EXPECT_EQ(Filename::canonical(nullptr, true), L"");
  EXPECT_EQ(Filename(nullptr).path, L"");
}

TEST(FilenameCanonical, RelativeToTheWorkingDirectory) {
  test_support::TempDir dir;
  std::string sub = dir.Join("u");
  ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
  // Declared after dir and so destroyed before it: the process has left the folder by the time dir
  // goes away.
  CwdGuard guard;
  ASSERT_EQ(chdir(sub.c_str()), 0);
  // The expected text comes from getcwd and not from sub, because the temporary folder may be
  // reached through a symbolic link and getcwd reports the resolved path.
  char* real = getcwd(nullptr, 0);
  std::wstring cwd = test_support::Wide(real);
  free(real);
  // What ".." must give: the directory cut before its last slash.
  std::wstring parent = cwd.substr(0, cwd.rfind(L'/'));
  struct Row {
    const char* name;
    const wchar_t* path;
    std::wstring want;
  } rows[] = {
      {"empty", L"", cwd},          {"name", L"a", cwd + L"/a"},  {"dot", L".", cwd},
      {"dot_slash", L"./", cwd},    {"dot_run", L".//a", cwd + L"/a"}, {"dotdot", L"..", parent},
      {"absolute", L"/x/y", L"/x/y"},
  };
  for (const Row& r : rows) EXPECT_EQ(Filename::canonical(r.path, true), r.want) << r.name;
  EXPECT_EQ(Filename(L"a", true).path, cwd + L"/a");

  // The root already ends in a slash, so joining must not yield //a.
  ASSERT_EQ(chdir("/"), 0);
  EXPECT_EQ(Filename::canonical(L"a", true), L"/a");
}

TEST(FilenameCanonical, NonAsciiWorkingDirectoryIsDecodedAsUtf8) {
  test_support::TempDir dir;
  std::string sub = dir.Join("caf\xC3\xA9");
  ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
  CwdGuard guard;
  ASSERT_EQ(chdir(sub.c_str()), 0);
  std::wstring got = Filename::canonical(L"x", true);
  // The folder before it differs from run to run, so just the last six characters are compared: c,
  // a, f, U+00E9, the slash and x.
  EXPECT_EQ(got.substr(got.size() - 6), L"caf\u00e9/x");
}

TEST(FilenameCanonical, UndecodableWorkingDirectoryFails) {
  test_support::TempDir dir;
  // FF does not occur in valid UTF-8, so this directory has no wide form. A relative path cannot
  // be completed then, and the failure names the path the caller gave.
  std::string sub = dir.Join("bad\xFF");
  ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
  CwdGuard guard;
  ASSERT_EQ(chdir(sub.c_str()), 0);
  EXPECT_EQ(ThrownMessage([] { Filename::canonical(L"rel", true); }), L"Illegal path: rel");
  // Absolute paths do not need the working directory.
  EXPECT_EQ(Filename::canonical(L"/abs", true), L"/abs");
}

// Folds ".." against the component before it (a "." included, as the
// canonical form does), then lets posixpath.normpath do the rest.
const char* kNormpath = R"(
import posixpath, sys
for line in sys.stdin.read().split('\n')[:-1]:
    st = []
    bad = False
    for c in line.split('/'):
        if c == '':
            continue
        if c == '..':
            if not st:
                bad = True
                break
            st.pop()
        else:
            st.append(c)
    print('ERR' if bad else posixpath.normpath('/' + '/'.join(st)))
)";

TEST(FilenameCanonical, GeneratedPathsAgainstNormpath) {
  // The fixed seed produces the same 3000 paths on every run, so a failure can be repeated.
  std::mt19937 rng(99);
  const char* parts[] = {"a", "bc", ".", "..", "...", "..d", "e.f"};
  std::vector<std::string> paths;
  std::string input;
  for (int i = 0; i < 3000; ++i) {
    std::string p = rng() % 2 ? "/" : "";
    // Zero to six components. With none, the path is empty or a single slash, and both must give
    // "/".
    int n = static_cast<int>(rng() % 7);
    for (int k = 0; k < n; ++k) {
      p += parts[rng() % 7];
      int slashes = static_cast<int>(rng() % 4 == 0 ? 2 : 1);
      // Between components there is always a separator, doubled about one time in four. After the
      // last one it appears about one time in three, which covers trailing slashes.
      if (k + 1 < n || rng() % 3 == 0) p.append(static_cast<size_t>(slashes), '/');
    }
    paths.push_back(p);
    input += p + "\n";
  }
  std::vector<std::string> want = stream_test::OutputLines(stream_test::RunPython(kNormpath, input));
  // Answers are paired with paths by index. An empty path is still a line of its own and gets an
  // answer, so the counts must agree.
  ASSERT_EQ(want.size(), paths.size());
  for (size_t i = 0; i < paths.size(); ++i) {
    std::wstring wide = test_support::Wide(paths[i]);
    // Half of the cases spell the separators as backslashes.
    if (i % 2) std::replace(wide.begin(), wide.end(), L'/', L'\\');
    if (want[i] == "ERR") {
      std::wstring msg = ThrownMessage([&] { Filename::canonical(wide.c_str(), false); });
      // The script reports ERR without saying where folding stopped, so the path after the prefix
      // is left out of the comparison.
      EXPECT_EQ(msg.rfind(L"Illegal path: ", 0), 0u) << paths[i];
    } else {
      std::wstring got;
      // An unexpected failure is turned into text, so it shows up as a mismatch beside its path
      // and the remaining paths are still tried.
      try {
        got = Filename::canonical(wide.c_str(), false);
      } catch (const Util::BaseException& e) {
        got = e.what();
      }
      EXPECT_EQ(got, test_support::Wide(want[i])) << paths[i];
    }
  }
}

TEST(FilenameAccessors, Table) {
  // The extension starts at the last dot of the last component: b.tar.gz splits into b.tar and
  // .gz, .profile is all extension with an empty name, and the dot in /a.d/b belongs to the folder
  // and is ignored. GetPath keeps the slash when the folder is a root, so "/a" gives "/" and
  // "V:/a" gives "V:/", and an empty path gives ".".
  struct Row {
    const wchar_t* text;
    const wchar_t *path, *nameAndExt, *name, *ext;
  } rows[] = {
      {L"/a/b.tar.gz", L"/a", L"b.tar.gz", L"b.tar", L".gz"},
      {L"/a", L"/", L"a", L"a", L""},
      {L"/", L"/", L"", L"", L""},
      {L"V:/a", L"V:/", L"a", L"a", L""},
      {L"V:/a/b", L"V:/a", L"b", L"b", L""},
      {L"/a.d/b", L"/a.d", L"b", L"b", L""},
      {L"/a/.profile", L"/a", L".profile", L"", L".profile"},
      {L"/a/b.", L"/a", L"b.", L"b", L"."},
      {L"", L".", L"", L"", L""},
  };
  for (const Row& r : rows) {
    Filename f;
    // Setting the field directly bypasses canonicalization, so the accessors see the row's text as
    // written, the empty one included.
    f.path = r.text;
    EXPECT_EQ(f.GetPath(), r.path) << r.text;
    EXPECT_EQ(f.GetNameAndExt(), r.nameAndExt) << r.text;
    EXPECT_EQ(f.GetName(), r.name) << r.text;
    EXPECT_EQ(f.GetExtension(), r.ext) << r.text;
  }
  EXPECT_EQ(Filename::GetSeparator(), L'/');
}

TEST(FilenamePop, Table) {
  // Components are returned in the order they are taken off, so two from /a/b/c give c/b. A count
  // larger than the path stops when nothing is left: 5 on /a/b gives b/a and an empty path. A
  // volume stays, without its slash.
  struct Row {
    const wchar_t* text;
    long count;
    const wchar_t *removed, *left;
  } rows[] = {
      {L"/a/b/c", 2, L"c/b", L"/a"}, {L"/a/b", 5, L"b/a", L""}, {L"/a/b", 0, L"", L"/a/b"},
      {L"", 3, L"", L""},            {L"V:/x", 1, L"x", L"V:"},
  };
  for (const Row& r : rows) {
    Filename f;
    f.path = r.text;
    EXPECT_EQ(f.PopNameAndExt(r.count), r.removed) << r.text;
    EXPECT_EQ(f.path, r.left) << r.text;
  }
}

TEST(FilenameAppend, Table) {
  struct Row {
    const wchar_t* start;
    const wchar_t* part;
    const wchar_t* want;
  } rows[] = {
      {L"", L"x", L"/x"},       {L"/a", L"b/../c", L"/a/c"}, {L"/a", L"/b", L"/a/b"},
      {L"/", L"x", L"/x"},      {L"/a", nullptr, L"/a"},     {L"V:/", L"d\\e", L"V:/d/e"},
  };
  for (const Row& r : rows) {
    Filename f;
    // The part is joined behind the start and the whole is made canonical. A leading slash in the
    // part does not restart at the root, so /a with /b is /a/b. Null changes nothing.
    f.path = r.start;
    EXPECT_EQ(f.Append(r.part).path, r.want) << r.start;
  }
  Filename f(L"/a");
  EXPECT_EQ(ThrownMessage([&] { f.Append(L"../.."); }), L"Illegal path: /..");
  // After a failed Append the object holds the joined text before folding. A caller that catches
  // the exception cannot count on the old path, in contrast to Assign below.
  EXPECT_EQ(f.path, L"/a/../..");
}

TEST(FilenameAssign, KeepsTheOldTextOnFailure) {
  Filename f(L"/x/y");
  f.Assign(L"p//q");
  EXPECT_EQ(f.path, L"/p/q");
  EXPECT_EQ(ThrownMessage([&] { f.Assign(L"/.."); }), L"Illegal path: /..");
  // The refused text was not stored, so the result of the last successful Assign is still there.
  EXPECT_EQ(f.path, L"/p/q");
  Filename g = f;
  // Changing the copy must leave f alone; the two do not share their text.
  g.Assign(L"/z");
  EXPECT_EQ(f.path, L"/p/q");
  // Assigning an object to itself must not lose its text.
  g = g;
  EXPECT_EQ(g.path, L"/z");
}

}  // namespace
