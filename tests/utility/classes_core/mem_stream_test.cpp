// The memory stream: reads, writes and seeks inside the data against
// Python's io.BytesIO, and its own behaviour at and past the end: growth,
// modes, release and the failure texts.

#include <limits.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "stream_test_util.h"

namespace {

using stream_test::Content;
using stream_test::Hex;
using stream_test::Mem;
using stream_test::ThrownMessage;
using Util::MemStream;

// Checks Util::MemStream, partly by running random writes, reads and seeks on it and on Python's
// io.BytesIO and comparing the two transcripts. This script takes the starting bytes as hex, then
// one operation per line, and prints the result and the position after each, followed by the final
// contents; the C++ side has to print the same lines in the same order. The other tests pin what
// BytesIO does not settle: how capacity grows, what each mode permits, how blocks are adopted and
// released, and the failure texts.
const char* kBytesIOReplay = R"(
import io, sys
b = io.BytesIO(bytes.fromhex(sys.stdin.readline().strip()))
out = []
for line in sys.stdin:
    op, *args = line.split()
    if op == 'w':
        out.append(str(b.write(bytes.fromhex(args[0]))))
    elif op == 'r':
        out.append(b.read(int(args[0])).hex().upper() or '-')
    elif op == 's':
        out.append(str(b.seek(int(args[0]), int(args[1]))))
    out.append(str(b.tell()))
out.append(b.getvalue().hex().upper() or '-')
print('\n'.join(out))
)";

// Gives bytes the form the script prints: capitals, no blanks, and "-" for nothing, so that a read
// of no bytes still shows as a visible entry.
std::string HexNoSpace(const std::string& s) {
  std::string h = Hex(s);
  h.erase(std::remove(h.begin(), h.end(), ' '), h.end());
  return h.empty() ? "-" : h;
}

TEST(MemStreamVsBytesIO, RandomOperationsInsideTheData) {
  std::mt19937 rng(1234);
  for (int round = 0; round < 20; ++round) {
    std::string initial;
    int len = static_cast<int>(rng() % 40);
    for (int i = 0; i < len; ++i) initial.push_back(static_cast<char>(rng() & 0xFF));
    MemStream m = Mem(initial, Util::TypeBinary);
    std::ostringstream script;
    // The "-" for no bytes is an output form that bytes.fromhex would reject, so an empty start is
    // sent as an empty line.
    script << (initial.empty() ? "" : HexNoSpace(initial)) << "\n";
    std::ostringstream ours;
    for (int op = 0; op < 30; ++op) {
      switch (rng() % 3) {
        case 0: {
          std::string data;
          // At least one byte, because the script needs an argument after "w". A write near the
          // end runs past it, so both sides also grow.
          int n = 1 + static_cast<int>(rng() % 8);
          for (int i = 0; i < n; ++i) data.push_back(static_cast<char>(rng() & 0xFF));
          script << "w " << HexNoSpace(data) << "\n";
          ours << m.BlockWrite(data.data(), n) << "\n";
          break;
        }
        case 1: {
          // 0 to 9 bytes, which fits buf. Reads of nothing and reads cut short by the end are
          // included.
          int n = static_cast<int>(rng() % 10);
          char buf[16];
          long got = m.BlockRead(buf, n);
          script << "r " << n << "\n";
          ours << HexNoSpace(std::string(buf, static_cast<size_t>(got))) << "\n";
          break;
        }
        default: {
          long size = m.Size(), pos = m.Tell();
          int whence = static_cast<int>(rng() % 3);
          // The target is chosen between 0 and size and then expressed relative to whence: at
          // position 4 of 10 bytes, target 2 with whence 1 is sent as -2. It has to stay inside
          // the data, because past the end MemStream grows or throws while BytesIO just moves.
          long base = whence == 0 ? 0 : whence == 1 ? pos : size;
          long target = size == 0 ? 0 : static_cast<long>(rng() % (size + 1));
          script << "s " << target - base << " " << whence << "\n";
          ours << m.Seek(target - base, whence) << "\n";
        }
      }
      ours << m.Tell() << "\n";
    }
    ours << HexNoSpace(Content(m)) << "\n";
    // Compared once per round as a whole; the generator runs on, so the round number tells which
    // sequence differed.
    EXPECT_EQ(ours.str(), stream_test::RunPython(kBytesIOReplay, script.str())) << "round " << round;
  }
}

TEST(MemStream, WriteOnlyGrowth) {
  // A new stream starts with 65536 bytes. One byte more doubles that to 131072; a further 65536
  // make 131073, which doubles it again to 262144. A write of 300000 is more than one doubling
  // gives, so the capacity becomes exactly what is needed.
  struct Row {
    const char* name;
    long first, second, capacity;
  } rows[] = {
      {"fresh", 0, 0, 65536},
      {"one_over", 65537, 0, 131072},
      {"doubling", 65537, 65536, 262144},
      {"big_first_write", 300000, 0, 300000},
  };
  for (const Row& r : rows) {
    MemStream m(MemStream::WriteOnly, Util::TypeBinary);
    std::string data(static_cast<size_t>(r.first + r.second), 'x');
    // Rows with a zero skip the write altogether, so "fresh" shows the capacity set by the
    // constructor.
    if (r.first) m.BlockWrite(data.data(), r.first);
    if (r.second) m.BlockWrite(data.data(), r.second);
    EXPECT_EQ(m.Capacity(), r.capacity) << r.name;
    EXPECT_EQ(m.Size(), r.first + r.second) << r.name;
  }
}

