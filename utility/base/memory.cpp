// Allocation functions of the function face. Every block a Cu function hands
// out comes from here (malloc underneath), so callers release with CuFree.

#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

#include "cu.h"

extern "C" {

CU_EXPORT void* CuMalloc(unsigned int size) { return malloc(size); }

CU_EXPORT void* CuCalloc(unsigned int count, unsigned int size) { return calloc(count, size); }

CU_EXPORT void CuFree(void* p) { free(p); }

CU_EXPORT void* CuClone(const void* src, unsigned int n) {
  void* p = malloc(n);
  if (p != nullptr && n != 0) memcpy(p, src, n);
  return p;
}

CU_EXPORT void* CuRealloc(void* p, unsigned int n) {
  if (p != nullptr && n == 0) {
    // realloc(p, 0) is implementation-defined; the face promises a free.
    free(p);
    return nullptr;
  }
  return realloc(p, n);
}

CU_EXPORT void CuFreeAndZero(void** pp) {
  if (pp != nullptr && *pp != nullptr) {
    free(*pp);
    *pp = nullptr;
  }
}

CU_EXPORT void CuFreeZ(void** pp) { CuFreeAndZero(pp); }

CU_EXPORT void CuFreeMulti(void* p, ...) {
  free(p);
  va_list args;
  va_start(args, p);
  while (void* next = va_arg(args, void*)) free(next);
  va_end(args);
}

CU_EXPORT void CuFreeMultiZ(void** pp, ...) {
  CuFreeAndZero(pp);
  va_list args;
  va_start(args, pp);
  while (void** next = va_arg(args, void**)) CuFreeAndZero(next);
  va_end(args);
}

}  // extern "C"
