// The streaming reader: saved files, keys, the save-directory guard, and
// that nothing is ever written outside the save directory.

#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "case_name.h"
#include "cu.h"
#include "message_test_util.h"
#include "run_program.h"
#include "temp_dir.h"

namespace {

using net_test::Failure;
using net_test::TrickleStream;
using test_support::operator<<;
using test_support::Wide;

// Both ends treat the text as NUL-terminated, so anything after an embedded NUL is lost. The
// result is copied into a std::string before CuFree releases the buffer that CuStrDupUTF8 handed
// out.
std::string Utf8(const std::wstring& w) {
  char* s = CuStrDupUTF8(w.c_str());
  std::string out = s;
  CuFree(s);
  return out;
}

// Each test gets a fresh temporary folder with the save folder "in" inside it. Sink parses one
// message into that folder, and Tree lists the whole temporary folder, so a file that escaped the
// save folder to a place beside it would show up.
class MessageSinkTest : public test_support::TempDirTest {
 protected:
  void SetUp() override {
    save = dir_.Join("in");
    ASSERT_EQ(mkdir(save.c_str(), 0755), 0);
  }
  // Reads bytes with a sink saving under dir (the save folder by default).
  std::wstring Sink(const std::string& bytes, std::unique_ptr<Util::MessageSink>* out = nullptr,
                    const wchar_t* dir = reinterpret_cast<const wchar_t*>(1)) {
    // The stream hands out at most 3 bytes a read, so parameter lines and file data are split
    // across reads.
    TrickleStream s(bytes, Util::TypeUTF8, 3);
    Util::StreamBuffer sb(s);
    std::wstring saveDir = Wide(save);
    // The pointer value 1 only marks an argument left out and is compared, not dereferenced. Null
    // could not serve as the marker, because null and "" are themselves cases under test.
    if (dir == reinterpret_cast<const wchar_t*>(1)) dir = saveDir.c_str();
    return Failure([&] {
      Util::MessageSink* sink = new Util::MessageSink(&sb, dir);
      // If the constructor throws, out keeps what it held. On success the sink outlives the local
      // stream and buffer, so callers may only look at what it has already parsed.
      if (out != nullptr) out->reset(sink);
      else delete sink;
    });
  }
  // Everything below the temporary folder, relative to it.
  std::set<std::string> Tree() {
    // The -mindepth 1 option leaves out the temporary folder itself and %P prints paths relative
    // to it. By default find lists symbolic links without following them.
    auto lines = test_support::OutputLines(
        test_support::RunProgram({"/usr/bin/find", dir_.path(), "-mindepth", "1", "-printf", "%P\n"}).out);
    return std::set<std::string>(lines.begin(), lines.end());
  }
  std::string save;
};

TEST_F(MessageSinkTest, SavesFileParamsUnderTheirKeys) {
  std::unique_ptr<Util::MessageSink> sink;
  // Counted data has no newline after it: "b@2" takes the two bytes "xy" and the next line starts
  // at once with "doc@5@a/b.txt". The last line is a lone ":".
  ASSERT_EQ(Sink("ZOLT2.0 Put 1.2\ns:v\nb@2\nxydoc@5@a/b.txt\nhello:\n", &sink), L"");
  EXPECT_STREQ(sink->GetCommand(), L"Put");
  EXPECT_EQ(sink->GetCommandMajorVersion(), 1u);
  EXPECT_EQ(sink->GetCommandMinorVersion(), 2u);
  EXPECT_STREQ(sink->GetParam(L"s"), L"v");
  long size = 0;
  EXPECT_EQ(std::string(static_cast<const char*>(sink->GetParamAsBlock(L"b", size)), 2), "xy");
  // A saved file is keyed by parameter name, colon and file name, so the bare name "doc" finds
  // nothing.
  EXPECT_EQ(sink->Find(L"doc"), sink->End());
  auto it = sink->Find(L"doc:a/b.txt");
  ASSERT_NE(it, sink->End());
  EXPECT_EQ(it->second.GetFilePath(), Wide(save + "/a/b.txt"));
  EXPECT_EQ(test_support::ReadFileBytes(save + "/a/b.txt"), "hello");
  // A file entry is not a string, so GetParam gives null although the key exists.
  EXPECT_EQ(sink->GetParam(L"doc:a/b.txt"), nullptr);
}

TEST_F(MessageSinkTest, RelativeSaveDirectoryIsTheWorkingDirectorys) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  std::wstring error = Sink("ZOLT2.0 Put 1.0\ndoc@2@f\nhi:\n", nullptr, L"in");
  // The working directory belongs to the whole process, so it is put back before the expectations
  // run and before any other test.
  ASSERT_EQ(chdir(cwd), 0);
  EXPECT_EQ(error, L"");
  EXPECT_EQ(test_support::ReadFileBytes(save + "/f"), "hi");
}

TEST_F(MessageSinkTest, EmptyFilesDuplicatesAndMissingSaveDirectory) {
  std::unique_ptr<Util::MessageSink> sink;
  // The first file has no data, then g is sent twice, first with "1" and then with "2".
  ASSERT_EQ(Sink("ZOLT2.0 Put 1.0\nd@0@e\nd@1@g\n1d@1@g\n2:\n", &sink), L"");
  // An empty file is created on disk even though its entry reports a null path.
  EXPECT_EQ(access((save + "/e").c_str(), F_OK), 0);
  auto it = sink->Find(L"d:e");
  ASSERT_NE(it, sink->End());
  EXPECT_EQ(it->second.GetFilePath(), nullptr);
  // The later duplicate replaces the earlier file; appending would have left "12".
  EXPECT_EQ(test_support::ReadFileBytes(save + "/g"), "2");
  // The cast gives both list elements the same type, without which the braced list would not
  // compile.
  for (const wchar_t* dir : {static_cast<const wchar_t*>(nullptr), L""})
    EXPECT_EQ(Sink("ZOLT2.0 Put 1.0\nd@1@x\n1:\n", nullptr, dir), L"No file param path supplied to save incoming file to");
}

