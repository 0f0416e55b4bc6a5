// Counted arrays in one block: an int32_t count at byte 0 and the elements
// from byte 4 at their natural width. Doubles and string slots are therefore
// not aligned to 8, so every element access here goes through memcpy.

#include <limits.h>
#include <stdint.h>
#include <string.h>

#include "cu.h"

namespace {

constexpr uint64_t kHeaderBytes = 4;

// The block size for n elements of width bytes; 0 when it does not fit the
// unsigned int that CuMalloc takes.
uint64_t BlockBytes(uint64_t n, uint64_t width) {
  const uint64_t bytes = kHeaderBytes + n * width;
  return bytes <= UINT_MAX ? bytes : 0;
}

int32_t CountOf(const void* block) {
  int32_t n;
  memcpy(&n, block, sizeof n);
  return n;
}

void* NewBlock(unsigned int n, uint64_t width) {
  const uint64_t bytes = BlockBytes(n, width);
  if (bytes == 0) return nullptr;
  void* block = CuCalloc(1, static_cast<unsigned int>(bytes));
  if (block == nullptr) return nullptr;
  const int32_t count = static_cast<int32_t>(n);
  memcpy(block, &count, sizeof count);
  return block;
}

void* CopyBlock(const void* a, uint64_t width) {
  if (a == nullptr) return nullptr;
  const int32_t n = CountOf(a);
  if (n < 0) return nullptr;
  const uint64_t bytes = BlockBytes(static_cast<uint64_t>(n), width);
  if (bytes == 0) return nullptr;
  return CuClone(a, static_cast<unsigned int>(bytes));
}

unsigned char* SlotAt(CuArrayString* a, long i) { return reinterpret_cast<unsigned char*>(a) + kHeaderBytes + i * 8; }
const unsigned char* SlotAt(const CuArrayString* a, long i) {
  return reinterpret_cast<const unsigned char*>(a) + kHeaderBytes + i * 8;
}

wchar_t* GetSlot(const CuArrayString* a, long i) {
  wchar_t* s;
  memcpy(&s, SlotAt(a, i), sizeof s);
  return s;
}

void PutSlot(CuArrayString* a, long i, wchar_t* s) { memcpy(SlotAt(a, i), &s, sizeof s); }

// Frees the strings of slots [0, n).
void FreeSlots(CuArrayString* a, long n) {
  for (long i = 0; i < n; ++i) CuFree(GetSlot(a, i));
}

// Stores s, a new copy of a non-null source when wanted, in the valid slot i.
int StoreCopy(CuArrayString* a, long i, bool wanted, wchar_t* s) {
  CuFree(GetSlot(a, i));
  PutSlot(a, i, s);
  return wanted && s == nullptr ? 1 : 0;
}

}  // namespace

extern "C" {

CU_EXPORT CuArrayS32* CuArrayS32New(unsigned int n) { return static_cast<CuArrayS32*>(NewBlock(n, 4)); }

CU_EXPORT CuArrayDouble* CuArrayDoubleNew(unsigned int n) { return static_cast<CuArrayDouble*>(NewBlock(n, 8)); }

CU_EXPORT CuArrayString* CuArrayStringNew(unsigned int n) { return static_cast<CuArrayString*>(NewBlock(n, 8)); }

CU_EXPORT CuArrayS32* CuArrayS32Copy(const CuArrayS32* a) { return static_cast<CuArrayS32*>(CopyBlock(a, 4)); }

CU_EXPORT CuArrayDouble* CuArrayDoubleCopy(const CuArrayDouble* a) {
  return static_cast<CuArrayDouble*>(CopyBlock(a, 8));
}

CU_EXPORT CuArrayString* CuArrayStringCopy(const CuArrayString* a) {
  if (a == nullptr) return nullptr;
  const int32_t n = CountOf(a);
  if (n < 0) return nullptr;
  CuArrayString* copy = CuArrayStringNew(static_cast<unsigned int>(n));
  if (copy == nullptr) return nullptr;
  for (long i = 0; i < n; ++i) {
    const wchar_t* s = GetSlot(a, i);
    if (s == nullptr) continue;
    wchar_t* dup = CuStrDup(s);
    if (dup == nullptr) {
      FreeSlots(copy, i);
      CuFree(copy);
      return nullptr;
    }
    PutSlot(copy, i, dup);
  }
  return copy;
}

CU_EXPORT void CuArrayS32Free(CuArrayS32* a) { CuFree(a); }

CU_EXPORT void CuArrayDoubleFree(CuArrayDouble* a) { CuFree(a); }

CU_EXPORT void CuArrayStringFree(CuArrayString* a) {
  // A negative count is no count at all: walking slots would read outside
  // the block, so nothing is touched.
  if (a == nullptr || CountOf(a) < 0) return;
  FreeSlots(a, CountOf(a));
  CuFree(a);
}

CU_EXPORT int CuArrayStringSet(CuArrayString* a, long i, const wchar_t* s) {
  if (a == nullptr || i < 0 || i >= CountOf(a)) return 0;
  return StoreCopy(a, i, s != nullptr, s != nullptr ? CuStrDup(s) : nullptr);
}

CU_EXPORT int CuArrayStringSetC8(CuArrayString* a, long i, const char* s) {
  if (a == nullptr || i < 0 || i >= CountOf(a)) return 0;
  return StoreCopy(a, i, s != nullptr, s != nullptr ? CuStrDup16(s, 0) : nullptr);
}

}  // extern "C"
