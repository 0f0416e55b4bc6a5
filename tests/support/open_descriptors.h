// The number of descriptors the test process holds open, for leak checks.
#pragma once

#include <dirent.h>

namespace test_support {

inline int OpenDescriptors() {
  int n = 0;
  DIR* d = opendir("/proc/self/fd");
  if (d == nullptr) return -1;
  while (readdir(d) != nullptr) ++n;
  closedir(d);
  return n;
}

}  // namespace test_support