TEST_F(MessageSinkTest, NoFileIsWrittenThroughALinkInsideTheSaveDirectory) {
  const std::string outside = dir_.Join("outside");
  ASSERT_EQ(mkdir(outside.c_str(), 0755), 0);
  FILE* f = fopen((outside + "/victim").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fputs("keep", f);
  fclose(f);
  ASSERT_EQ(symlink(outside.c_str(), (save + "/dir").c_str()), 0);
  ASSERT_EQ(symlink((outside + "/victim").c_str(), (save + "/file").c_str()), 0);
  // The names cover an existing file behind a linked folder, a new file there, a new folder there,
  // and a last component that is itself a link.
  for (const char* name : {"dir/victim", "dir/new", "dir/sub/new", "file"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Sink(std::string("ZOLT2.0 Put 1.0\nf@3@") + name + "\nabc:\n"), L"Illegal path: " + Wide(name));
  }
  EXPECT_EQ(test_support::ReadFileBytes(outside + "/victim"), "keep");
  // The set has neither "outside/new" nor "outside/sub", so a refusal must come before any folder
  // is made through the link.
  std::set<std::string> expected = {"in", "in/dir", "in/file", "outside", "outside/victim"};
  EXPECT_EQ(Tree(), expected);
}

TEST_F(MessageSinkTest, SaveDirectoryIsThePathAsGiven) {
  // ':' and a trailing '/' in the save directory are the caller's POSIX
  // path: no volume is made of "c:".
  const std::string colon = dir_.Join("c:d");
  ASSERT_EQ(mkdir(colon.c_str(), 0755), 0);
  for (const std::string& given : {colon, colon + "/", colon + "//."}) {
    SCOPED_TRACE(given);
    std::unique_ptr<Util::MessageSink> sink;
    const std::wstring dir = Wide(given);
    ASSERT_EQ(Sink("ZOLT2.0 Put 1.0\nd@2@sub/f\nhi:\n", &sink, dir.c_str()), L"");
    auto it = sink->Find(L"d:sub/f");
    ASSERT_NE(it, sink->End());
    EXPECT_EQ(it->second.GetFilePath(), Wide(colon + "/sub/f"));
    EXPECT_EQ(test_support::ReadFileBytes(colon + "/sub/f"), "hi");
  }
  std::set<std::string> expected = {"in", "c:d", "c:d/sub", "c:d/sub/f"};
  EXPECT_EQ(Tree(), expected);
}

std::wstring Repeated(const std::wstring& part, size_t n) {
  std::wstring out;
  for (size_t i = 0; i < n; ++i) out += part;
  return out;
}

// One file name as it arrives in the message, with the path expected below the save folder.
struct GuardCase {
  const char* name;
  std::wstring fileName;
  std::string savedAs;  // empty: refused with "Illegal path: <name>"
};

class SaveDirectoryGuard : public MessageSinkTest, public testing::WithParamInterface<GuardCase> {};

TEST_P(SaveDirectoryGuard, KeepsEveryFileInside) {
  const GuardCase& c = GetParam();
  // The listing taken beforehand already holds "in", so the difference is just what the sink
  // created.
  const std::set<std::string> before = Tree();
  std::wstring error = Sink("ZOLT2.0 Put 1.0\nf@3@" + Utf8(c.fileName) + "\nabc:\n");
  std::set<std::string> added;
  for (const std::string& p : Tree())
    if (before.count(p) == 0) added.insert(p);
  for (const std::string& p : added) EXPECT_EQ(p.compare(0, 3, "in/"), 0) << "outside: " << p;
  if (c.savedAs.empty()) {
    EXPECT_EQ(error, L"Illegal path: " + c.fileName);
    // A refused name must not leave folders behind either: "a/../../y" may not create "in/a".
    EXPECT_TRUE(added.empty());
  } else {
    EXPECT_EQ(error, L"");
    EXPECT_EQ(test_support::ReadFileBytes(save + "/" + c.savedAs), "abc");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SaveDirectoryGuard,
    testing::Values(GuardCase{"dotdot_folded", L"x/../y", "y"}, GuardCase{"absolute", L"/y", "y"},
                    GuardCase{"nested", L"a/b/c", "a/b/c"}, GuardCase{"up", L"../y", ""},
                    GuardCase{"up_twice", L"a/../../y", ""}, GuardCase{"backslashes", L"a\\..\\..\\y", ""},
                    // Their low bytes are '.' and '/', but the OS sees their UTF-8.
                    GuardCase{"low_bytes_dot_slash", L"\u012E\u012E\u012Fy", "\xc4\xae\xc4\xae\xc4\xafy"},
                    GuardCase{"control", L"a\u0001b", ""}, GuardCase{"tab", L"a\tb", ""},
                    GuardCase{"only_root", L"/", ""},
                    // Paths and names the system could not open: nothing on the way is made.
                    GuardCase{"deeper_than_a_path", Repeated(L"a/", 3000) + L"f", ""},
                    GuardCase{"component_too_long", L"a/" + std::wstring(256, L'x') + L"/f", ""},
                    GuardCase{"component_too_long_in_utf8", L"a/" + std::wstring(128, L'\u00e9') + L"/f", ""},
                    GuardCase{"longest_component", L"a/" + std::wstring(255, L'x'), "a/" + std::string(255, 'x')}));

}  // namespace
