// Allocation functions. Frees are checked by the leak checker of the
// sanitizer build: every block made here must be released by the call tested.

#include <string.h>

#include <gtest/gtest.h>

#include "cu.h"

namespace {

// Allocates small blocks and passes them through the clone, realloc and free functions, checking
// contents and the pointers left behind. Several tests hand a block over without a final CuFree,
// because the call under test has already released it. The free functions taking lists need a null
// argument as terminator, and the tests pin how a null in first place or in the middle is treated.
TEST(Memory, MallocAndFree) {
  void* p = CuMalloc(32);
  ASSERT_NE(p, nullptr);
  memset(p, 1, 32);
  CuFree(p);
  CuFree(nullptr);
}

TEST(Memory, CallocZeroFills) {
  unsigned char* p = static_cast<unsigned char*>(CuCalloc(8, 4));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(p[i], 0) << i;
  CuFree(p);
}

TEST(Memory, CloneCopies) {
  const char src[] = "clone me";
  // sizeof counts the terminating NUL, so nine bytes are copied and the clone can be compared as a
  // string.
  char* p = static_cast<char*>(CuClone(src, sizeof src));
  ASSERT_NE(p, nullptr);
  EXPECT_NE(p, src);
  EXPECT_STREQ(p, src);
  CuFree(p);
}

// With length 0 the null source must not be read. The result is only freed, so it may be null or a
// block.
TEST(Memory, CloneOfZeroBytesCopiesNothing) {
  void* p = CuClone(nullptr, 0);
  CuFree(p);
}

TEST(Memory, ReallocToZeroFreesAndAnswersNull) {
  void* p = CuMalloc(16);
  ASSERT_NE(p, nullptr);
  // The call has released p, so freeing it again here would be a double free.
  EXPECT_EQ(CuRealloc(p, 0), nullptr);
}

TEST(Memory, ReallocOfNullAllocates) {
  void* p = CuRealloc(nullptr, 16);
  ASSERT_NE(p, nullptr);
  CuFree(p);
}

TEST(Memory, ReallocKeepsTheContent) {
  char* p = static_cast<char*>(CuMalloc(4));
  ASSERT_NE(p, nullptr);
  memcpy(p, "abc", 4);
  char* q = static_cast<char*>(CuRealloc(p, 4096));
  ASSERT_NE(q, nullptr);
  EXPECT_STREQ(q, "abc");
  CuFree(q);
}

TEST(Memory, FreeAndZero) {
  void* p = CuMalloc(8);
  CuFreeAndZero(&p);
  EXPECT_EQ(p, nullptr);
  CuFreeAndZero(&p);  // held pointer null: nothing
  CuFreeAndZero(nullptr);
  void* q = CuMalloc(8);
  CuFreeZ(&q);
  EXPECT_EQ(q, nullptr);
}

// A null in first place does not end the list; a and b must still be released.
TEST(Memory, FreeMultiWithNullFirstArgument) {
  void* a = CuMalloc(8);
  void* b = CuMalloc(8);
  CuFreeMulti(nullptr, a, b, nullptr);
}

TEST(Memory, FreeMultiStopsAtTheFirstNullFurtherArgument) {
  void* a = CuMalloc(8);
  void* b = CuMalloc(8);
  void* c = CuMalloc(8);
  CuFreeMulti(a, b, nullptr, c, nullptr);
  CuFree(c);  // not reached by the list
}

TEST(Memory, FreeMultiZZeroesEveryHeldPointer) {
  void* a = CuMalloc(8);
  void* b = CuMalloc(8);
  void* none = nullptr;
  // The list ends at a null argument, not at a pointer that holds null: &none is passed over and b
  // is still freed.
  CuFreeMultiZ(reinterpret_cast<void**>(&a), &none, &b, nullptr);
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(b, nullptr);
}

TEST(Memory, FreeMultiZSkipsANullFirstArgument) {
  void* a = CuMalloc(8);
  CuFreeMultiZ(nullptr, &a, nullptr);
  EXPECT_EQ(a, nullptr);
}

}  // namespace
