// CuDoForEachFile when memory runs out at each allocation in turn: the walk
// answers -1 and leaves no directory handle open, whichever allocation
// failed.
#include <sys/stat.h>

#include <string>

#include <gtest/gtest.h>

#include "cu.h"
#include "failing_new.h"
#include "open_descriptors.h"
#include "temp_dir.h"

namespace {

int CountEntries(int, const wchar_t*, void* context) {
  ++*static_cast<int*>(context);
  return 0;
}

TEST(DirWalkOutOfMemory, EveryFailedAllocationLeavesNoHandleOpen) {
  test_support::TempDir dir;
  // Deep enough that the walk's level stack grows while directories are open.
  std::string path = dir.path();
  for (int level = 0; level < 40; ++level) {
    path += "/d";
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
  }
  const std::wstring top(dir.path().begin(), dir.path().end());
  const int before = test_support::OpenDescriptors();
  for (long n = 0;; ++n) {
    ASSERT_LT(n, 100000) << "the walk never completed";
    int entries = 0;
    test_support::FailAllocationsAfter(n);
    const int result = CuDoForEachFile(top.c_str(), CountEntries, &entries);
    test_support::AllocateNormally();
    ASSERT_EQ(test_support::OpenDescriptors(), before) << "after failing allocation " << n;
    if (result == 0) {
      EXPECT_EQ(entries, 80);  // each directory entered and left
      break;
    }
    ASSERT_EQ(result, -1) << "after failing allocation " << n;
  }
}

}  // namespace
