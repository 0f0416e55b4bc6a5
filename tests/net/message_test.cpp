// Whole messages: typed adds and getters, sending order and form,
// receiving, entries and their persistence record.

#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <clocale>
#include <string>

#include <gtest/gtest.h>

#include "cu.h"
#include "message_test_util.h"
#include "temp_dir.h"

namespace {

// A terminated wide text of length 'a's that costs two chunks of memory: one
// memfd chunk of 'a's mapped again and again at consecutive addresses, and
// a last chunk holding the terminator.
class RepeatedText {
 public:
  // For 2^30 characters and a 4-byte wchar_t, bytes is 4294967300, which takes 257 chunks of 16
  // MiB. The file behind them has just two chunks: one of plain 'a's and one with the terminator.
  // Any failing step returns early with ok_ still false.
  explicit RepeatedText(size_t length) {
    const size_t chunk = size_t(16) << 20;
    const size_t bytes = (length + 1) * sizeof(wchar_t);
    const size_t chunks = (bytes + chunk - 1) / chunk;
    span_ = chunks * chunk;
    const int fd = memfd_create("repeated_text", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(2 * chunk)) != 0) return;
    void* fill = mmap(nullptr, 2 * chunk, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (fill == MAP_FAILED) return;
    wmemset(static_cast<wchar_t*>(fill), L'a', 2 * chunk / sizeof(wchar_t));
    // The terminator goes into the second chunk at the offset where the text ends. For 2^30
    // characters that offset is 0, the very start of the last chunk.
    static_cast<wchar_t*>(fill)[(chunk + (bytes - sizeof(wchar_t)) % chunk) / sizeof(wchar_t)] = 0;
    munmap(fill, 2 * chunk);
    // Reserving the whole span first gives one free run of addresses. MAP_FIXED replaces whatever
    // is mapped at its target, so it may be used only inside this reservation.
    void* base = mmap(nullptr, span_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (base == MAP_FAILED) return;
    base_ = static_cast<char*>(base);
    for (size_t i = 0; i < chunks; ++i) {
      // The last slot shows the second chunk of the file; the slots before it all show the first.
      const off_t from = i + 1 == chunks ? static_cast<off_t>(chunk) : 0;
      if (mmap(base_ + i * chunk, chunk, PROT_READ, MAP_SHARED | MAP_FIXED, fd, from) == MAP_FAILED) return;
    }
    // The mappings keep the memory alive without the descriptor.
    close(fd);
    ok_ = true;
  }
  ~RepeatedText() {
    // One call releases the reservation and the chunks mapped over it, also when the loop stopped
    // half way, because base_ is set before the loop.
    if (base_ != nullptr) munmap(base_, span_);
  }
  // Null unless every mapping succeeded, so callers check it before use.
  const wchar_t* get() const { return ok_ ? reinterpret_cast<const wchar_t*>(base_) : nullptr; }

 private:
  char* base_ = nullptr;
  size_t span_ = 0;
  bool ok_ = false;
};

using net_test::Failure;
using net_test::TrickleStream;
using net_test::Received;
using net_test::Sent;

TEST(MessageTest, TypedAddsAndGetters) {
  Util::Message m(L"C", 1, 0);
  m.AddIntParam(L"i", -5);
  // 2^32 does not fit in 32 bits; the text read back below shows that nothing was cut off.
  m.AddIntParam(L"big", 4294967296L);
  m.AddDoubleParam(L"d", 0.1);
  m.AddDoubleParam(L"tiny", 0.0000001);
  m.AddDoubleParam(L"huge", 1e300);
  m.AddFlagParam(L"t", true);
  m.AddParam(L"oct", L"010");
  m.AddParam(L"hex", L"0x1F");
  m.AddParam(L"none", L"abc");
  m.AddParam(L"two", L"2");
  m.AddParam(L"yes", L"yes");
  m.AddBlockParam(L"blk", "xy", 2);
  EXPECT_STREQ(m.GetParam(L"i"), L"-5");
  EXPECT_EQ(m.GetParamAsInt(L"i", 0), -5);
  EXPECT_STREQ(m.GetParam(L"big"), L"4294967296");
  EXPECT_STREQ(m.GetParam(L"d"), L"0.100000");
  // Doubles are stored as text with six decimals, so smaller values are lost. The getter then
  // reads a real 0.0 and not the default 9.
  EXPECT_STREQ(m.GetParam(L"tiny"), L"0.000000");
  EXPECT_EQ(m.GetParamAsDouble(L"tiny", 9), 0.0);
  // 1e300 has 301 digits before the point; the point and six decimals make 308.
  EXPECT_EQ(wcslen(m.GetParam(L"huge")), 308u);
  EXPECT_STREQ(m.GetParam(L"t"), L"1");
  // The prefix chooses the base: "010" is octal 8 and "0x1F" is hexadecimal 31.
  EXPECT_EQ(m.GetParamAsInt(L"oct", 0), 8);
  EXPECT_EQ(m.GetParamAsInt(L"hex", 0), 31);
  // A text that is no number gives 0, not the default. The default is for a name that is missing
  // or holds a block, as the checks for blk and missing show.
  EXPECT_EQ(m.GetParamAsInt(L"none", 7), 0);
  // A flag is true when its text reads as a nonzero number. "yes" reads as 0, so it is false even
  // with a default of true.
  EXPECT_TRUE(m.GetParamAsFlag(L"two", false));
  EXPECT_FALSE(m.GetParamAsFlag(L"yes", true));
  EXPECT_EQ(m.GetParam(L"blk"), nullptr);
  EXPECT_EQ(m.GetParamAsInt(L"blk", 42), 42);
  EXPECT_EQ(m.GetParamAsInt(L"missing", 42), 42);
  long size = 9;
  EXPECT_EQ(m.GetParamAsBlock(L"missing", size), nullptr);
  // A missing name sets the size to 0 here, whereas GetParamAsBlockPtr leaves the caller's size
  // alone.
  EXPECT_EQ(size, 0);
}

TEST(MessageTest, NumbersIgnoreTheProcessLocale) {
  const char* chosen = nullptr;
  // Takes the first locale that is installed. The German and French ones use a decimal comma,
  // which would show up as "2,500000"; C.UTF-8 is the last resort and uses a point.
  for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE", "C.UTF-8"})
    if ((chosen = setlocale(LC_NUMERIC, name)) != nullptr) break;
  Util::Message m(L"C", 1, 0);
  m.AddDoubleParam(L"d", 2.5);
  EXPECT_STREQ(m.GetParam(L"d"), L"2.500000");
  EXPECT_EQ(m.GetParamAsDouble(L"d", 0), 2.5);
  // The locale belongs to the whole process, so it is set back for the tests that follow.
  setlocale(LC_NUMERIC, "C");
}

TEST(MessageTest, SendsParametersInNameOrder) {
  Util::Message m(L"Ping", 1, 2);
  m.AddParam(L"b", L"3");
  m.AddParam(L"a", L"1");
  m.AddParam(L"ab", L"2");
  // Added as b, a, ab but sent sorted, with "a" before the longer "ab".
  EXPECT_EQ(Sent(m), "ZOLT2.0 Ping 1.2\na:1\nab:2\nb:3\n:\n");
  EXPECT_EQ(Sent(Util::Message(L"Ping", 1, 0)), "ZOLT2.0 Ping 1.0\n:\n");
}

TEST(MessageTest, ReceiveKeepsFileDataAsABlockUnderTheName) {
  Util::Message m = Received("ZOLT2.0 P 1.0\ndoc@5@a/b.txt\nhello:\n");
  long size = 0;
  const char* b = static_cast<const char*>(m.GetParamAsBlock(L"doc", size));
  // Has to stop the test on failure, since the next line reads five bytes from b.
  ASSERT_EQ(size, 5);
  EXPECT_EQ(std::string(b, 5), "hello");
}

TEST(MessageTest, ReceiveAddsToWhatTheMessageHolds) {
  Util::Message m(L"Old", 9, 9);
  m.AddParam(L"kept", L"k");
  m.AddParam(L"v", L"old");
  TrickleStream s("ZOLT2.0 New 1.0\nv:new\n:\n", Util::TypeUTF8);
  Util::StreamBuffer sb(s);
  // Receiving merges: the command is replaced, v is overwritten and kept stays, because the
  // incoming message does not name it.
  m.Receive(&sb);
  EXPECT_EQ(m.command, L"New");
  EXPECT_STREQ(m.GetParam(L"kept"), L"k");
  EXPECT_STREQ(m.GetParam(L"v"), L"new");
}

TEST(MessageTest, BlockPointers) {
  Util::Message m(L"C", 1, 0);
  void* block = CuMalloc(3);
  memcpy(block, "abc", 3);
  m.AddBlockPtrParam(L"p", block, 3);
  long size = 0;
  // This takes the block out of the message, so the caller must free it with CuFree. A second call
  // finds nothing, returns null and leaves size at 7.
  void* out = m.GetParamAsBlockPtr(L"p", size);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(size, 3);
  EXPECT_EQ(memcmp(out, "abc", 3), 0);
  CuFree(out);
  size = 7;
  EXPECT_EQ(m.GetParamAsBlockPtr(L"p", size), nullptr);
  EXPECT_EQ(size, 7);
  void* kept = CuMalloc(4);
  // With size 0 the message does not take the pointer over.
  m.AddBlockPtrParam(L"z", kept, 0);
  CuFree(kept);  // still the caller's
  EXPECT_EQ(Failure([&] { m.AddBlockParam(L"neg", "x", -1); }), L"Illegal message size -1 for parameter neg");
}

TEST(MessageTest, NamesAreCheckedOverTheirWholeLength) {
  Util::Message m(L"C", 1, 0);
  m.AddParam(L"a", L"1");
  // If the name were cut at the zero it would be "a", and the value "1" checked below would be
  // overwritten.
  EXPECT_EQ(Failure([&] { m.AddParam(std::wstring(L"a\0b", 3), std::wstring(L"2")); }),
            L"Illegal character U+0000 in message parameter name");
  EXPECT_STREQ(m.GetParam(L"a"), L"1");
  EXPECT_EQ(m.params.size(), 1u);
}

TEST(MessageEntryTest, TextTooLargeForAnEntryIsRefusedBeforeAllocating) {
  // 2^30 characters are 4 GiB of entry: more than its 32-bit size holds.
  RepeatedText text(size_t(1) << 30);
  ASSERT_NE(text.get(), nullptr);
  // (2^30 + 1) * 4 bytes, the terminator included, is 4294967300. Kept in 32 bits it would wrap to
  // 4.
  const std::wstring refused = L"Message entry of 4294967300 bytes is too large";
  EXPECT_EQ(Failure([&] { Util::MessageEntry e(text.get(), false); }), refused);
  EXPECT_EQ(Failure([&] { Util::MessageEntry e(text.get(), true); }), refused);
  Util::Message m(L"C", 1, 0);
  m.AddParam(L"a", L"kept");
  // The size is refused before the old value is given up, so "a" still reads "kept".
  EXPECT_EQ(Failure([&] { m.AddParam(L"a", text.get()); }), refused);
  EXPECT_STREQ(m.GetParam(L"a"), L"kept");
}

TEST(MessageEntryTest, KindsAndSizes) {
  Util::MessageEntry s(L"ab", false);
  EXPECT_TRUE(s.IsString());
  // Sizes are in bytes and include the terminator: three characters of four bytes.
  EXPECT_EQ(s.GetSize(), 12);
  long size = 5;
  EXPECT_EQ(s.GetBlock(size), nullptr);
  EXPECT_EQ(size, 5);
  Util::MessageEntry f(L"/p", true);
  EXPECT_STREQ(f.GetFilePath(), L"/p");
  EXPECT_EQ(f.GetString(), nullptr);
  Util::MessageEntry empty("x", 0);
  EXPECT_EQ(empty.GetSize(), 0);
  Util::MessageEntry copy(s);
  // Assignment changes the kind from string to file and copies the path, so the two entries do not
  // share a pointer.
  copy = f;
  EXPECT_STREQ(copy.GetFilePath(), L"/p");
  EXPECT_NE(copy.GetFilePath(), f.GetFilePath());
}

std::string Stored(const Util::MessageEntry& e) {
  TrickleStream s("", Util::TypeBinary);
  Util::StreamBuffer sb(s);
  e.Store(sb);
  sb.Flush();
  return s.written;
}

// Returns the failure text, or an empty string when the record was restored into e.
std::wstring Restored(const std::string& bytes, Util::MessageEntry& e, long step = 1 << 30) {
  TrickleStream s(bytes, Util::TypeBinary, step);
  Util::StreamBuffer sb(s);
  return Failure([&] { e.Restore(sb); });
}

TEST(MessageEntryTest, PersistenceRecord) {
  // A record starts with four big-endian words: the tag, the string flag, the file flag and the
  // data size. The data follows. The explicit length is needed because the bytes contain zeros.
  EXPECT_EQ(Stored(Util::MessageEntry()), std::string("\x3f\x80\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 16));
  // Text is stored as four-byte big-endian characters with its terminator, so "A" has size 8 and a
  // record of 16 + 8 = 24 bytes.
  EXPECT_EQ(Stored(Util::MessageEntry(L"A", false)),
            std::string("\x3f\x80\0\0\0\0\0\1\0\0\0\0\0\0\0\x08\0\0\0\x41\0\0\0\0", 24));
  EXPECT_EQ(Stored(Util::MessageEntry("\x01\x02", 2)), std::string("\x3f\x80\0\0\0\0\0\0\0\0\0\0\0\0\0\x02\x01\x02", 18));
  for (const Util::MessageEntry& e :
       {Util::MessageEntry(L"caf\u00e9 \u20ac", false), Util::MessageEntry(L"/a/b", true), Util::MessageEntry("q\0r", 3)}) {
    for (long step : {1L, 1L << 30}) {
      Util::MessageEntry back;
      EXPECT_EQ(Restored(Stored(e), back, step), L"");
      EXPECT_EQ(back.IsString(), e.IsString());
      EXPECT_EQ(back.IsFile(), e.IsFile());
      long a = 0, b = 0;
      // Equal sizes are a precondition for the memcmp below.
      ASSERT_EQ(back.GetSize(), e.GetSize());
      if (e.IsString()) EXPECT_STREQ(back.GetString(), e.GetString());
      else EXPECT_EQ(memcmp(back.GetBlock(a), e.GetBlock(b), static_cast<size_t>(e.GetSize())), 0);
    }
  }
}

TEST(MessageEntryTest, RestoreRefusesBrokenRecordsAndKeepsTheEntry) {
  const std::string tag("\x3f\x80\0\0", 4);
  // Builds a word in the byte order Store uses: word(6) is the bytes 0, 0, 0, 6.
  auto word = [](uint32_t v) {
    return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  };
  struct Case {
    const char* name;
    std::string bytes;
    std::wstring error;
  };
  const std::wstring invalid = L"MessageEntry::Restore - Invalid persistence record";
  const std::wstring truncated = L"MessageEntry::Restore - Truncated persistence record";
  // Text must be whole characters ending in a zero: 6 bytes do not divide by 4, 0 bytes leave no
  // room for the terminator, and the single character 65 has none. 0x80000000 is negative as a
  // signed size, while 0x7FFFFFFF is accepted as a size and fails only for want of data.
  for (const Case& c :
       {Case{"swapped_tag", std::string("\0\0\x80\x3f", 4) + word(0) + word(0) + word(0),
             L"MessageEntry::Restore - Unrecognized persistence file"},
        Case{"empty", "", L"MessageEntry::Restore - Unrecognized persistence file"},
        Case{"short_head", tag + word(0), truncated},
        Case{"both_flags", tag + word(1) + word(1) + word(4) + word(0), invalid},
        Case{"flag_two", tag + word(2) + word(0) + word(0), invalid},
        Case{"negative_size", tag + word(0) + word(0) + word(0x80000000u), invalid},
        Case{"odd_text", tag + word(1) + word(0) + word(6) + "abcdef", invalid},
        Case{"empty_text", tag + word(1) + word(0) + word(0), invalid},
        Case{"unterminated", tag + word(1) + word(0) + word(4) + word(65), invalid},
        Case{"huge_no_data", tag + word(0) + word(0) + word(0x7FFFFFFF), truncated},
        Case{"short_data", tag + word(0) + word(0) + word(4) + "ab", truncated}}) {
    // A fresh entry for each case shows that a failed restore leaves the old content in place.
    Util::MessageEntry e(L"keep", false);
    EXPECT_EQ(Restored(c.bytes, e), c.error) << c.name;
    EXPECT_STREQ(e.GetString(), L"keep") << c.name;
  }
  // The empty file entry that Store writes restores.
  Util::MessageEntry e(L"keep", false);
  // Size 0 is refused for text but valid for a file entry, which then has a null path.
  EXPECT_EQ(Restored(tag + word(0) + word(1) + word(0), e), L"");
  EXPECT_TRUE(e.IsFile());
  EXPECT_EQ(e.GetFilePath(), nullptr);
}

class FileEntryTest : public test_support::TempDirTest {};

TEST_F(FileEntryTest, ReceivesIntoAFileAndMakesItsDirectories) {
  const std::wstring path = test_support::Wide(dir_.Join("x/y/f.bin"));
  TrickleStream s("abcdefREST", Util::TypeBinary, 2);
  Util::StreamBuffer sb(s);
  // Takes exactly 6 of the 10 bytes in the stream and creates the missing directories x and y on
  // the way.
  Util::MessageEntry e(&sb, 6, path.c_str());
  EXPECT_STREQ(e.GetFilePath(), path.c_str());
  EXPECT_EQ(test_support::ReadFileBytes(dir_.Join("x/y/f.bin")), "abcdef");
  // A size of 0 still creates the file, but the entry keeps no path to it.
  Util::MessageEntry zero(&sb, 0, test_support::Wide(dir_.Join("z.bin")).c_str());
  EXPECT_TRUE(zero.IsFile());
  EXPECT_EQ(zero.GetFilePath(), nullptr);
  EXPECT_EQ(test_support::ReadFileBytes(dir_.Join("z.bin")), "");
  EXPECT_EQ(access(dir_.Join("z.bin").c_str(), F_OK), 0);
}

TEST_F(FileEntryTest, FailuresKeepWhatWasWritten) {
  TrickleStream s("abc", Util::TypeBinary);
  Util::StreamBuffer sb(s);
  const std::string file = dir_.Join("f");
  // The stream ends after 3 of the 10 bytes. The partial file stays on disk.
  EXPECT_EQ(Failure([&] { Util::MessageEntry e(&sb, 10, test_support::Wide(file).c_str()); }),
            L"Message read failed at byte 3 of 10.");
  EXPECT_EQ(test_support::ReadFileBytes(file), "abc");
  // The path is an existing directory, so it cannot be opened as a file to write.
  EXPECT_EQ(Failure([&] { Util::MessageEntry e(&sb, 1, test_support::Wide(dir_.path()).c_str()); }),
            L"Could not create file: " + test_support::Wide(dir_.path()));
  // A write the file system refuses is reported, not dropped.
  TrickleStream more("abc", Util::TypeBinary);
  Util::StreamBuffer sb2(more);
  // /dev/full can be opened but fails every write for lack of space, so the error has to come from
  // the writing step.
  EXPECT_EQ(Failure([&] { Util::MessageEntry e(&sb2, 3, L"/dev/full"); }), L"Could not write file: /dev/full");
}

// Delivers its bytes, then fails as a connection reset by the peer does.
class ResetStream : public TrickleStream {
 public:
  explicit ResetStream(const std::string& bytes) : TrickleStream(bytes, Util::TypeUTF8, 1 << 30) {}
  // The base class returns 0 at the end of its bytes. Throwing instead, with 104 for ECONNRESET,
  // makes readers leave by exception in the middle of a block.
  long BlockRead(void* dst, long n) override {
    const long r = TrickleStream::BlockRead(dst, n);
    if (r == 0) throw Util::SocketException(L"Error reading from socket: %d", 104);
    return r;
  }
};

TEST(MessageEntryTest, AResetInMidBlockReleasesWhatWasRead) {
  // The sanitizer build shows a block left behind.
  const std::string head = "ZOLT2.0 P 1.0\nb@100000\n" + std::string(70000, 'x');
  ResetStream s(head);
  Util::StreamBuffer sb(s);
  Util::Message m;
  EXPECT_EQ(Failure([&] { m.Receive(&sb); }), L"Error reading from socket: 104");
  EXPECT_EQ(m.params.size(), 0u);
  // The size word 00 10 00 00 announces 1048576 bytes, again far more than the 70000 that follow.
  ResetStream record(std::string("\x3f\x80\0\0\0\0\0\0\0\0\0\0\0\x10\0\0", 16) + std::string(70000, 'x'));
  Util::StreamBuffer rb(record);
  Util::MessageEntry e;
  // Restore reports the reset as a truncated record, whereas Receive above passes the stream's own
  // exception on.
  EXPECT_EQ(Failure([&] { e.Restore(rb); }), L"MessageEntry::Restore - Truncated persistence record");
}

}  // namespace
