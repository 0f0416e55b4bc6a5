// Internals of the interface registry shared by the registry, the forwarders
// and the tests (which link the library statically). Nothing here is exported.
#pragma once

#include <atomic>

#include "ovsdk.h"

namespace ovsdk {
namespace detail {

// The installed main record, null until a host installs one.
extern std::atomic<OvSDK_Interface_Main*> itf_Main;

// The function in slot `slot` of the record for key, found through the key's
// cache (filled from the main record on first success), or null when there
// is no main record, no record for the key, too old a record or an empty slot.
OvSDK_Function FindSlot(std::atomic<OvSDK_Interface*>& cache, const wchar_t* key, int slot,
                        int minVersion);

// The cached record of key (the key text without quotes), or null.
OvSDK_Interface* CachedInterface(const wchar_t* key);

// Empties the caches and drops the main record. The shipped library never
// does this; tests do, so that each starts from a freshly loaded state.
void ResetInterfacesForTesting();

}  // namespace detail
}  // namespace ovsdk
