// Attaching metadata to host pipe objects: the helpers only add the pair of
// callbacks with which the host copies and frees what it keeps.
#include <stdint.h>
#include <string.h>

#include "ovsdk.h"
#include "pipe_metadata.h"

namespace ovsdk {
namespace detail {

void* sizePrefixedMetaCopyFn(const void* src) {
  uint32_t count;
  memcpy(&count, src, sizeof count);
  // In size_t: a count near 4 GiB must not wrap to a tiny block.
  const size_t total = static_cast<size_t>(count) + sizeof count;
  if (total > UINT32_MAX) return nullptr;
  void* copy = OvSDK_Malloc(static_cast<uint32_t>(total));
  if (copy != nullptr) memcpy(copy, src, total);
  return copy;
}

void* stringMetaCopyFn(const void* s) { return OvSDK_Strdup(static_cast<const wchar_t*>(s)); }

void sizePrefixedMetaDestructFn(void* p) { OvSDK_Free(p); }

}  // namespace detail
}  // namespace ovsdk

extern "C" {

int32_t OvSDK_PipeObjAttachSizePrefixedMeta(void* obj, const wchar_t* key, const void* data) {
  return OvSDK_PipeObjAttachMeta(obj, key, data, ovsdk::detail::sizePrefixedMetaCopyFn,
                                 ovsdk::detail::sizePrefixedMetaDestructFn);
}

int32_t OvSDK_PipeObjAttachStringMeta(void* obj, const wchar_t* key, const void* data) {
  return OvSDK_PipeObjAttachMeta(obj, key, data, ovsdk::detail::stringMetaCopyFn,
                                 ovsdk::detail::sizePrefixedMetaDestructFn);
}

}  // extern "C"