TEST(MemStream, ReadOnlyOverAHundredBytes) {
  // The string is a temporary that is gone after this statement, so the stream must not go on
  // using its memory.
  MemStream m(reinterpret_cast<const unsigned char*>(std::string(100, 'a').data()), 100, MemStream::ReadOnly,
              Util::TypeDefault);
  EXPECT_EQ(m.streamType, Util::TypeDefault);
  EXPECT_EQ(m.randomAccess, 1);
  EXPECT_EQ(m.Seek(0, 2), 100);
  char buf[4];
  EXPECT_EQ(m.BlockRead(buf, 4), 0);
  // The texts are compared exactly, and they differ by a blank: two after the colon for an
  // impossible position, one for an unknown whence. In the last row 100 + LONG_MAX does not fit in
  // a long, and it must be refused instead of wrapping around.
  struct Row {
    const char* name;
    long offset, whence;
    const wchar_t* message;
  } rows[] = {
      {"past_end", 1, 2, L"MemStream: Seek past end-of-file."},
      {"negative", -1, 0, L"MemStream:  Illegal seek."},
      {"bad_whence", 0, 3, L"MemStream: Illegal seek."},
      {"overflowing", LONG_MAX, 2, L"MemStream:  Illegal seek."},
  };
  for (const Row& r : rows) EXPECT_EQ(ThrownMessage([&] { m.Seek(r.offset, r.whence); }), r.message) << r.name;
  // None of the failed seeks has moved the position.
  EXPECT_EQ(m.Tell(), 100);
  EXPECT_EQ(ThrownMessage([&] { m.BlockWrite("x", 1); }), L"MemStream: Write attempted on read-only stream.");
}

TEST(MemStream, EmptyReadOnlyIsUtf16BeAndReadsNothing) {
  MemStream m(MemStream::ReadOnly, Util::TypeDefault);
  // With no data at all, the default type turns into UTF-16BE, whereas the stream over 100 bytes
  // above keeps TypeDefault.
  EXPECT_EQ(m.streamType, Util::TypeUTF16BE);
  EXPECT_EQ(m.randomAccess, 0);
  EXPECT_EQ(m.Capacity(), 0);
  EXPECT_EQ(m.Seek(0, 0), 0);
  char buf[2];
  EXPECT_EQ(m.BlockRead(buf, 2), 0);
}

TEST(MemStream, AppendModeWritesAtTheEnd) {
  MemStream m(reinterpret_cast<const unsigned char*>("0123456789"), 10, MemStream::Append, Util::TypeAscii);
  EXPECT_EQ(m.Tell(), 10);
  m.Seek(0, 0);
  // The position was just set to 0, but in this mode the write goes behind the ten digits, giving
  // 12 bytes.
  EXPECT_EQ(m.BlockWrite("ab", 2), 2);
  EXPECT_EQ(m.Size(), 12);
  EXPECT_EQ(Content(m), "0123456789ab");
  // Append mode does not grow on a seek.
  EXPECT_EQ(ThrownMessage([&] { m.Seek(100, 0); }), L"MemStream: Seek past end-of-file.");
}

TEST(MemStream, SeekPastTheSizeGrowsAndReadsZeros) {
  MemStream m(MemStream::ReadWrite, Util::TypeBinary);
  m.BlockWrite("abc", 3);
  EXPECT_EQ(m.Seek(100000, 0), 100000);
  // The position is beyond 65536, so the capacity doubles once. The size follows the seek even
  // though just three bytes were written.
  EXPECT_EQ(m.Capacity(), 131072);
  EXPECT_EQ(m.Size(), 100000);
  m.Seek(0, 0);
  std::string all = Content(m);
  ASSERT_EQ(all.size(), 100000u);
  EXPECT_EQ(all.substr(0, 3), "abc");
  // Searches from index 3 on: the gap opened by the seek has to be zeros, not whatever the new
  // memory held.
  EXPECT_EQ(all.find_first_not_of('\0', 3), std::string::npos);
}

TEST(MemStream, SeekToCapacityIsAllowed) {
  MemStream m(MemStream::WriteOnly, Util::TypeBinary);
  // A position equal to the capacity still fits, so the block does not grow.
  EXPECT_EQ(m.Seek(65536, 0), 65536);
  EXPECT_EQ(m.Capacity(), 65536);
}

