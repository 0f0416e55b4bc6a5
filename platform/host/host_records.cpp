// The stand-in host's interface records, generated from the member table:
// per key a record of native-width slots, per slot a function of the
// member's exact type that records its call and answers.
#include <stdio.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "host_services.h"
#include "ovsdk_host.h"

namespace ovhost {
namespace detail {
namespace {

// Pastes L onto a string literal. The outer macro forwards its argument so that it is expanded
// before the paste.
#define OVHOST_WIDE_(text) L##text
#define OVHOST_WIDE(text) OVHOST_WIDE_(text)
// Types in a member row is a parenthesised list, so OVHOST_PARAMS_2 followed by (A, B) becomes the
// parameters A a1, B a2. The ARGS and RAW families rely on the same names a1 to a6. A member with
// seven parameters needs a new line in each of these families and in OVHOST_COMMA.
#define OVHOST_PARAMS_0()
#define OVHOST_PARAMS_1(A) A a1
#define OVHOST_PARAMS_2(A, B) A a1, B a2
#define OVHOST_PARAMS_3(A, B, C) A a1, B a2, C a3
#define OVHOST_PARAMS_4(A, B, C, D) A a1, B a2, C a3, D a4
#define OVHOST_PARAMS_5(A, B, C, D, E) A a1, B a2, C a3, D a4, E a5
#define OVHOST_PARAMS_6(A, B, C, D, E, F) A a1, B a2, C a3, D a4, E a5, F a6
#define OVHOST_ARGS_0
#define OVHOST_ARGS_1 a1
#define OVHOST_ARGS_2 a1, a2
#define OVHOST_ARGS_3 a1, a2, a3
#define OVHOST_ARGS_4 a1, a2, a3, a4
#define OVHOST_ARGS_5 a1, a2, a3, a4, a5
#define OVHOST_ARGS_6 a1, a2, a3, a4, a5, a6

// The values follow the order of the key rows in host_members.def. keys() is filled from the same
// rows, so kKey_ values index it directly.
enum KeyIndex {
#define OVSDK_KEY(Key, slotCount) kKey_##Key,
#include "host_members.def"
  kKeyCount
};

// One record type per key, laid out as the library reads records.
#define OVSDK_KEY(Key, slotCount)       \
  struct Record_##Key {                 \
    int16_t version;                    \
    uint8_t hostReserved[6];            \
    OvSDK_Function functions[slotCount]; \
  };                                    \
  Record_##Key gRecord_##Key;           \
  static_assert(offsetof(Record_##Key, functions) == offsetof(OvSDK_Interface, functions), #Key);
#include "host_members.def"

struct SlotState {
  long calls = 0;
  // Replaced on each call, so only the last call's arguments remain.
  std::vector<uint64_t> args;
  uint64_t result = 0;
};

struct KeyState {
  const wchar_t* name;
  int slotCount;
  // Points at a static gRecord_ object and is not owned.
  OvSDK_Interface* record;
  // When false, GetInterface answers null, while Record() still returns the record.
  bool present = true;
  std::vector<SlotState> slots;
};

std::vector<KeyState>& keys() {
  // Built on first use and never resized afterwards, so the pointers find() returns stay valid.
  static std::vector<KeyState> sKeys = [] {
    std::vector<KeyState> all;
#define OVSDK_KEY(Key, slotCount)                                                   \
  all.push_back(KeyState{OVHOST_WIDE(#Key), slotCount,                              \
                         reinterpret_cast<OvSDK_Interface*>(&gRecord_##Key), true, \
                         std::vector<SlotState>(slotCount)});
#include "host_members.def"
    return all;
  }();
  return sKeys;
}

// An exact, case-sensitive search. Null and unknown keys both give null, which the public
// functions turn into 0, an empty result or no action.
KeyState* find(const wchar_t* key) {
  if (key == nullptr) return nullptr;
  for (KeyState& k : keys()) {
    if (wcscmp(k.name, key) == 0) return &k;
  }
  return nullptr;
}

bool sServicesOn = true;
// One map per main record. Keys that do not exist are counted too, and a null key is counted under
// the empty string.
std::map<std::wstring, long> sAsked[2];

void recordCall(int key, int slot, const uint64_t* args, int count) {
  SlotState& s = keys()[key].slots[slot];
  ++s.calls;
  s.args.assign(args, args + count);
}

template <class R>
R answer(int key, int slot) {
  // For a void member the whole body drops out and nothing is returned.
  if constexpr (!std::is_void_v<R>) {
    const uint64_t raw = keys()[key].slots[slot].result;
    if constexpr (std::is_pointer_v<R>) {
      return reinterpret_cast<R>(static_cast<uintptr_t>(raw));
    } else if constexpr (std::is_integral_v<R>) {
      // Keeps the low bits that fit R: a raw 0x1FFFFFFFF answered as int32_t is -1.
      return static_cast<R>(raw);
    } else {
      // Other types are rebuilt from their bytes. R must not be larger than the eight bytes of
      // raw.
      R value;
      memcpy(&value, &raw, sizeof value);
      return value;
    }
  }
}

template <MemberId M, class R, class... A>
R serve(int key, int slot, A... args) {
  // Resolved at compile time because the general Service has no call member. Services being on or
  // off is checked at run time, so switching them off falls back to the settable answer.
  if constexpr (Service<M>::kOn) {
    if (sServicesOn) return Service<M>::call(args...);
  }
  return answer<R>(key, slot);
}

#define OVHOST_RAW_0
// The trailing commas let the macro below close the array with a 0 for any arity.
#define OVHOST_RAW_1 Raw(a1),
#define OVHOST_RAW_2 Raw(a1), Raw(a2),
#define OVHOST_RAW_3 Raw(a1), Raw(a2), Raw(a3),
#define OVHOST_RAW_4 Raw(a1), Raw(a2), Raw(a3), Raw(a4),
#define OVHOST_RAW_5 Raw(a1), Raw(a2), Raw(a3), Raw(a4), Raw(a5),
#define OVHOST_RAW_6 Raw(a1), Raw(a2), Raw(a3), Raw(a4), Raw(a5), Raw(a6),

// Each row becomes one function. With arity 2, raw is {Raw(a1), Raw(a2), 0} and recordCall is told
// 2; the final 0 keeps the array from being empty at arity 0. The call is recorded before it is
// served, so it is counted even when the service fails, and the arguments are those the caller
// passed.
#define OVSDK_MEMBER(Key, slot, minVersion, Name, Kind, Result, arity, Types)         \
  Result host_##Name(OVHOST_PARAMS_##arity Types) {                                   \
    const uint64_t raw[] = {OVHOST_RAW_##arity 0};                                    \
    recordCall(kKey_##Key, slot, raw, arity);                                         \
    return serve<m_##Name, Result>(kKey_##Key, slot OVHOST_COMMA_##arity OVHOST_ARGS_##arity); \
  }
#define OVHOST_COMMA_0
// Supplies the comma between slot and the arguments, which must vanish at arity 0.
#define OVHOST_COMMA_1 ,
#define OVHOST_COMMA_2 ,
#define OVHOST_COMMA_3 ,
#define OVHOST_COMMA_4 ,
#define OVHOST_COMMA_5 ,
#define OVHOST_COMMA_6 ,
#include "host_members.def"

// The cast erases each function's type, so a slot has to be called through the member's exact
// signature. A slot without a member row stays null, as the records are zero-initialised statics.
void installSlots() {
#define OVSDK_MEMBER(Key, slot, minVersion, Name, Kind, Result, arity, Types) \
  gRecord_##Key.functions[slot] = reinterpret_cast<OvSDK_Function>(&host_##Name);
#include "host_members.def"
}

OvSDK_Interface* askedBy(int which, const wchar_t* key) {
  // Counted before the lookup, so requests for missing keys show up as well.
  ++sAsked[which][key != nullptr ? key : L""];
  KeyState* k = find(key);
  return k != nullptr && k->present ? k->record : nullptr;
}
// The function receives only the key, so each main record needs its own entry to tell which one
// was asked.
OvSDK_Interface* getInterface0(const wchar_t* key) { return askedBy(0, key); }
OvSDK_Interface* getInterface1(const wchar_t* key) { return askedBy(1, key); }

OvSDK_Interface_Main sMain[2] = {{3, {}, getInterface0}, {3, {}, getInterface1}};

// Fills the slots and sets the defaults during static initialisation. sLoader must stay below
// sAsked and sServicesOn, since Reset() uses them and statics in one file are built in order.
struct Loader {
  Loader() {
    installSlots();
    Reset();
  }
} sLoader;

}  // namespace
}  // namespace detail

using namespace detail;

void Reset() {
  ResetServices();
  sServicesOn = true;
  sAsked[0].clear();
  sAsked[1].clear();
  for (KeyState& k : keys()) {
    k.present = true;
    k.record->version = 3;
    // Clears counts, arguments and the settable result, but leaves the function pointers in the
    // record alone.
    for (SlotState& s : k.slots) s = SlotState{};
  }
}

// Any value other than 1 selects record 0.
OvSDK_Interface_Main* Main(int which) { return &sMain[which == 1 ? 1 : 0]; }

long GetInterfaceCalls(const wchar_t* key, int which) {
  const auto& asked = sAsked[which == 1 ? 1 : 0];
  auto it = asked.find(key != nullptr ? key : L"");
  return it == asked.end() ? 0 : it->second;
}

long GetInterfaceCallsTotal() {
  long total = 0;
  for (const auto& asked : sAsked) {
    for (const auto& entry : asked) total += entry.second;
  }
  return total;
}

void SetVersion(const wchar_t* key, int version) {
  KeyState* k = find(key);
  if (k == nullptr) return;
  // Setting a version also brings back a key that SetMissing() had hidden.
  k->present = true;
  k->record->version = static_cast<int16_t>(version);
}

void SetMissing(const wchar_t* key) {
  if (KeyState* k = find(key)) k->present = false;
}

void SetAllVersions(int version) {
  for (KeyState& k : keys()) {
    k.present = true;
    k.record->version = static_cast<int16_t>(version);
  }
}

OvSDK_Interface* Record(const wchar_t* key) {
  KeyState* k = find(key);
  return k != nullptr ? k->record : nullptr;
}

long SlotCalls(const wchar_t* key, int slot) {
  KeyState* k = find(key);
  if (k == nullptr || slot < 0 || slot >= k->slotCount) return 0;
  return k->slots[slot].calls;
}

long SlotCallsTotal() {
  long total = 0;
  for (const KeyState& k : keys()) {
    for (const SlotState& s : k.slots) total += s.calls;
  }
  return total;
}

// Returns a copy. It is empty both for a slot never called and for a call without arguments;
// SlotCalls() tells the two apart.
std::vector<uint64_t> SlotArgs(const wchar_t* key, int slot) {
  KeyState* k = find(key);
  if (k == nullptr || slot < 0 || slot >= k->slotCount) return {};
  return k->slots[slot].args;
}

// The value has no effect on a slot with a service until services are switched off.
void SetSlotResult(const wchar_t* key, int slot, uint64_t raw) {
  KeyState* k = find(key);
  if (k != nullptr && slot >= 0 && slot < k->slotCount) k->slots[slot].result = raw;
}

void SetServices(bool on) { sServicesOn = on; }

}  // namespace ovhost

extern "C" const char* OvHost_MainInterfaceText(void) {
  // Room for "0x", two hex digits per pointer byte and the terminator: 2 + 16 + 1 = 19 with 8-byte
  // pointers.
  static char text[2 + 2 * sizeof(void*) + 1];
  snprintf(text, sizeof text, "0x%llx",
           static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(ovhost::Main(0))));
  return text;
}
