// The copy and free callbacks that the metadata helpers hand to the host;
// private to the library, reachable here for the tests.
#pragma once

namespace ovsdk {
namespace detail {

// Copies a size-prefixed block whole (its count + 4 bytes) onto the host
// heap; null when the host has no block for it.
void* sizePrefixedMetaCopyFn(const void* src);
// OvSDK_Strdup of a wide string.
void* stringMetaCopyFn(const void* s);
// OvSDK_Free; serves both kinds, since both copies come from the host heap.
void sizePrefixedMetaDestructFn(void* p);

}  // namespace detail
}  // namespace ovsdk