TEST(MemStream, ReleaseHandsOverTheBlock) {
  MemStream m = Mem("0123456789", Util::TypeBinary);
  long size = -1;
  // Release gives up ownership of the memory, and Block frees it at the end of the test. The
  // stream is left empty at position 0 but can still be used.
  MemStream::Block block(m.Release(&size));
  EXPECT_EQ(size, 10);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block.get()), 10), "0123456789");
  EXPECT_EQ(m.Size(), 0);
  EXPECT_EQ(m.Tell(), 0);
  char buf[4];
  EXPECT_EQ(m.BlockRead(buf, 4), 0);
  // Writing again takes exactly what the write needs, then doubles.
  m.BlockWrite("abc", 3);
  EXPECT_EQ(m.Capacity(), 3);
  m.BlockWrite("d", 1);
  // Four bytes do not fit into 3, so the capacity doubles to 6.
  EXPECT_EQ(m.Capacity(), 6);
  EXPECT_EQ(Content(m), "abcd");
  // The size argument may be null when the caller does not need the length.
  MemStream::Block again(m.Release(nullptr));
  EXPECT_NE(again.get(), nullptr);
}

TEST(MemStream, AdoptedBlockAndCopiesSharePosition) {
  MemStream::Block block = MemStream::NewBlock(6);
  memcpy(block.get(), "abcdef", 6);
  MemStream a(std::move(block), 6, MemStream::ReadWrite, Util::TypeAscii);
  // The stream has taken the block over without copying it, so the caller's Block is empty and
  // will not free the memory a second time.
  EXPECT_EQ(block.get(), nullptr);
  MemStream b(a);
  char buf[4];
  EXPECT_EQ(a.BlockRead(buf, 4), 4);
  // Copies have one position and one set of data. The four bytes read through a put b at 4, so its
  // XY replaces ef, and a sees the change.
  EXPECT_EQ(b.Tell(), 4);
  b.BlockWrite("XY", 2);
  a.Seek(0, 0);
  EXPECT_EQ(Content(a), "abcdXY");
}

TEST(MemStream, ModeAndCountEdges) {
  MemStream w(MemStream::WriteOnly, Util::TypeBinary);
  char buf[4];
  EXPECT_EQ(ThrownMessage([&] { w.BlockRead(buf, 1); }), L"MemStream: Read attempted on non-readable stream.");
  // Negative counts move nothing.
  EXPECT_EQ(w.BlockWrite("x", -1), 0);
  MemStream r = Mem("abc", Util::TypeBinary);
  EXPECT_EQ(r.BlockRead(buf, -5), 0);
  EXPECT_EQ(r.Tell(), 0);
  EXPECT_EQ(r.Size(), 3);
  // An end position beyond LONG_MAX is refused before anything is touched.
  r.Seek(1, 0);
  // The count is far larger than the one character behind the pointer, so the check has to come
  // before any copying. 1 + LONG_MAX does not fit in a long, so it must not be computed as a plain
  // sum either.
  EXPECT_EQ(ThrownMessage([&] { r.BlockWrite("x", LONG_MAX); }), L"MemStream: Buffer overflow.");
  EXPECT_EQ(Content(r), "abc");
}

// Positions stop at 0x7fffffff: a write ending beyond it is an overflow,
// refused before anything is allocated or copied.
TEST(MemStream, WriteEndingPastTheLargestPositionOverflows) {
  // The smallest overflows end exactly one past the limit: 1 + 0x7fffffff and 3 + 0x7ffffffd are
  // both 0x80000000. In Append mode the write starts at the size, 3, so at is not used.
  struct Row {
    const char* name;
    long mode;
    long at;
    long count;
  } rows[] = {
      {"one_past", MemStream::ReadWrite, 1, 0x7fffffffL},
      {"far_past", MemStream::ReadWrite, 3, 0x7ffffffdL},
      {"long_max", MemStream::ReadWrite, 3, LONG_MAX},
      {"append_one_past", MemStream::Append, 0, 0x7ffffffdL},
  };
  for (const Row& r : rows) {
    MemStream m(reinterpret_cast<const unsigned char*>("abc"), 3, r.mode, Util::TypeBinary);
    if (r.mode != MemStream::Append) m.Seek(r.at, 0);
    EXPECT_EQ(ThrownMessage([&] { m.BlockWrite("x", r.count); }), L"MemStream: Buffer overflow.") << r.name;
    EXPECT_EQ(m.Size(), 3) << r.name;
    // An unchanged capacity of 3 shows that the refusal came before the block was enlarged.
    EXPECT_EQ(m.Capacity(), 3) << r.name;
  }
}

TEST(MemStream, TooLargeIsRefused) {
  MemStream m(MemStream::ReadWrite, Util::TypeBinary);
  // One past the largest position. Seeking there would have to grow the stream, and it is refused
  // with a text of its own, different from that of a write.
  EXPECT_EQ(ThrownMessage([&] { m.Seek(0x80000000L, 0); }), L"MemStream: Stream too large.");
  EXPECT_EQ(m.Size(), 0);
}

}  // namespace
