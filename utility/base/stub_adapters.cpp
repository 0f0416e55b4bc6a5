// Adapters with fixed plain signatures for code that takes callbacks:
// allocation, dictionary creation and access to a string list. Nothing in
// the library calls them.

#include <vector>

#include "cu.h"

extern "C" {

CU_EXPORT void* stub_Calloc(unsigned int size) { return CuCalloc(size, 1); }

CU_EXPORT int stub_Realloc(void** block, unsigned int size) {
  if (size == 0) {
    // CuRealloc of a null block and size 0 would allocate; 0 always frees.
    CuFree(*block);
    *block = nullptr;
    return 1;
  }
  void* grown = CuRealloc(*block, size);
  if (grown == nullptr) {
    // The caller learns of the failure from the null it holds, so the old,
    // smaller block goes: kept, it would be written past or leaked.
    CuFree(*block);
    *block = nullptr;
    return 1;
  }
  *block = grown;
  return 0;
}

CU_EXPORT CuDict* stub_DictNew(int flag) { return CuDictNew(flag != 0 ? 1 : 0); }

CU_EXPORT int stub_StringListGetCount(const CuStringList* list) {
  return list != nullptr ? static_cast<int>(list->size()) : 0;
}

CU_EXPORT const wchar_t* stub_StringListGetString(const CuStringList* list, int index) {
  if (list == nullptr || index < 0 || static_cast<size_t>(index) >= list->size()) return nullptr;
  return (*list)[static_cast<size_t>(index)];
}

}  // extern "C"
