// Util::Blob: growth by doubling, reads and writes at offsets, handing the
// block over, and the refusals of growth that no block can satisfy. The
// leak checker of the sanitizer build checks that every block is freed once.

#include <limits.h>
#include <string.h>

#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "cu.h"
#include "thrown_message.h"
#include "util.h"

namespace {

// Runs a SetLength that is expected to throw and returns the text of the exception. The blob comes
// by reference, so the caller can check afterwards that it was left as it was.
std::wstring GrowthMessage(Util::Blob& b, unsigned long n) {
  return test_support::ThrownMessage([&] { b.SetLength(n); });
}

// Copies exactly GetLength() bytes, so comparisons see the content and not the spare capacity
// behind it.
std::string Content(const Util::Blob& b) {
  std::string s(b.GetLength(), '\0');
  b.Read(&s[0], 0, b.GetLength());
  return s;
}

// The capacity starts at the block size and doubles until the length fits: 100, 200, 400 for 250
// bytes, then 800 for 500. Shrinking changes only the length.
TEST(Blob, CapacityDoublesFromTheBlockSize) {
  Util::Blob b(100);
  b.SetLength(250);
  EXPECT_EQ(b.GetCapacity(), 400u);
  b.SetLength(500);
  EXPECT_EQ(b.GetCapacity(), 800u);
  b.SetLength(10);
  EXPECT_EQ(b.GetLength(), 10u);
  EXPECT_EQ(b.GetCapacity(), 800u);
}

TEST(Blob, GrowingKeepsTheContent) {
  Util::Blob b(4);
  b.Write("abcdef", 0, 6);
  b.SetLength(1000);
  b.SetLength(6);
  EXPECT_EQ(Content(b), "abcdef");
}

TEST(Blob, WriteToAnEmptyBlob) {
  Util::Blob b(16);
  b.Write("hello", 0, 5);
  EXPECT_EQ(b.GetCapacity(), 16u);
  EXPECT_EQ(b.GetLength(), 5u);
  EXPECT_EQ(Content(b), "hello");
}

// The new length is offset plus size, 10 + 3. Nothing is checked about bytes 5 to 9, which no
// write has filled.
TEST(Blob, WritePastTheEndExtendsTheLength) {
  Util::Blob b(8);
  b.Write("hello", 0, 5);
  b.Write("xyz", 10, 3);
  EXPECT_EQ(b.GetLength(), 13u);
  char tail[3];
  EXPECT_EQ(b.Read(tail, 10, 3), 3u);
  EXPECT_EQ(std::string(tail, 3), "xyz");
}

TEST(Blob, ReadStopsAtTheLength) {
  Util::Blob b(8);
  b.Write("hello", 0, 5);
  char dst[10];
  EXPECT_EQ(b.Read(dst, 3, 10), 2u);
  EXPECT_EQ(std::string(dst, 2), "lo");
  EXPECT_EQ(b.Read(dst, 5, 1), 0u);
  EXPECT_EQ(b.Read(dst, 7, 1), 0u);
  // Offsets near the top of the range do not wrap around.
  EXPECT_EQ(b.Read(dst, ULONG_MAX, 10), 0u);
  // 1 + ULONG_MAX would wrap to 0, so the limit has to come from the room left: 5 - 1 = 4 bytes.
  EXPECT_EQ(b.Read(dst, 1, ULONG_MAX), 4u);
}

TEST(Blob, ZeroByteWritesAndReadsTouchNoMemory) {
  Util::Blob b(8);
  b.Write(nullptr, 0, 0);
  EXPECT_EQ(b.GetLength(), 0u);
  EXPECT_EQ(b.Read(nullptr, 0, 0), 0u);
  // Even a write of no bytes extends the blob up to its offset.
  b.Write(nullptr, 4, 0);
  EXPECT_EQ(b.GetLength(), 4u);
}

// A copy does not duplicate the data: the block changes owner and the source ends up empty, so
// there is never more than one owner to free it.
TEST(Blob, CopyTakesTheBlockOver) {
  Util::Blob a(16);
  a.Write("data", 0, 4);
  void* block = a.GetPointer();
  Util::Blob b(a);
  EXPECT_EQ(a.GetPointer(), nullptr);
  EXPECT_EQ(a.GetLength(), 0u);
  EXPECT_EQ(b.GetPointer(), block);
  EXPECT_EQ(Content(b), "data");
  // The emptied source still grows with its own block size.
  a.SetLength(1);
  EXPECT_EQ(a.GetCapacity(), 16u);
}

TEST(Blob, AssignmentFreesTheOwnBlockAndTakesTheOther) {
  Util::Blob a(16), b(32);
  a.Write("first", 0, 5);
  b.Write("second", 0, 6);
  a = b;
  EXPECT_EQ(Content(a), "second");
  EXPECT_EQ(b.GetPointer(), nullptr);
  // Freeing the own block before taking the other one over would lose the content here.
  a = a;
  EXPECT_EQ(Content(a), "second");
}

TEST(Blob, MovesFollowTheCopyRules) {
  Util::Blob a(16);
  a.Write("moved", 0, 5);
  Util::Blob b(std::move(a));
  EXPECT_EQ(a.GetPointer(), nullptr);
  EXPECT_EQ(Content(b), "moved");
  Util::Blob c(8);
  c.Write("old", 0, 3);
  c = std::move(b);
  EXPECT_EQ(b.GetPointer(), nullptr);
  EXPECT_EQ(Content(c), "moved");
}

TEST(Blob, ReleaseHandsTheBlockToTheCaller) {
  Util::Blob b(16);
  b.Write("mine", 0, 4);
  void* block = b.Release();
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(b.GetPointer(), nullptr);
  EXPECT_EQ(b.GetLength(), 0u);
  EXPECT_EQ(memcmp(block, "mine", 4), 0);
  // After Release the blob no longer frees the block, so the caller has to, and with CuFree.
  CuFree(block);
}

// The blob becomes the owner, which is why the test never frees the clone. The capacity is the
// size passed in, 7, and is not rounded to the block size of 16.
TEST(Blob, SetBufferAdoptsABlock) {
  Util::Blob b(16);
  b.Write("old", 0, 3);
  void* block = CuClone("adopted", 7);
  b.SetBuffer(block, 7);
  EXPECT_EQ(b.GetPointer(), block);
  EXPECT_EQ(b.GetCapacity(), 7u);
  EXPECT_EQ(Content(b), "adopted");
}

TEST(Blob, SetBufferWithTheOwnBlockKeepsIt) {
  Util::Blob b(16);
  b.Write("own block", 0, 9);
  // The pointer is the blob's own, so freeing the old block first would leave it dangling. Only
  // the length changes, to 3.
  b.SetBuffer(b.GetPointer(), 3);
  EXPECT_EQ(Content(b), "own");
  b.Write(" block", 3, 6);
  EXPECT_EQ(Content(b), "own block");
}

TEST(Blob, SetBufferWithPartOfTheOwnBlockMovesThoseBytes) {
  Util::Blob b(16);
  b.Write("skip:kept", 0, 9);
  // Points past "skip:" into the same block. The start of the block is what must be freed later,
  // so the four bytes move to the front and the block with its 16 bytes stays.
  b.SetBuffer(static_cast<char*>(b.GetPointer()) + 5, 4);
  EXPECT_EQ(Content(b), "kept");
  EXPECT_EQ(b.GetCapacity(), 16u);
}

TEST(Blob, SetBufferWithNullEmptiesTheBlob) {
  Util::Blob b(16);
  b.Write("gone", 0, 4);
  // With a null pointer the size is ignored; a length of 100 without a block would make later
  // reads go wrong.
  b.SetBuffer(nullptr, 100);
  EXPECT_EQ(b.GetPointer(), nullptr);
  EXPECT_EQ(b.GetLength(), 0u);
}

TEST(Blob, WriteFromTheOwnBlockSurvivesGrowthAndOverlap) {
  // Doubling the content moves the block while the source points into it
  // (the sanitizer build moves every reallocated block, and checks overlaps).
  Util::Blob b(4);
  b.Write("abcd", 0, 4);
  b.Write(b.GetPointer(), b.GetLength(), b.GetLength());
  EXPECT_EQ(Content(b), "abcdabcd");
  // Source and destination overlap inside the block.
  b.Write(b.GetPointer(), 1, 6);
  // The six bytes "abcdab" land at offset 1, between the first a and the last d. A plain forward
  // byte copy would read back what it had just written and give "aaaaaaad".
  EXPECT_EQ(Content(b), "aabcdabd");
}

TEST(Blob, GrowthBeyondThirtyTwoBitsIsRefused) {
  Util::Blob empty(1);
  // The message names the doubled capacity, not the request: starting from 1, the first power of
  // two above 4294967297 is 8589934592. It says "allocate" while there is no block and
  // "reallocate" once there is one.
  EXPECT_EQ(GrowthMessage(empty, 0x100000001UL), L"Blob::SetLength could not allocate 8589934592 bytes");
  EXPECT_EQ(empty.GetPointer(), nullptr);
  Util::Blob used(1);
  used.Write("keep", 0, 4);
  EXPECT_EQ(GrowthMessage(used, 1UL << 33), L"Blob::SetLength could not reallocate 8589934592 bytes");
  EXPECT_EQ(Content(used), "keep");
}

// Doubling cannot help in either case: 0 stays 0, and 3 doubled again and again overflows before
// it reaches ULONG_MAX. The message then gives the requested length.
TEST(Blob, GrowthThatCannotReachTheSizeFails) {
  Util::Blob zero(0);
  EXPECT_EQ(GrowthMessage(zero, 10), L"Blob::SetLength could not allocate 10 bytes");
  zero.SetLength(0);
  Util::Blob b(3);
  EXPECT_EQ(GrowthMessage(b, ULONG_MAX), L"Blob::SetLength could not allocate 18446744073709551615 bytes");
}

TEST(Blob, WriteWhoseEndOverflowsIsRefusedBeforeCopying) {
  Util::Blob b(8);
  b.Write("abc", 0, 3);
  // ULONG_MAX + 2 wraps to 1, which would look like a write inside the three existing bytes, so
  // the sum has to be checked before anything is copied.
  EXPECT_THROW(b.Write("x", ULONG_MAX, 2), Util::BaseException);
  EXPECT_EQ(Content(b), "abc");
}

}  // namespace
