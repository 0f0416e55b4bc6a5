// OvSDK_ScanPSFile on files written by the tests: the header forms, the
// clip-neutral copy against the step-by-step oracle, the PDF keys, and every
// error path with the stand-in host's knobs, its tracked heap and its open
// file count checked by the fixture.
#include <pthread.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "case_name.h"
#include "host_services.h"
#include "ps_comments.h"
#include "ps_test_util.h"

namespace {

using ps_test::OracleInitclip;
using ps_test::ScanTest;
using test_support::operator<<;
using test_support::ReadFileBytes;

// Lowest byte first whatever the machine's own byte order: each cast to char keeps only the low
// eight bits of the shifted value. 41 becomes 29 00 00 00 in hex.
std::string Le32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
  return s;
}

// Lays out a 30-byte header, before, the PostScript section and after. The header's two words give
// the section's offset and length, so before and after are in the file but outside what the header
// names. With an 11-byte before, such as one "%%Pages: 6" line, the offset is 41.
std::string DosEps(const std::string& before, const std::string& section, const std::string& after) {
  const uint32_t offset = static_cast<uint32_t>(30 + before.size());
  std::string header = "\xC5\xD0\xD3\xC6" + Le32(offset) + Le32(static_cast<uint32_t>(section.size()));
  // Signature and words take 12 bytes; 18 zero bytes fill the header up to the 30 that offset was
  // computed with.
  header += std::string(30 - header.size(), '\0');
  return header + before + section + after;
}

// ---------------------------------------------------------------------------
// Clip insertion
// ---------------------------------------------------------------------------

struct ClipCase {
  const char* name;
  // A C string, so a line with a NUL inside it cannot be a row of the table; CopyLinesNul builds
  // that one with an explicit length.
  const char* line;
  const char* copied;
};
class CopyLines : public ::testing::TestWithParam<ClipCase> {};

// Runs the insertion on a buffer of its own. Both directions go by length and not by terminator,
// so bytes behind a NUL take part in the comparison.
std::string Inserted(const std::string& text) {
  commandbuf line;
  line.append(text.data(), text.size());
  ovsdk::detail::insertInitclip(line);
  return std::string(line.data, line.length);
}

// The oracle is held to the same literal rows, because later tests use it alone as the reference
// for lines too long or too random to write out.
TEST_P(CopyLines, MatchTheTableAndTheOracle) {
  EXPECT_EQ(Inserted(GetParam().line), GetParam().copied);
  EXPECT_EQ(OracleInitclip(GetParam().line), GetParam().copied);
}

