// The number of descriptors this process has open, for tests that prove
// nothing is left open.
#pragma once

#include <dirent.h>

namespace test_support {

inline int OpenDescriptors() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d) != nullptr) ++n;
    closedir(d);
  }
  return n;
}

}  // namespace test_support
