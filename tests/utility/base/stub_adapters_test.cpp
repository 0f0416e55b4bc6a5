// The plain adapters: allocation through a pointer slot, dictionaries and
// string-list access.

#include <malloc.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "cu.h"
#include "process_memory.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's allocator counts what it hands out (g++ ships no header).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
// A refused allocation must come back as null, as it does without the
// sanitizer, instead of ending the process.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
#endif

namespace {

// Runs check in a child whose address space may grow by only 64 MiB more, so
// a large allocation fails for real; the child's exit status is the answer.
int InSmallAddressSpace(int (*check)()) {
  const pid_t pid = fork();
  if (pid == 0) {
    const long mapped = test_support::MappedBytes();
    if (mapped <= 0) _exit(2);
    const rlim_t limit = static_cast<rlim_t>(mapped) + (64u << 20);
    struct rlimit rl = {limit, limit};
    if (setrlimit(RLIMIT_AS, &rl) != 0) _exit(2);
    _exit(check());
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(StubAdapters, CallocZeroFills) {
  unsigned char* p = static_cast<unsigned char*>(stub_Calloc(16));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(p[i], 0);
  CuFree(p);
}

TEST(StubAdapters, ReallocGrowsInPlaceOfThePointer) {
  void* block = CuClone("abc", 4);
  EXPECT_EQ(stub_Realloc(&block, 4096), 0);
  ASSERT_NE(block, nullptr);
  EXPECT_STREQ(static_cast<char*>(block), "abc");
  CuFree(block);
}

// Bytes of the heap in use, from the allocator that serves malloc.
size_t HeapInUse() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

TEST(StubAdapters, ReallocFailureFreesTheBlock) {
  EXPECT_EQ(InSmallAddressSpace([] {
              void* block = CuMalloc(4096);
              if (block == nullptr) return 2;
              const size_t held = HeapInUse();
              if (stub_Realloc(&block, 0xFFFFFFF0u) != 1) return 3;
              // A caller that checks the pointer sees the failure.
              if (block != nullptr) return 4;
              if (HeapInUse() + 4096 > held) return 5;
              return 0;
            }),
            0);
}

TEST(StubAdapters, ReallocToZeroFreesAndAnswersOne) {
  void* block = CuMalloc(8);
  EXPECT_EQ(stub_Realloc(&block, 0), 1);
  EXPECT_EQ(block, nullptr);
  // A null block with size 0 allocates nothing either.
  EXPECT_EQ(stub_Realloc(&block, 0), 1);
  EXPECT_EQ(block, nullptr);
}

TEST(StubAdapters, DictNewTakesTheCaseFlag) {
  CuDict* insensitive = stub_DictNew(7);
  CuDictSet(insensitive, L"Key", L"v");
  EXPECT_STREQ(CuDictGet(insensitive, L"KEY"), L"v");
  CuDict* sensitive = stub_DictNew(0);
  CuDictSet(sensitive, L"Key", L"v");
  EXPECT_EQ(CuDictGet(sensitive, L"KEY"), nullptr);
  CuDictKill(insensitive);
  CuDictKill(sensitive);
}

TEST(StubAdapters, StringListAccessIsBoundsChecked) {
  const CuStringList list = {L"zero", L"one"};
  EXPECT_EQ(stub_StringListGetCount(&list), 2);
  EXPECT_STREQ(stub_StringListGetString(&list, 1), L"one");
  EXPECT_EQ(stub_StringListGetString(&list, -1), nullptr);
  EXPECT_EQ(stub_StringListGetString(&list, 2), nullptr);
  EXPECT_EQ(stub_StringListGetCount(nullptr), 0);
}

}  // namespace