// An operator counts only when no ASCII letter or digit touches it. The "clip" inside "eoclip"
// therefore gets no insertion of its own and "2clip" and "clip2" stay unchanged, while an
// underscore is a boundary: "_clip_" becomes "_clip initclip_".
INSTANTIATE_TEST_SUITE_P(
    Table, CopyLines,
    ::testing::Values(ClipCase{"rectclip", "0 0 100 100 rectclip\n", "0 0 100 100 rectclip initclip\n"},
                      ClipCase{"clip", "clip", "clip initclip"},
                      ClipCase{"clippath", "clippath", "clippath initclip"},
                      ClipCase{"eoclipClip", "eoclip clip", "eoclip initclip clip initclip"},
                      ClipCase{"name", "/clip load", "/clip initclip load"},
                      ClipCase{"save", "clipsave cliprestore", "clipsave initclip cliprestore initclip"},
                      ClipCase{"myclip", "myclip", "myclip"},
                      ClipCase{"clipboard", "clipboard", "clipboard"},
                      ClipCase{"digits", "2clip clip2 _clip_", "2clip clip2 _clip initclip_"},
                      ClipCase{"procedure", "{clip}{eoclip}", "{clip initclip}{eoclip initclip}"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CopyLinesNul, SearchEndsAtANul) {
  // The length is spelled out because a plain C string would end at the NUL. The 10 bytes grow by
  // the nine of " initclip" to 19, and the "clip" behind the NUL gets nothing.
  const std::string line("clip\0clip\n", 10);
  EXPECT_EQ(Inserted(line), std::string("clip initclip\0clip\n", 19));
  EXPECT_EQ(OracleInitclip(line), Inserted(line));
}

TEST(CopyLinesLong, ALineOver4096BytesWithManyOperators) {
  std::string line;
  const char* words[] = {"clip ", "eoclip ", "x ", "rectclip\t", "clippath ", "myclip ", "(clip) ", "cliprestore "};
  // Eight words make 58 bytes, so the loop stops after 345 rounds at 20010 bytes. Six of the eight
  // take an insertion ("x" and "myclip" do not), 2070 in all.
  for (int i = 0; line.size() < 20000; ++i) line += words[i % 8];
  line += "\r\n";
  EXPECT_EQ(Inserted(line), OracleInitclip(line));
  // Agreement with the oracle would also hold if neither side inserted anything; this demands more
  // than 1000 insertions of nine bytes.
  EXPECT_GT(Inserted(line).size(), line.size() + 9 * 1000);
}

TEST(CopyLinesLong, BinaryNoiseMatchesTheOracle) {
  // A fixed seed makes every run test the same 200 lines, so a failure can be repeated.
  uint32_t seed = 12345;
  for (int round = 0; round < 200; ++round) {
    std::string line;
    // Pieces join into operators ("eo" and "clip") and into words that merely contain one ("a" and
    // "clip"). The byte 0x80 is neither letter nor digit, so an operator beside it still counts.
    const char* pieces[] = {"clip", "eo", "rect", "path", "save", "restore", " ", "a", "1", "/", "\x80", "%"};
    for (int i = 0; i < 60; ++i) {
      seed = seed * 1103515245u + 12345u;
      // The index comes from bit 16 upward, as the low bits of this kind of generator repeat in
      // short cycles.
      line += pieces[(seed >> 16) % 12];
    }
    EXPECT_EQ(Inserted(line), OracleInitclip(line)) << line;
  }
}

// ---------------------------------------------------------------------------
// Whole files
// ---------------------------------------------------------------------------

TEST_F(ScanTest, ThreeByteFileIsTooShort) {
  EXPECT_EQ(Scan(Put("s.ps", "%!P")), 4);
}

TEST_F(ScanTest, DosEpsHeaderWithoutItsWordsIsTooShort) {
  // Eleven bytes, one short of the 12 that the signature and the two words need.
  EXPECT_EQ(Scan(Put("s.eps", "\xC5\xD0\xD3\xC6\x01\x02\x03\x04\x05\x06\x07")), 4);
}

TEST_F(ScanTest, MissingFileAnswersTheHostsOpenError) {
  std::string copy = "unset";
  EXPECT_EQ(Scan(Path("absent.ps"), true, true, &copy), 3);
  EXPECT_EQ(copy, "");
}

// A host may cancel the thread it scans on; the unwinding must pass through
// the exported entry instead of ending the process.
TEST_F(ScanTest, CancelledScanThreadEndsCleanly) {
  const std::string fifo = Path("fifo.ps");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Job {
    std::wstring path;
    OvSDK_PSFileInfo info;
    // Set only after the call has come back, which tells a scan that returned from one that was
    // unwound.
    bool returned = false;
  } job{test_support::Wide(fifo), {}, false};
  pthread_t thread;
  ASSERT_EQ(pthread_create(
                &thread, nullptr,
                [](void* arg) -> void* {
                  auto* j = static_cast<Job*>(arg);
                  wchar_t* name = nullptr;
                  // Opening a FIFO without a writer blocks: a cancellation point.
                  (void)OvSDK_ScanPSFile(j->path.c_str(), &j->info, true, false, &name);
                  j->returned = true;
                  return nullptr;
                },
                &job),
            0);
  // Cancellation is deferred by default: a request that comes before the thread reaches the
  // blocking open stays pending and takes effect there, so the test need not wait for the thread
  // to get that far.
  ASSERT_EQ(pthread_cancel(thread), 0);
  void* status = nullptr;
  ASSERT_EQ(pthread_join(thread, &status), 0);
  // A thread that ran to its end would give the nullptr of its return statement instead.
  EXPECT_EQ(status, PTHREAD_CANCELED);
  EXPECT_FALSE(job.returned);
}

TEST_F(ScanTest, NullArgumentsAreRefused) {
  wchar_t* name = nullptr;
  // Called directly, because the Scan helper always passes a record and a place for the name.
  EXPECT_EQ(OvSDK_ScanPSFile(L"/x", nullptr, true, true, &name), 13);
  EXPECT_EQ(OvSDK_ScanPSFile(L"/x", &info_, true, true, nullptr), 13);
}

TEST_F(ScanTest, RecordIsClearedFirst) {
  // Every byte starts nonzero, so a zero found afterwards was written by the scan.
  memset(&info_, 0x5A, sizeof info_);
  // Scan keeps any non-null profile pointer for TearDown to free; the fill pattern must not be
  // taken for one.
  info_.iccProfile = nullptr;
  EXPECT_EQ(Scan(Put("a.ps", "%!PS\n%%Pages: 2\n")), 0);
  EXPECT_EQ(info_.pages, 2);
  EXPECT_EQ(info_.reserved, 0);
  EXPECT_EQ(info_.imageData[6], 0);
  EXPECT_EQ(info_.iccProfile, nullptr);
}

TEST_F(ScanTest, DosEpsWithEmptySectionMakesAnEmptyCopy) {
  std::string copy;
  // The section has length 0 and the page count sits behind it, so pages must stay 0.
  EXPECT_EQ(Scan(Put("e.eps", DosEps("", "", "%%Pages: 9\n")), true, true, &copy), 0);
  EXPECT_EQ(info_.pages, 0);
  // An empty section still makes a copy with a name; only its contents are empty.
  ASSERT_FALSE(copy.empty());
  EXPECT_EQ(ReadFileBytes(copy), "");
}

TEST_F(ScanTest, DosEpsScansAndCopiesOnlyItsSection) {
  const std::string section =
      "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 1 2 3 4\nclip\n"
      "%%BeginICCProfile: (p) 1 Hex\n% 7F\n%%EndICCProfile\n"
      "%%Pages: 5";  // no line end: the preview follows at once
  // Starts with the line end the section lacks: reading one byte too far would already add a
  // newline to the copy.
  const std::string preview = "\n%%Pages: 7\n%%EndICCProfile\n";
  std::string copy;
  // The page count appears before, in and after the section as 6, 5 and 7. Whether the first or
  // the last mention were to win, a scan straying outside the section would not answer 5.
  EXPECT_EQ(Scan(Put("d.eps", DosEps("%%Pages: 6\n", section, preview)), true, true, &copy), 0);
  EXPECT_EQ(info_.boundingBox[2], 3);
  EXPECT_EQ(info_.pages, 5);
  EXPECT_EQ(Profile(), "\x7F");
  EXPECT_EQ(ReadFileBytes(copy), "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 1 2 3 4\nclip initclip\n%%Pages: 5");
}

TEST_F(ScanTest, ProfileBlockDoesNotReadIntoThePreview) {
  // The section ends inside the block; its end line sits in the preview.
  const std::string section = "%!PS\n%%BeginICCProfile: (p) 1 Hex\n% 7F\n";
  std::string copy;
  // The one data byte is there, but without an end line inside the section the block is malformed.
  // No profile is handed out, and the fixture's heap check fails if a block stays allocated.
  EXPECT_EQ(Scan(Put("p.eps", DosEps("", section, "%%EndICCProfile\n")), true, true, &copy), 6);
  EXPECT_EQ(copy, "");
  EXPECT_EQ(info_.iccProfile, nullptr);
}

TEST_F(ScanTest, CrLfCopyIsByteExactApartFromInsertions) {
  std::string original, expected;
  const char* lines[] = {"%!PS-Adobe-3.0\r\n", "%%BoundingBox: 0 0 10 10\r\n", "\r\n", "newpath clip\r\n",
                         "% clip in a comment\r\n", "%%BeginICCProfile: (p) 1 Hex\r\n", "% 01\r\n",
                         "%%EndICCProfile\r\n", "0 0 5 5 rectclip\r", "\n", "x", "\r\n", "showpage eoclip"};
  for (const char* l : lines) original += l;
  expected = original;
  // The LF behind the end line's CR is a line of its own, outside the block.
  const std::string block = "%%BeginICCProfile: (p) 1 Hex\r\n% 01\r\n%%EndICCProfile\r";
  // Only the block up to the CR of its end line goes; the LF after it must still appear in the
  // copy.
  expected.erase(expected.find(block), block.size());
  std::string cut;
  // Cuts after each CR or LF, so CR LF gives two lines: "newpath clip" with its CR, then a line
  // holding just the LF.
  for (size_t start = 0; start < expected.size();) {
    size_t end = expected.find_first_of("\r\n", start);
    end = end == std::string::npos ? expected.size() : end + 1;
    const std::string line = expected.substr(start, end - start);
    // Comment lines and one-byte lines pass unchanged, which is why "% clip in a comment" gets no
    // insertion.
    cut += (line.size() > 1 && line[0] != '%') ? OracleInitclip(line) : line;
    start = end;
  }
  std::string copy;
  EXPECT_EQ(Scan(Put("crlf.ps", original), true, true, &copy), 0);
  EXPECT_EQ(ReadFileBytes(copy), cut);
  // The insertion belongs in front of the line end, and the last line must get one without having
  // a line end at all.
  EXPECT_NE(cut.find("rectclip initclip\r"), std::string::npos);
  EXPECT_NE(cut.find("showpage eoclip initclip"), std::string::npos);
}

TEST_F(ScanTest, LongLinesGrowTheBufferAndAreCopiedWhole) {
  std::string line;
  // Gives 4167 operators in 50009 bytes on one line; with nine bytes inserted for each, the copied
  // line is 37503 bytes longer.
  for (int i = 0; line.size() < 50000; ++i) line += i % 2 ? "eoclip " : "0 0 1 1 rectclip ";
  std::string copy;
  EXPECT_EQ(Scan(Put("long.ps", "%!PS\n" + line + "\n%%Pages: 1\n"), true, true, &copy), 0);
  EXPECT_EQ(ReadFileBytes(copy), "%!PS\n" + OracleInitclip(line + "\n") + "%%Pages: 1\n");
  EXPECT_EQ(info_.pages, 1);
}

TEST_F(ScanTest, CopyNameFollowsTheRule) {
  // The clock is read before and after the scans, since the stamp in the name can be any second
  // between the two.
  const time_t before = time(nullptr);
  std::string first, second;
  EXPECT_EQ(Scan(Put("art.eps", "%!PS\nclip\n"), true, true, &first), 0);
  EXPECT_EQ(Scan(Path("art.eps"), true, true, &second), 0);
  const time_t after = time(nullptr);
  // The folder already ends in '/', so the backslash is an ordinary character at the start of the
  // file's name.
  const std::string prefix = ps_test::Narrow(tempPath_) + "\\TMPart_";
  ASSERT_EQ(first.compare(0, prefix.size(), prefix), 0) << first;
  long stamp = 0, n1 = 0, n2 = 0;
  char ext[8] = {};
  // %7s leaves room for the terminator in ext. The second %ld stops at the dot, so ext receives
  // the extension with its dot.
  ASSERT_EQ(sscanf(first.c_str() + prefix.size(), "%ld_%ld%7s", &stamp, &n1, ext), 3);
  EXPECT_GE(stamp, static_cast<long>(before));
  EXPECT_LE(stamp, static_cast<long>(after));
  EXPECT_STREQ(ext, ".eps");
  long stamp2 = 0;
  ASSERT_EQ(sscanf(second.c_str() + prefix.size(), "%ld_%ld", &stamp2, &n2), 2);
  // The number rises by one per copy, which keeps two copies of the same file within one second
  // apart.
  EXPECT_EQ(n2, n1 + 1);
  EXPECT_NE(first, second);
  struct stat st;
  ASSERT_EQ(stat(first.c_str(), &st), 0);
  // The mask drops the file type bits; what remains lets the owner alone read and write.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ScanTest, NoExtensionGivesNone) {
  std::string copy;
  EXPECT_EQ(Scan(Put("plain", "%!PS\n"), true, true, &copy), 0);
  // The search starts behind the folder, whose own path may contain a dot.
  EXPECT_EQ(copy.find('.', ps_test::Narrow(tempPath_).size()), std::string::npos) << copy;
}

TEST_F(ScanTest, WithoutTempPathNoCopyIsMade) {
  ovhost::SetMissing(L"Properties");
  std::string copy;
  EXPECT_EQ(Scan(Put("a.ps", "%!PS\n"), true, true, &copy), 14);
  EXPECT_EQ(copy, "");
  EXPECT_TRUE(ovhost::CreatedFiles().empty());
}

TEST_F(ScanTest, FailedCopyOpenIsTheResult) {
  // One open passes, for the source, and the next, for the copy, fails. The answer is the 3 that a
  // failed open of the source gives too.
  ovhost::Piff().failOpenAfter = 1;
  EXPECT_EQ(Scan(Put("a.ps", "%!PS\n"), true, true), 3);
}

TEST_F(ScanTest, MalformedProfileLeavesThePartialCopy) {
  std::string copy;
  const std::string text =
      "%!PS\nclip\n%%BeginICCProfile: (a) 1 Hex\n% 01\n%%EndICCProfile\n%%BeginICCProfile: (b) 1 Hex\n%01\n";
  // The first block is well formed and already decoded when the second one fails: its data line
  // has no space after the '%' and no end line follows. The finished profile has to be given up as
  // well, so pointer and length are both back to zero.
  EXPECT_EQ(Scan(Put("bad.ps", text), true, true, &copy), 6);
  EXPECT_EQ(copy, "");
  EXPECT_EQ(info_.iccProfile, nullptr);
  EXPECT_EQ(info_.iccProfileLength, 0);
  const auto created = ovhost::CreatedFiles();
  ASSERT_EQ(created.size(), 1u);
  struct stat st;
  EXPECT_EQ(stat(created[0].c_str(), &st), 0) << "the partial copy stays on disk";
}

// The section's length is taken before the first line is read: input that
// ends before it is a file that lost bytes, never the section's end.
struct ShrinkCase {
  const char* name;
  const char* file;
  std::string head;  // the file begins so; filler lines follow
  size_t copies;     // a PDF is never copied
};
// Joins the scanner fixture with a parameter, so each row gets a fresh host and folder.
class ShrinkingFile : public ScanTest, public ::testing::WithParamInterface<ShrinkCase> {};

TEST_P(ShrinkingFile, IsTooShortAndKeepsThePartialCopy) {
  // Filler brings the file to at least 1 MiB, so that plenty is still unread when the cut to 1000
  // bytes comes.
  std::string text = GetParam().head;
  while (text.size() < (1u << 20)) text += "0 0 moveto 10 10 lineto clip stroke\n";
  const std::string path = Put(GetParam().file, text);
  // Read 1 fills the buffer for the header; the cut comes before the first
  // read of the lines.
  struct Cut {
    std::string path;
  } cut{path};
  // The lambda captures nothing; the path reaches it through the context pointer.
  ovhost::SetReadHook(
      [](long read, void* context) {
        if (read == 2) {
          ASSERT_EQ(truncate(static_cast<Cut*>(context)->path.c_str(), 1000), 0);
        }
      },
      &cut);
  std::string copy = "unset";
  EXPECT_EQ(Scan(path, true, true, &copy), 4);
  EXPECT_EQ(copy, "");
  // The partial copy of a PostScript file stays where the scan wrote it.
  struct stat st;
  for (const std::string& created : ovhost::CreatedFiles()) EXPECT_EQ(stat(created.c_str(), &st), 0) << created;
  EXPECT_EQ(ovhost::CreatedFiles().size(), GetParam().copies);
}

// The dosEps row is already over 2 MiB, so it gets no filler and its header's length stays true
// until the cut.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ShrinkingFile,
    ::testing::Values(ShrinkCase{"postscript", "s.ps", "%!PS\n%%Pages: 2\n", 1},
                      ShrinkCase{"pdf", "s.pdf", "%PDF-1.4\n", 0},
                      ShrinkCase{"dosEps", "s.eps", DosEps("", std::string(2u << 20, '\n'), ""), 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScanTest, DosEpsSectionRunningPastTheFilesEndIsTooShort) {
  std::string file = DosEps("", "%!PS\n%%Pages: 3\nclip\n", "");
  // The header promises 21 bytes of section and 18 are left, ending in "cl".
  file.resize(file.size() - 3);  // the header still counts the cut bytes
  std::string copy = "unset";
  EXPECT_EQ(Scan(Put("cut.eps", file), true, true, &copy), 4);
  EXPECT_EQ(copy, "");
  ASSERT_EQ(ovhost::CreatedFiles().size(), 1u);
  struct stat st;
  EXPECT_EQ(stat(ovhost::CreatedFiles()[0].c_str(), &st), 0) << "the partial copy stays on disk";
}

TEST_F(ScanTest, FailedCopyWriteLeavesTheCopyUnnamedOnDisk) {
  ovhost::Piff().maxWrite = 3;  // a full disk: each write stops short
  std::string copy = "unset";
  EXPECT_EQ(Scan(Put("full.ps", "%!PS\nclip\n"), true, true, &copy), 5);
  EXPECT_EQ(copy, "");
  ASSERT_EQ(ovhost::CreatedFiles().size(), 1u);
  // The first short write ends the scan; the rest of the line is not tried again.
  EXPECT_EQ(ReadFileBytes(ovhost::CreatedFiles()[0]), "%!P");
}

TEST_F(ScanTest, EmptyProfileIsFreedOnFailure) {
  // The first profile is valid with length 0, the second block is malformed. Cleaning up by length
  // instead of by pointer could leave a block behind, which the fixture would report.
  const std::string text = "%!PS\n%%BeginICCProfile: (a) 0 Hex\n%%EndICCProfile\n%%BeginICCProfile: x\n";
  EXPECT_EQ(Scan(Put("e.ps", text)), 6);
  EXPECT_EQ(info_.iccProfile, nullptr);
}

struct KnobCase {
  const char* name;
  // A plain function pointer, which lambdas without captures convert to, so each row can turn its
  // own knob.
  void (*set)(ovhost::PiffKnobs&);
  long result;
};
class HostFailures : public ScanTest, public ::testing::WithParamInterface<KnobCase> {};

TEST_P(HostFailures, AnswerAnErrorAndLeakNothing) {
  const std::string path = Put("k.ps", "%!PS\n%%BeginICCProfile: (a) 1 Hex\n% 01\n%%EndICCProfile\nclip\n");
  GetParam().set(ovhost::Piff());
  std::string copy;
  EXPECT_EQ(Scan(path, true, true, &copy), GetParam().result);
  EXPECT_EQ(copy, "");
  EXPECT_EQ(info_.iccProfile, nullptr);
}

// Failures to open, read, seek or tell share the answer 3; a short write has its own, 5.
INSTANTIATE_TEST_SUITE_P(
    Knobs, HostFailures,
    ::testing::Values(KnobCase{"open", [](ovhost::PiffKnobs& k) { k.failOpen = true; }, 3},
                      KnobCase{"read", [](ovhost::PiffKnobs& k) { k.failRead = true; }, 3},
                      KnobCase{"seek", [](ovhost::PiffKnobs& k) { k.failSeek = true; }, 3},
                      KnobCase{"tell", [](ovhost::PiffKnobs& k) { k.failTell = true; }, 3},
                      KnobCase{"write", [](ovhost::PiffKnobs& k) { k.maxWrite = 3; }, 5}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScanTest, ShortReadsStillScanEverything) {
  // Most lines here are longer than 7 bytes, so keywords arrive in pieces, and a short read must
  // not be taken for the end of the file.
  ovhost::Piff().maxRead = 7;
  std::string copy;
  EXPECT_EQ(Scan(Put("s.ps", "%!PS\n%%BoundingBox: 1 2 3 4\n0 0 moveto clip\n%%Pages: 4\n"), true, true, &copy), 0);
  EXPECT_EQ(info_.pages, 4);
  EXPECT_EQ(ReadFileBytes(copy), "%!PS\n%%BoundingBox: 1 2 3 4\n0 0 moveto clip initclip\n%%Pages: 4\n");
}

TEST_F(ScanTest, WithoutPiffTheScanAnswers29) {
  // An interface of version 2 is as good as none for the scan.
  ovhost::SetVersion(L"Piff", 2);
  EXPECT_EQ(Scan(Put("a.ps", "%!PS\n")), 29);
}

struct PdfCase {
  const char* name;
  const char* text;
  int rotate;
  double box[4];
};
class PdfKeys : public ScanTest, public ::testing::WithParamInterface<PdfCase> {};

TEST_P(PdfKeys, FirstMentionCounts) {
  std::string copy = "unset";
  EXPECT_EQ(Scan(Put("k.pdf", GetParam().text), true, true, &copy), 0);
  EXPECT_EQ(info_.isPdf, 1);
  EXPECT_EQ(info_.rotate, GetParam().rotate);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(info_.boundingBox[i], GetParam().box[i]) << i;
  EXPECT_EQ(copy, "");
  EXPECT_TRUE(ovhost::CreatedFiles().empty());
}

// The first mention decides even when it yields nothing: "/MediaBox 12 0 R" leaves the box at zero
// although a real one follows. "/Rotate90" is not the key, and PostScript comments mean nothing in
// a PDF.
INSTANTIATE_TEST_SUITE_P(
    Table, PdfKeys,
    ::testing::Values(
        PdfCase{"rotate", "%PDF-1.4\n<< /Rotate 90 >>\n/Rotate 180\n", 90, {}},
        PdfCase{"rotateNoSpace", "%PDF-1.4\n/Rotate90\n", 0, {}},
        PdfCase{"box", "%PDF-1.4\n/MediaBox [0 0 612 792]\n/MediaBox [1 1 2 2]\n", 0, {0, 0, 612, 792}},
        PdfCase{"boxTight", "%PDF-1.4\n/Type /Page /MediaBox[0 0 595 842]\n", 0, {0, 0, 595, 842}},
        PdfCase{"boxReference", "%PDF-1.4\n/MediaBox 12 0 R\n/MediaBox [0 0 1 1]\n", 0, {}},
        PdfCase{"comments", "%PDF-1.4\n%%BoundingBox: 1 2 3 4\n%%Pages: 3\n", 0, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScanTest, PdfScanStopsOnceBothKeysAreFound) {
  std::string text = "%PDF-1.4\n/Rotate 270 /MediaBox [0 0 10 20]\n";
  text += std::string(200000, 'x') + "\n";
  ovhost::Piff().maxRead = 4096;
  EXPECT_EQ(Scan(Put("stop.pdf", text)), 0);
  EXPECT_EQ(info_.rotate, 270);
  EXPECT_EQ(info_.boundingBox[3], 20);
  // At 4096 bytes a read the whole file would take 49 reads, so fewer than ten calls show that the
  // filler was not read through.
  EXPECT_LT(ovhost::SlotCalls(L"Piff", 2), 10);
}

TEST_F(ScanTest, CopyIsNotMadeWithoutMakeCopy) {
  std::string copy = "unset";
  EXPECT_EQ(Scan(Put("a.ps", "%!PS\nclip\n"), true, false, &copy), 0);
  EXPECT_EQ(copy, "");
  EXPECT_TRUE(ovhost::CreatedFiles().empty());
}

}  // namespace
