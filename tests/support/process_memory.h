// This process's memory as /proc/self/statm counts it, for tests that bound
// what a call may take: all it has mapped, and what of that is resident.
// Both are 0 when the counts cannot be read.
#pragma once

#include <stdio.h>
#include <unistd.h>

namespace test_support {

namespace detail {
inline void StatmPages(long* mapped, long* resident) {
  *mapped = *resident = 0;
  if (FILE* f = fopen("/proc/self/statm", "r")) {
    if (fscanf(f, "%ld %ld", mapped, resident) != 2) *mapped = *resident = 0;
    fclose(f);
  }
}
}  // namespace detail

inline long MappedBytes() {
  long mapped, resident;
  detail::StatmPages(&mapped, &resident);
  return mapped * sysconf(_SC_PAGESIZE);
}

inline long ResidentBytes() {
  long mapped, resident;
  detail::StatmPages(&mapped, &resident);
  return resident * sysconf(_SC_PAGESIZE);
}

}  // namespace test_support
