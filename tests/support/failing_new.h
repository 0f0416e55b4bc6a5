// Replaces operator new and delete (all but the aligned forms) for a whole
// test program, so that a test can make memory run out on its own thread:
// from the nth allocation after arming on, every one fails until the test
// disarms. Include it in one file of the program only.
#pragma once

#include <stdlib.h>

#include <new>

namespace test_support {

// Allocations still allowed on this thread; -1 when not armed.
inline thread_local long allocationsLeft = -1;

// Memory runs out after n more allocations of this thread (n >= 0).
inline void FailAllocationsAfter(long n) { allocationsLeft = n; }
inline void AllocateNormally() { allocationsLeft = -1; }

}  // namespace test_support

// malloc and free pair up here; the compiler only sees new beside free.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t n) {
  if (test_support::allocationsLeft == 0) throw std::bad_alloc();
  if (test_support::allocationsLeft > 0) --test_support::allocationsLeft;
  void* p = malloc(n != 0 ? n : 1);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new[](size_t n) { return operator new(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept {
  try {
    return operator new(n);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](size_t n, const std::nothrow_t& tag) noexcept { return operator new(n, tag); }
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
void operator delete[](void* p, size_t) noexcept { free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { free(p); }
#pragma GCC diagnostic pop
