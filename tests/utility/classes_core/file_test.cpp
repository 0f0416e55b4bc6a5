// The file stream against real files: type detection from byte-order marks,
// marks written once, writes at the end, standard handles, failures, and
// the whole-file helpers.

#include <stdarg.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "cu_threads.h"
#include "stream_test_util.h"
#include "temp_dir.h"

namespace {

using stream_test::Bytes;
using stream_test::Hex;
using stream_test::ThrownMessage;
using test_support::ReadFileBytes;
using test_support::TempDirTest;
using test_support::Wide;
using Util::File;

// Runs the Util::File stream and the CuFile helpers against files in a temporary folder and
// compares the bytes that end up on disk. Put writes the starting bytes through stdio instead of
// File, so the stream under test does not prepare its own input. Opening a File settles its type,
// from the caller's request or from a byte-order mark, and that decides whether a mark is skipped,
// refused or written. Several tests put the stream in an inner block so that it is closed before
// the file is looked at again.
void Put(const std::string& path, const std::string& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

// Reads from the current position in pieces of 64 bytes until BlockRead returns 0, so a mark
// skipped on opening does not appear in the result.
std::string ReadRest(File& f) {
  std::string out;
  char buf[64];
  long n;
  while ((n = f.BlockRead(buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  return out;
}

class FileTest : public TempDirTest {
 protected:
  // p() and w() lead to the same file: the narrow form is for system calls, the wide one for File
  // and the helpers.
  std::string p(const char* name = "f") { return dir_.Join(name); }
  std::wstring w(const char* name = "f") { return Wide(p(name)); }
};

TEST_F(FileTest, ReadingDetectsTheType) {
  struct Row {
    const char* name;
    std::string bytes;
    long type;
    // 1 when a mark at the start gave the type. The mark is then consumed and missing from rest.
    long fromStart;
    std::string rest;
  } rows[] = {
      {"utf16le_mark", Bytes({0xFF, 0xFE, 0x41, 0x00}), Util::TypeUTF16LE, 1, Bytes({0x41, 0x00})},
      {"utf16be_mark", Bytes({0xFE, 0xFF, 0x00, 0x41}), Util::TypeUTF16BE, 1, Bytes({0x00, 0x41})},
      {"utf8_mark", Bytes({0xEF, 0xBB, 0xBF, 'x'}), Util::TypeUTF8BOM, 1, "x"},
      {"utf8_mark_cut", Bytes({0xEF, 0xBB}), Util::TypeUTF8, 0, Bytes({0xEF, 0xBB})},
      {"ef_bb_other", Bytes({0xEF, 0xBB, 0x41}), Util::TypeUTF8, 0, Bytes({0xEF, 0xBB, 0x41})},
      {"one_byte", "A", Util::TypeUTF8, 0, "A"},
      {"empty", "", Util::TypeUTF8, 0, ""},
  };
  // The cut and near-miss rows check that bytes inspected in the search for a mark are not lost:
  // EF BB 41 is no mark, so all three bytes come back as data.
  for (const Row& r : rows) {
    Put(p(), r.bytes);
    // The stream ends with each round, before Put rewrites the same path for the next row.
    File f(w().c_str(), L"r", Util::TypeDefault);
    EXPECT_EQ(f.streamType, r.type) << r.name;
    EXPECT_EQ(f.typeFromStart, r.fromStart) << r.name;
    EXPECT_EQ(f.randomAccess, 1) << r.name;
    EXPECT_EQ(Hex(ReadRest(f)), Hex(r.rest)) << r.name;
  }
}

TEST_F(FileTest, ReadingWithAMarkedTypeChecksTheMark) {
  Put(p(), Bytes({0xFF, 0xFE, 0x41, 0x00}));
  std::wstring name = w();
  // The file starts with FF FE, the little-endian mark, while the caller insists on big-endian.
  // The open fails instead of trusting either side.
  std::wstring msg = ThrownMessage([&] { File f(name.c_str(), L"r", Util::TypeUTF16BE); });
  EXPECT_EQ(msg, L"Specified stream type does not match BOM for " + name);
  // No mark: read as the given type from byte 0.
  Put(p(), Bytes({0x00, 0x41}));
  {
    File f(name.c_str(), L"r", Util::TypeUTF16BE);
    EXPECT_EQ(f.streamType, Util::TypeUTF16BE);
    Util::StreamBuffer sb(f);
    // Read high byte first, 00 41 is 0x0041, the letter A. The opposite order would give 0x4100.
    EXPECT_EQ(sb.ReadChar(), 'A');
  }
  // The refused open left no lock behind: a writer gets the file at once.
  File writer(name.c_str(), L"a", Util::TypeBinary);
}

TEST_F(FileTest, UnmarkedTypesReadTheMarkAsData) {
  Put(p(), Bytes({0xEF, 0xBB, 0xBF, 'a'}));
  // TypeDefault would take these three bytes as a mark and skip them, as in the utf8_mark row
  // above. An explicit TypeUTF8 leaves them in the data.
  File f(w().c_str(), L"r", Util::TypeUTF8);
  EXPECT_EQ(f.typeFromStart, 0);
  EXPECT_EQ(Hex(ReadRest(f)), "EF BB BF 61");
}

TEST_F(FileTest, TypeDetectForWritingIsRefusedAndLeavesTheFile) {
  Put(p(), "keep");
  std::wstring name = w();
  EXPECT_EQ(ThrownMessage([&] { File f(name.c_str(), L"w", Util::TypeDetect); }),
            L"Stream type \"TypeDetect\" not allowed for writing. File: " + name);
  // Mode "w" empties an existing file, so the type has to be refused before the file is opened for
  // writing.
  EXPECT_EQ(ReadFileBytes(p()), "keep");
}

TEST_F(FileTest, MarkWrittenOnceIntoAnEmptyFile) {
  {
    File f(w().c_str(), L"w", Util::TypeUTF16LE);
    f.BlockWrite("abcd", 4);
    f.BlockWrite("ef", 2);
  }
  // The mark comes before the first write and not again before the second. BlockWrite takes bytes
  // as they are: "abcd" stays 61 62 63 64 and is not widened to UTF-16.
  EXPECT_EQ(Hex(ReadFileBytes(p())), "FF FE 61 62 63 64 65 66");
  {
    File f(w().c_str(), L"w", Util::TypeUTF8BOM);
    Util::StreamBuffer sb(f);
    // Here the encoding is done by StreamBuffer: U+20AC becomes E2 82 AC, and the file gets it
    // behind the mark.
    sb.Write(L"\u20ac");
    sb.Flush();
  }
  EXPECT_EQ(Hex(ReadFileBytes(p())), "EF BB BF E2 82 AC");
}

TEST_F(FileTest, WriteOfNothingMarksAnEmptyFileOnce) {
  const struct {
    const char* name;
    long type;
    const char* mark;  // what the file holds after the writes
  } rows[] = {
      {"utf8bom", Util::TypeUTF8BOM, "EF BB BF"},
      {"utf16be", Util::TypeUTF16BE, "FE FF"},
      {"utf16le", Util::TypeUTF16LE, "FF FE"},
      {"utf8", Util::TypeUTF8, ""},
      {"binary", Util::TypeBinary, ""},
  };
  for (const auto& r : rows) {
    {
      File f(w(r.name).c_str(), L"w", r.type);
      EXPECT_EQ(f.BlockWrite("", 0), 0) << r.name;
      // The first call already wrote the mark although it carried no data, so this one must not
      // add another. The mark's bytes are not counted in the result, which stays 0.
      EXPECT_EQ(f.BlockWrite("", 0), 0) << r.name;
    }
    EXPECT_EQ(Hex(ReadFileBytes(p(r.name))), r.mark) << r.name;
  }
  // A file that already holds bytes gets no mark from an empty write.
  Put(p("full"), "x");
  {
    // A mark means something only at byte 0. Written here it would land behind the x and turn into
    // data.
    File f(w("full").c_str(), L"a", Util::TypeUTF16LE);
    f.BlockWrite("", 0);
  }
  EXPECT_EQ(ReadFileBytes(p("full")), "x");
}

TEST_F(FileTest, WriteDefaultIsUtf8WithoutMark) {
  File f(w().c_str(), L"w", Util::TypeDefault);
  EXPECT_EQ(f.streamType, Util::TypeUTF8);
  f.BlockWrite("x", 1);
  // The stream is still open, so this also shows that BlockWrite reaches the file without a close
  // or a flush.
  EXPECT_EQ(ReadFileBytes(p()), "x");
}

TEST_F(FileTest, AppendingResolvesTheType) {
  {
    // Appending creates a missing file. With no mark to read, the default type becomes UTF-8 and
    // nothing is put before the text.
    File f(w("missing").c_str(), L"a", Util::TypeDefault);
    EXPECT_EQ(f.streamType, Util::TypeUTF8);
    f.BlockWrite("ab", 2);
  }
  EXPECT_EQ(ReadFileBytes(p("missing")), "ab");

  Put(p("bom"), Bytes({0xEF, 0xBB, 0xBF, 'a'}));
  {
    File f(w("bom").c_str(), L"a", Util::TypeDefault);
    // The type is taken from the mark already in the file, and the appended b follows the old text
    // without a second mark.
    EXPECT_EQ(f.streamType, Util::TypeUTF8BOM);
    f.BlockWrite("b", 1);
  }
  EXPECT_EQ(Hex(ReadFileBytes(p("bom"))), "EF BB BF 61 62");

  Put(p("empty"), "");
  {
    // An existing file of length zero is treated like a new one: the mark goes in before the first
    // data.
    File f(w("empty").c_str(), L"a", Util::TypeUTF16BE);
    f.BlockWrite(Bytes({0, 'z'}).data(), 2);
  }
  EXPECT_EQ(Hex(ReadFileBytes(p("empty"))), "FE FF 00 7A");

  // The file holds a mark and nothing else, which is enough to refuse an append in the other byte
  // order.
  Put(p("le"), Bytes({0xFF, 0xFE}));
  std::wstring le = w("le");
  EXPECT_EQ(ThrownMessage([&] { File f(le.c_str(), L"a", Util::TypeUTF16BE); }),
            L"Specified stream type does not match BOM for " + le);
}

TEST_F(FileTest, EveryWriteGoesToTheEnd) {
  File f(w().c_str(), L"w", Util::TypeBinary);
  f.BlockWrite("0123456789", 10);
  // The seek succeeds but does not steer the next write: "ab" lands behind the ten digits, giving
  // 12 bytes instead of replacing 01.
  EXPECT_EQ(f.Seek(0, 0), 1);
  f.BlockWrite("ab", 2);
  EXPECT_EQ(f.GetLength(), 12);
  EXPECT_EQ(ReadFileBytes(p()), "0123456789ab");
  // For Truncate the position does count: it cuts the file where the stream stands, so a seek to 4
  // leaves 0123.
  f.Seek(4, 0);
  EXPECT_EQ(f.Tell(), 4);
  EXPECT_EQ(f.Truncate(), 0);
  EXPECT_EQ(ReadFileBytes(p()), "0123");
}

TEST_F(FileTest, FailuresNameTheFile) {
  std::wstring missing = w("nope");
  EXPECT_EQ(ThrownMessage([&] { File f(missing.c_str(), L"r", Util::TypeDefault); }),
            L"Could not open file " + missing + L".");
  Put(p(), "abc");
  std::wstring name = w();
  // Opened for reading, this stream has to fail on writing and on truncating. The seek fails for
  // another reason: a whence of 3 is none of start, current position and end.
  File reader(name.c_str(), L"r", Util::TypeBinary);
  EXPECT_EQ(ThrownMessage([&] { reader.BlockWrite("x", 1); }), L"Write failed for file: " + name + L".");
  EXPECT_EQ(ThrownMessage([&] { reader.Seek(0, 3); }), L"Seek failed for file: " + name + L".");
  EXPECT_EQ(ThrownMessage([&] { reader.Truncate(); }), L"File::SetEOF failed for file: " + name + L".");
  // ThrownMessage compares the text alone. This block pins the exception type: no throw reaches
  // ADD_FAILURE, and an unrelated type escapes and fails the test.
  try {
    File f(missing.c_str(), L"r", Util::TypeDefault);
    ADD_FAILURE();
  } catch (const Util::FileException&) {
  }
  // 7 is not one of the standard handles. Constructing the stream still succeeds, but it has no
  // name, so the failure texts end in "file: ." with nothing between the blank and the dot.
  File none(static_cast<File::StdFile>(7));
  char buf[2];
  EXPECT_EQ(ThrownMessage([&] { none.BlockRead(buf, 1); }), L"Read failed for file: .");
  EXPECT_EQ(ThrownMessage([&] { none.Tell(); }), L"Tell failed for file: .");
  EXPECT_EQ(ThrownMessage([&] { none.GetLength(); }), L"File::GetLength failed for file: .");
}

TEST_F(FileTest, StandardHandles) {
  // The name alone selects the standard handle; mode and type are overruled, so "r" and UTF-16LE
  // still give handle 1 with TypeAscii. owned is 0 because the stream did not open the handle
  // itself.
  File out(L"stdout", L"r", Util::TypeUTF16LE);
  EXPECT_EQ(out.handle, 1);
  EXPECT_EQ(out.streamType, Util::TypeAscii);
  EXPECT_EQ(out.owned, 0);
  EXPECT_EQ(out.randomAccess, 0);
  File err(File::StdErr);
  EXPECT_EQ(err.handle, 2);
  EXPECT_EQ(err.name, L"stderr");
  File in(L"stdin", L"w", Util::TypeDefault);
  EXPECT_EQ(in.handle, 0);
  // Asking for mode "w" does not make stdin writable: the write fails, and the message names the
  // stream.
  EXPECT_EQ(ThrownMessage([&] { in.BlockWrite("x", 1); }), L"Write failed for file: stdin.");
  // Capitals make an ordinary file name.
  char* old = getcwd(nullptr, 0);
  // STDOUT is a relative name, so the test moves into the temporary folder to have the file
  // created there. The old directory must be restored below, because later tests run in the same
  // process.
  ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  {
    File f(L"STDOUT", L"w", Util::TypeDefault);
    EXPECT_EQ(f.owned, 1);
  }
  EXPECT_EQ(access(p("STDOUT").c_str(), F_OK), 0);
  EXPECT_EQ(chdir(old), 0);
  free(old);
}

TEST_F(FileTest, CopiesShareTheDescriptorAndPosition) {
  Put(p(), "abcdef");
  File a(w().c_str(), L"r", Util::TypeBinary);
  char buf[3];
  {
    // The copy ends with this block, and that must not close the descriptor that a still uses. The
    // three bytes read through b have moved a as well, so a goes on with def.
    File b(a);
    EXPECT_EQ(b.BlockRead(buf, 3), 3);
  }
  EXPECT_EQ(a.Tell(), 3);
  EXPECT_EQ(ReadRest(a), "def");
}

TEST_F(FileTest, ReadAllReturnsEveryByte) {
  std::string big;
  // Steps of 7 run through all 256 byte values, zero and line ends included, so a stop at a NUL or
  // a newline translation would show.
  for (int i = 0; i < 100000; ++i) big.push_back(static_cast<char>(i * 7));
  Put(p(), big);
  EXPECT_EQ(CuFileReadAll(w().c_str()), big);
  std::wstring missing = w("nope");
  EXPECT_EQ(ThrownMessage([&] { CuFileReadAll(missing.c_str()); }), L"Could not open file " + missing + L".");
}

TEST_F(FileTest, CopyFile) {
  // A mark, a zero byte and a CR LF pair check that the copy is raw: nothing is skipped, added or
  // translated in the 70006 bytes.
  std::string data = Bytes({0xFE, 0xFF, 0, 'a', '\r', '\n'}) + std::string(70000, 'z');
  Put(p("src"), data);
  CuFileCopy(w("dst").c_str(), w("src").c_str());
  EXPECT_EQ(ReadFileBytes(p("dst")), data);

  // A missing source neither creates nor truncates the destination.
  std::wstring missing = w("nope");
  // The destination is the first argument. The source must be opened first, since opening the
  // destination for writing would already have emptied it.
  EXPECT_EQ(ThrownMessage([&] { CuFileCopy(w("dst").c_str(), missing.c_str()); }),
            L"Could not open file " + missing + L".");
  EXPECT_EQ(ReadFileBytes(p("dst")), data);
  EXPECT_EQ(ThrownMessage([&] { CuFileCopy(w("new").c_str(), missing.c_str()); }).empty(), false);
  EXPECT_NE(access(p("new").c_str(), F_OK), 0);
}

TEST_F(FileTest, CopyOntoItselfFailsInsteadOfWaiting) {
  Put(p("src"), "same");
  // A hard link gives the same file a second name, so comparing the two paths would not notice it.
  // The copy has to recognize the file itself.
  ASSERT_EQ(link(p("src").c_str(), p("hard").c_str()), 0);
  std::wstring src = w("src");
  for (const char* dest : {"src", "hard"}) {
    std::wstring d = w(dest);
    EXPECT_EQ(ThrownMessage([&] { CuFileCopy(d.c_str(), src.c_str()); }),
              L"Cannot copy file " + d + L" onto itself.");
  }
  EXPECT_EQ(ReadFileBytes(p("src")), "same");
}

TEST_F(FileTest, WriteAppendAndPrintHelpers) {
  CuFileWrite(w().c_str(), const_cast<char*>("abc"), 3);
  CuFileAppend(w().c_str(), const_cast<char*>("de"), 2);
  EXPECT_EQ(ReadFileBytes(p()), "abcde");
  // Non-ASCII text survives the "C" locale: it is written as UTF-8.
  CuFilePrintf(w("t").c_str(), L"%ls=%d", L"\u00e9\u20ac", 7);
  CuFileAppendf(w("t").c_str(), L"|%ls", L"\u00fc");
  EXPECT_EQ(ReadFileBytes(p("t")), "\xC3\xA9\xE2\x82\xAC=7|\xC3\xBC");
  // The text is far longer than the other formatted ones, so a result cut at a small buffer would
  // show in the size.
  std::wstring longText(40000, L'q');
  CuFilePrintf(w("long").c_str(), L"%ls", longText.c_str());
  EXPECT_EQ(ReadFileBytes(p("long")).size(), 40000u);
  // Unopenable paths are skipped silently.
  CuFileWrite(w("no/such").c_str(), const_cast<char*>("x"), 1);
  CuFilePrintf(w("no/such").c_str(), L"x");
}

// CuVFileAppendf takes a va_list, which has to come from a variadic function. This wrapper lets a
// table row pass ordinary arguments.
void VAppendf(const wchar_t* path, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  CuVFileAppendf(path, format, args);
  va_end(args);
}

// The same bridge for the variant that replaces the file's contents.
void VPrintf(const wchar_t* path, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  CuVFilePrintf(path, format, args);
  va_end(args);
}

// The print helpers format first: an argument the "C" locale cannot widen
// leaves the file as it was (not created, not truncated). Valid long texts
// are written whole.
TEST_F(FileTest, PrintHelpersWithArgumentErrorsAndLongTexts) {
  const std::string narrowLong(100000, 'n');
  // The last row keeps a pointer into this string and its lambda refers to narrowLong, so both
  // must outlive the loop over the rows.
  const std::string longAfter = narrowLong + "!";
  // A wide U+00E9 passed through %ls is written as UTF-8, while the same letter as narrow bytes
  // through %s fails, since it has to be widened by the locale first. In vprintf_creates, 2.25 is
  // exact in binary, so one decimal is a tie and goes to the even 2.2, padded with zeros to five
  // characters: 002.2.
  struct Row {
    const char* name;
    const char* before;  // null: no file
    std::function<void(const wchar_t*)> print;
    const char* after;   // null: still no file
  } rows[] = {
      {"printf_utf8_keeps_file", "keep", [](const wchar_t* f) { CuFilePrintf(f, L"a%sb", "caf\xC3\xA9"); }, "keep"},
      {"printf_latin1_creates_nothing", nullptr, [](const wchar_t* f) { CuFilePrintf(f, L"%hs", "\xE9"); },
       nullptr},
      {"appendf_keeps_file", "keep", [](const wchar_t* f) { CuFileAppendf(f, L"+%s", "\xE9"); }, "keep"},
      {"vappendf_keeps_file", "keep", [](const wchar_t* f) { VAppendf(f, L"+%d%s", 0, "\xE9"); }, "keep"},
      {"printf_ascii_replaces", "keep", [](const wchar_t* f) { CuFilePrintf(f, L"%s=%d", "cafe", 0); }, "cafe=0"},
      {"vappendf_ascii_appends", "keep", [](const wchar_t* f) { VAppendf(f, L"+%s", "x"); }, "keep+x"},
      {"vprintf_replaces", "keep", [](const wchar_t* f) { VPrintf(f, L"%ls|%d|%ls", L"\u00e9", -3, L"z"); },
       "\xC3\xA9|-3|z"},
      {"vprintf_creates", nullptr, [](const wchar_t* f) { VPrintf(f, L"%05.1f", 2.25); }, "002.2"},
      {"vprintf_latin1_keeps_file", "keep", [](const wchar_t* f) { VPrintf(f, L"%s", "\xE9"); }, "keep"},
      {"printf_long_ascii", "keep", [&](const wchar_t* f) { CuFilePrintf(f, L"%s!", narrowLong.c_str()); },
       longAfter.c_str()},
  };
  for (const Row& r : rows) {
    // The row's name is also its file name, so no row sees what another one left behind.
    const std::string path = p(r.name);
    if (r.before != nullptr) Put(path, r.before);
    r.print(Wide(path).c_str());
    if (r.after == nullptr) {
      EXPECT_NE(access(path.c_str(), F_OK), 0) << r.name;
    } else {
      EXPECT_EQ(ReadFileBytes(path), r.after) << r.name;
    }
  }
}

}  // namespace
