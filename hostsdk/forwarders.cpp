// The exported forwarders into the host's interface records, one per member
// of the member table (host_members.def), and the per-key record caches.
#include <stddef.h>
#include <string.h>
#include <wchar.h>

#include <type_traits>

#include "interface_registry.h"

namespace ovsdk {
namespace detail {

#define OVSDK_WIDE_(text) L##text
#define OVSDK_WIDE(text) OVSDK_WIDE_(text)

// Parameter lists and argument lists by arity.
#define OVSDK_PARAMS_0()
#define OVSDK_PARAMS_1(A) A a1
#define OVSDK_PARAMS_2(A, B) A a1, B a2
#define OVSDK_PARAMS_3(A, B, C) A a1, B a2, C a3
#define OVSDK_PARAMS_4(A, B, C, D) A a1, B a2, C a3, D a4
#define OVSDK_PARAMS_5(A, B, C, D, E) A a1, B a2, C a3, D a4, E a5
#define OVSDK_PARAMS_6(A, B, C, D, E, F) A a1, B a2, C a3, D a4, E a5, F a6
#define OVSDK_ARGS_0
#define OVSDK_ARGS_1 a1
#define OVSDK_ARGS_2 a1, a2
#define OVSDK_ARGS_3 a1, a2, a3
#define OVSDK_ARGS_4 a1, a2, a3, a4
#define OVSDK_ARGS_5 a1, a2, a3, a4, a5
#define OVSDK_ARGS_6 a1, a2, a3, a4, a5, a6

// One cache per key, named itf_ and the key. Filled once, never cleared.
#define OVSDK_KEY(Key, slotCount) std::atomic<OvSDK_Interface*> itf_##Key{nullptr};
#include "host_members.def"

// Failure values by result kind.
template <class R> R Failure_I32() { return 29; }
template <class R> R Failure_PTR() { return nullptr; }
template <class R> R Failure_NONE() {}
template <class R> R Failure_DBL() { return 29.0; }
template <class R> R Failure_I64() { return static_cast<int64_t>(29); }
template <class R> R Failure_COLOR() {
  OvSDK_Color color;
  memset(color.bytes, 0xFF, sizeof color.bytes);
  return color;
}

OvSDK_Function FindSlot(std::atomic<OvSDK_Interface*>& cache, const wchar_t* key, int slot,
                        int minVersion) {
  OvSDK_Interface* record = cache.load(std::memory_order_acquire);
  if (record == nullptr) {
    OvSDK_Interface_Main* main = itf_Main.load(std::memory_order_acquire);
    if (main == nullptr || main->GetInterface == nullptr) return nullptr;
    record = main->GetInterface(key);
    // A null answer is not kept: the next call asks again.
    if (record == nullptr) return nullptr;
    // Two first calls at once may both ask; the first record stored stays.
    OvSDK_Interface* expected = nullptr;
    if (!cache.compare_exchange_strong(expected, record, std::memory_order_acq_rel)) {
      record = expected;
    }
  }
  // The version is the host's to change, so it is read on every call.
  if (record->version < minVersion) return nullptr;
  const OvSDK_Function* slots = reinterpret_cast<const OvSDK_Function*>(
      reinterpret_cast<const unsigned char*>(record) + offsetof(OvSDK_Interface, functions));
  return slots[slot];
}

OvSDK_Interface* CachedInterface(const wchar_t* key) {
#define OVSDK_KEY(Key, slotCount) \
  if (wcscmp(key, OVSDK_WIDE(#Key)) == 0) return itf_##Key.load(std::memory_order_acquire);
#include "host_members.def"
  return nullptr;
}

void ResetInterfacesForTesting() {
  itf_Main.store(nullptr);
#define OVSDK_KEY(Key, slotCount) itf_##Key.store(nullptr);
#include "host_members.def"
}

// The table itself: per key, slots numbered 0, 1, ... with their count as
// declared, versions 2 or 3, and the version-3 slots last.
struct Row {
  int key;
  int slot;
  int minVersion;
};
enum KeyIndex {
#define OVSDK_KEY(Key, slotCount) kKey_##Key,
#include "host_members.def"
  kKeyCount
};
constexpr int kSlotCounts[] = {
#define OVSDK_KEY(Key, slotCount) slotCount,
#include "host_members.def"
};
constexpr Row kRows[] = {
#define OVSDK_MEMBER(Key, slot, minVersion, Name, Kind, Result, arity, Types) \
  {kKey_##Key, slot, minVersion},
#include "host_members.def"
};

constexpr bool TableIsOrdered() {
  int key = -1, next = 0, version = 2;
  for (const Row& row : kRows) {
    if (row.key != key) {
      if (key >= 0 && next != kSlotCounts[key]) return false;
      if (row.key != key + 1) return false;
      key = row.key;
      next = 0;
      version = 2;
    }
    if (row.slot != next++) return false;
    if (row.minVersion != 2 && row.minVersion != 3) return false;
    if (row.minVersion < version) return false;
    version = row.minVersion;
  }
  return key == kKeyCount - 1 && next == kSlotCounts[key];
}
static_assert(TableIsOrdered(), "member table: keys in order, slots 0..n-1, version 3 last");
static_assert(sizeof(kRows) / sizeof(kRows[0]) == 289, "289 members");
static_assert(kKeyCount == 22, "22 keys");

// The public prototypes are the table's.
#define OVSDK_MEMBER(Key, slot, minVersion, Name, Kind, Result, arity, Types) \
  static_assert(std::is_same_v<decltype(&::Name), Result(*) Types>, #Name " prototype");
#include "host_members.def"

}  // namespace detail
}  // namespace ovsdk

extern "C" {

#define OVSDK_MEMBER(Key, slot, minVersion, Name, Kind, Result, arity, Types)              \
  Result Name(OVSDK_PARAMS_##arity Types) {                                               \
    using Fn = Result(*) Types;                                                           \
    Fn fn = reinterpret_cast<Fn>(                                                         \
        ovsdk::detail::FindSlot(ovsdk::detail::itf_##Key, OVSDK_WIDE(#Key), slot, minVersion)); \
    if (fn == nullptr) return ovsdk::detail::Failure_##Kind<Result>();                    \
    return fn(OVSDK_ARGS_##arity);                                                        \
  }
#include "host_members.def"

}  // extern "C"
