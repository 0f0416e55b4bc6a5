// The forwarders: every member reaches its own slot with its arguments
// unchanged, and each failure path answers the value of its result kind.
#include <gtest/gtest.h>
#include <string.h>

#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "host_fixture.h"

namespace {

// A distinct argument value for parameter i of a member: pointers are never
// followed (services are off), so any address will do.
template <class T>
T Sample(size_t i, size_t member) {
  // The member index moves the address by 0x1000 and the parameter by 0x10, so parameter 1 of
  // member 2 gets 0x7f0000102010. A swapped or borrowed argument therefore shows up as a different
  // number.
  if constexpr (std::is_pointer_v<T>) {
    return reinterpret_cast<T>(static_cast<uintptr_t>(0x7f0000100000ULL + member * 0x1000 + i * 0x10));
  } else if constexpr (std::is_same_v<T, double>) {
    return i == 1 ? 72.0 : i == 2 ? 96.5 : 0.25 + static_cast<double>(member);
  } else if constexpr (std::is_same_v<T, int64_t>) {
    // The two 32-bit halves differ, so a 64-bit argument that is cut short or has its halves
    // exchanged cannot compare equal.
    return static_cast<int64_t>(0x1122334455667788ULL + i);
  } else if constexpr (std::is_same_v<T, OvSDK_Color>) {
    OvSDK_Color c;
    for (int b = 0; b < 8; ++b) c.bytes[b] = static_cast<uint8_t>(0x11 * (b + 1) + i);
    return c;
  } else {
    static_assert(std::is_integral_v<T>, "a word");
    // Parameter 2 of member 3 becomes -1000 - 26 = -1026. The factor 8 keeps members apart as long
    // as a member has at most eight parameters. Types narrower than the value keep only its low
    // bits.
    return static_cast<T>(-1000 - static_cast<long>(member * 8 + i));
  }
}

// What one call passed and returned, both in the raw 64-bit form that the host's records use, so a
// test can compare them without knowing the member's types. For a void member hasResult stays
// false and result means nothing.
struct Outcome {
  std::vector<uint64_t> args;  // as passed
  bool hasResult = false;
  uint64_t result = 0;  // as returned
};

template <class R, class... A, size_t... I>
Outcome invoke(R (*fn)(A...), size_t member, std::index_sequence<I...>) {
  Outcome out;
  out.args = {ovhost::Raw(Sample<A>(I, member))...};
  if constexpr (std::is_void_v<R>) {
    fn(Sample<A>(I, member)...);
  } else {
    out.hasResult = true;
    out.result = ovhost::Raw(fn(Sample<A>(I, member)...));
  }
  return out;
}

// Deduces the parameter list from the function pointer and adds the matching index sequence; that
// third argument selects the overload above.
template <class R, class... A>
Outcome invoke(R (*fn)(A...), size_t member) {
  return invoke(fn, member, std::index_sequence_for<A...>{});
}

// The enumerators must be spelled like the kind column of host_members.def, because members()
// pastes that column behind Kind::.
enum class Kind { I32, PTR, NONE, DBL, I64, COLOR };

struct Member {
  const wchar_t* key;
  int slot;
  int version;
  const char* name;
  Kind kind;
  // Takes the member's index in members(), from which Sample derives the arguments.
  std::function<Outcome(size_t)> call;
};

#define WIDE_(text) L##text
// Pasting with ## does not expand its operands, so this outer step lets the argument expand first.
// The key Util is turned into "Util" and then into L"Util".
#define WIDE(text) WIDE_(text)

// Expands the member table once into callable entries, in table order. The position in this vector
// is the m that feeds both Sample and answerFor, so the two loops of a test must index the same
// list.
const std::vector<Member>& members() {
  static const std::vector<Member> all = {
#define OVSDK_MEMBER(Key, slot, minVersion, Name, K, Result, arity, Types) \
  {WIDE(#Key), slot, minVersion, #Name, Kind::K, [](size_t m) { return invoke(&Name, m); }},
#include "host_members.def"
  };
  return all;
}

// The raw value a forwarder must return when it cannot reach its slot: 29 in the width of the
// result, a null pointer, or a colour with all eight bytes 0xFF. NONE also gives 0, but callers
// compare only when there is a result.
uint64_t failureOf(Kind kind) {
  switch (kind) {
    case Kind::I32: return ovhost::Raw(int32_t{29});
    case Kind::PTR: return 0;
    case Kind::DBL: return ovhost::Raw(29.0);
    case Kind::I64: return ovhost::Raw(int64_t{29});
    case Kind::COLOR: return ~uint64_t{0};
    case Kind::NONE: break;
  }
  return 0;
}

// A result the host slot answers, distinct per member and of its kind.
uint64_t answerFor(Kind kind, size_t m) {
  // None of these can be mistaken for failureOf: integers start at 5000, pointers are non-null,
  // and doubles end in .5 and so never equal 29.0. A matching answer therefore proves that the
  // slot was served.
  switch (kind) {
    case Kind::I32: return ovhost::Raw(static_cast<int32_t>(5000 + m));
    case Kind::PTR: return 0x7e0000200000ULL + m * 0x10;
    case Kind::DBL: return ovhost::Raw(0.5 + static_cast<double>(m));
    case Kind::I64: return 0x0102030405060708ULL + m;
    case Kind::COLOR: return 0x8877665544332211ULL + m;
    case Kind::NONE: break;
  }
  return 0;
}

class Forwarders : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    // Comes after the base set-up because that resets the host. With services off the slots record
    // the call and give the programmed answer without acting on the made-up pointers.
    ovhost::SetServices(false);
  }
};

// Answers are programmed for the whole table before the first call, so a forwarder that lands in a
// neighbouring slot returns that neighbour's distinct value.
TEST_F(Forwarders, EveryMemberReachesItsOwnSlotWithItsArguments) {
  InstallHost();
  const std::vector<Member>& all = members();
  ASSERT_EQ(all.size(), 289u);
  for (size_t m = 0; m < all.size(); ++m) {
    const Member& member = all[m];
    ovhost::SetSlotResult(member.key, member.slot, answerFor(member.kind, m));
  }
  for (size_t m = 0; m < all.size(); ++m) {
    const Member& member = all[m];
    const long before = ovhost::SlotCallsTotal();
    const Outcome out = member.call(m);
    EXPECT_EQ(ovhost::SlotCalls(member.key, member.slot), 1) << member.name;
    // The slot's own count of 1 and a total that grew by exactly 1 together rule out a second slot
    // being called along the way.
    EXPECT_EQ(ovhost::SlotCallsTotal(), before + 1) << member.name << " reached another slot";
    EXPECT_EQ(ovhost::SlotArgs(member.key, member.slot), out.args) << member.name;
    if (out.hasResult) {
      EXPECT_EQ(out.result, answerFor(member.kind, m)) << member.name;
    }
    // Ties the table's kind column to the declared return type: void must go with NONE and nothing
    // else.
    EXPECT_EQ(out.hasResult, member.kind != Kind::NONE) << member.name;
  }
  // Each key was asked for once, with its own text.
  for (const Member& member : all) {
    EXPECT_EQ(ovhost::GetInterfaceCalls(member.key), 1) << member.name;
    EXPECT_EQ(ovsdk::detail::CachedInterface(member.key), ovhost::Record(member.key)) << member.name;
  }
  // One request per key, however many members share it: the 289 calls above cost 22 lookups.
  EXPECT_EQ(ovhost::GetInterfaceCallsTotal(), 22);
}

// InstallHost is deliberately not called, so the main record is null. The forwarders must notice
// this before asking for a key, which the zero request count confirms.
TEST_F(Forwarders, WithoutMainRecordEveryMemberFailsAndNothingIsAsked) {
  const std::vector<Member>& all = members();
  for (size_t m = 0; m < all.size(); ++m) {
    const Outcome out = all[m].call(m);
    if (out.hasResult) {
      EXPECT_EQ(out.result, failureOf(all[m].kind)) << all[m].name;
    }
    EXPECT_EQ(ovsdk::detail::CachedInterface(all[m].key), nullptr) << all[m].name;
  }
  EXPECT_EQ(ovhost::GetInterfaceCallsTotal(), 0);
  EXPECT_EQ(ovhost::SlotCallsTotal(), 0);
  EXPECT_EQ(ovsdk::detail::itf_Main.load(), nullptr);
}

TEST_F(Forwarders, VersionTwoRecordsServeOnlyVersionTwoSlots) {
  ovhost::SetAllVersions(2);
  InstallHost();
  const std::vector<Member>& all = members();
  for (size_t m = 0; m < all.size(); ++m) {
    const Member& member = all[m];
    // The answer is set even for slots that must not be served, so a forwarder that skipped the
    // version check would return it instead of the failure value.
    ovhost::SetSlotResult(member.key, member.slot, answerFor(member.kind, m));
    const Outcome out = member.call(m);
    const bool served = member.version == 2;
    EXPECT_EQ(ovhost::SlotCalls(member.key, member.slot), served ? 1 : 0) << member.name;
    if (out.hasResult) {
      EXPECT_EQ(out.result, served ? answerFor(member.kind, m) : failureOf(member.kind))
          << member.name;
    }
  }
  // Too old a record is still cached: every key was asked once.
  EXPECT_EQ(ovhost::GetInterfaceCallsTotal(), 22);
}

TEST_F(Forwarders, VersionMinusOneFailsEverySlot) {
  // 0xFFFF is the 16-bit pattern of -1. As a plain int it is 65535, which would pass a simple "at
  // least 2" comparison, yet it has to fail just like -1 and 1.
  for (int version : {-1, 0xFFFF, 1}) {
    // Set-up prepares only the first round. Later rounds must drop the cached records and host
    // counters themselves, and then switch services off again.
    ovsdk::detail::ResetInterfacesForTesting();
    ovhost::Reset();
    ovhost::SetServices(false);
    ovhost::SetAllVersions(version);
    InstallHost();
    const std::vector<Member>& all = members();
    for (size_t m = 0; m < all.size(); ++m) {
      const Outcome out = all[m].call(m);
      if (out.hasResult) {
        EXPECT_EQ(out.result, failureOf(all[m].kind)) << all[m].name << " " << version;
      }
    }
    EXPECT_EQ(ovhost::SlotCallsTotal(), 0) << version;
  }
}

TEST_F(Forwarders, MissingRecordsFailByResultKind) {
  InstallHost();
  for (const wchar_t* key : {L"Util", L"Raster", L"PipeCmd", L"Properties"}) ovhost::SetMissing(key);
  EXPECT_EQ(OvSDK_Malloc(16), nullptr);
  EXPECT_EQ(OvSDK_Calloc(2, 8), nullptr);
  void* block = nullptr;
  // The block pointer is still null after the failed call, so the OvSDK_Free that follows has
  // nothing to release and must not reach a slot either.
  EXPECT_EQ(OvSDK_Realloc(&block, 8), 29);
  OvSDK_Free(block);
  EXPECT_EQ(OvSDK_RasterGetOpacity(nullptr), 29);
  EXPECT_EQ(OvSDK_RasterGetBlend(nullptr), nullptr);
  // The value 29 compares equal in either width, so the result types are pinned at compile time:
  // the getter returns 64 bits, the setter a 32-bit status.
  static_assert(std::is_same_v<decltype(OvSDK_PipeParamGetS64(nullptr, nullptr)), int64_t>);
  static_assert(std::is_same_v<decltype(OvSDK_PipeParamSetS64(nullptr, nullptr, 0)), int32_t>);
  EXPECT_EQ(OvSDK_PipeParamSetS64(nullptr, L"n", 0x1122334455667788LL), 29);
  EXPECT_EQ(OvSDK_PipeParamGetS64(nullptr, L"n"), int64_t{29});
  EXPECT_EQ(OvSDK_PipeParamGetDouble(nullptr, L"n"), 29.0);
  EXPECT_EQ(OvSDK_PropsGetAsDouble(nullptr, L"n", 1.5), 29.0);
  const OvSDK_Color color = OvSDK_PipeParamGetColor(nullptr, L"n");
  for (uint8_t byte : color.bytes) EXPECT_EQ(byte, 0xFF);
  EXPECT_EQ(ovhost::SlotCallsTotal(), 0);
}

// The Log members need version 3 from slot 0 on, so a version 2 record serves none of them. It is
// cached all the same, hence one request for five calls.
TEST_F(Forwarders, LogRecordOfVersionTwoServesNothing) {
  ovhost::SetVersion(L"Log", 2);
  InstallHost();
  EXPECT_EQ(OvSDK_LogBufferAdd(1), nullptr);
  EXPECT_EQ(OvSDK_LogBufferGetString(nullptr), nullptr);
  OvSDK_LogBufferClear(nullptr);
  OvSDK_LogBufferCapture(nullptr, 1);
  OvSDK_LogBufferPassThru(nullptr, 1);
  EXPECT_EQ(ovhost::SlotCallsTotal(), 0);
  EXPECT_EQ(ovhost::GetInterfaceCalls(L"Log"), 1);
}

TEST_F(Forwarders, AbsentKeyIsAskedAgainUntilTheHostHasIt) {
  InstallHost();
  ovhost::SetMissing(L"Track");
  // Slot 6 is OvSDK_TrackGetFrameCount. Its answer waits here while the key is absent and is
  // returned only once the record can be found.
  ovhost::SetSlotResult(L"Track", 6, 12);
  EXPECT_EQ(OvSDK_TrackGetFrameCount(nullptr), 29);
  EXPECT_EQ(OvSDK_TrackNew(nullptr), 29);
  // A null answer is not cached, so two failing calls make two requests. Setting a version below
  // makes the key available, and the third request is the last.
  EXPECT_EQ(ovhost::GetInterfaceCalls(L"Track"), 2);
  EXPECT_EQ(ovsdk::detail::CachedInterface(L"Track"), nullptr);
  ovhost::SetVersion(L"Track", 2);
  EXPECT_EQ(OvSDK_TrackGetFrameCount(nullptr), 12);
  EXPECT_EQ(ovhost::GetInterfaceCalls(L"Track"), 3);
  EXPECT_EQ(OvSDK_TrackGetFrameCount(nullptr), 12);
  OvSDK_TrackSetTimeBase(nullptr, 25);
  EXPECT_EQ(ovhost::GetInterfaceCalls(L"Track"), 3);
  // Once cached, the host's later answer no longer matters.
  ovhost::SetMissing(L"Track");
  EXPECT_EQ(OvSDK_TrackGetFrameCount(nullptr), 12);
  EXPECT_EQ(ovhost::GetInterfaceCalls(L"Track"), 3);
}

TEST_F(Forwarders, PiffVersionTwoServesSlotsUpTo27AndIsAskedOnce) {
  ovhost::SetVersion(L"Piff", 2);
  InstallHost();
  OvSDK_FileHandle file = nullptr;
  // The second round repeats the same calls on the cached record: slots 0 and 27 reach a count of
  // 2 while the key is still requested once. Slots 28 to 31 need version 3 and fail both times.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(OvSDK_FOpen(&file, L"a", L"rb"), 0);
    EXPECT_EQ(OvSDK_FMakeNativePath(L"a"), nullptr);  // slot 27 answers its value, 0 here
    EXPECT_EQ(OvSDK_FOpenNative(&file, L"a", L"rb"), 29);
    EXPECT_EQ(OvSDK_FForceToDisk(file), 29);
    EXPECT_EQ(OvSDK_FReleaseFromDisk(file), 29);
    EXPECT_EQ(OvSDK_FRemoveDirectory(L"d"), 29);
  }
  EXPECT_EQ(ovhost::SlotCalls(L"Piff", 0), 2);
  EXPECT_EQ(ovhost::SlotCalls(L"Piff", 27), 2);
  EXPECT_EQ(ovhost::SlotCalls(L"Piff", 28), 0);
  EXPECT_EQ(ovhost::GetInterfaceCalls(L"Piff"), 1);
}

// Only the record's address is cached, not its version. Changing the version in place turns the
// same call from 3 to 29 and back without a new request.
TEST_F(Forwarders, VersionIsReadOnEveryCall) {
  InstallHost();
  ovhost::SetSlotResult(L"Util", 8, 3);
  EXPECT_EQ(OvSDK_StringListGetCount(nullptr), 3);
  ovhost::SetVersion(L"Util", 1);
  EXPECT_EQ(OvSDK_StringListGetCount(nullptr), 29);
  ovhost::SetVersion(L"Util", 2);
  EXPECT_EQ(OvSDK_StringListGetCount(nullptr), 3);
  EXPECT_EQ(ovhost::GetInterfaceCalls(L"Util"), 1);
}

TEST_F(Forwarders, SecondMainRecordServesOnlyKeysNotYetCached) {
  InstallHost(0);
  ovhost::SetSlotResult(L"Util", 8, 4);
  EXPECT_EQ(OvSDK_StringListGetCount(nullptr), 4);
  InstallHost(1);
  ovhost::SetMissing(L"Util");  // the cached record is kept regardless
  EXPECT_EQ(OvSDK_StringListGetCount(nullptr), 4);
  // Piff is first needed after the second main record is installed, so its request goes to host 1,
  // while Util was already cached from host 0.
  EXPECT_EQ(OvSDK_FTell(nullptr), 0);
  EXPECT_EQ(ovhost::GetInterfaceCalls(L"Util", 0), 1);
  EXPECT_EQ(ovhost::GetInterfaceCalls(L"Util", 1), 0);
  EXPECT_EQ(ovhost::GetInterfaceCalls(L"Piff", 0), 0);
  EXPECT_EQ(ovhost::GetInterfaceCalls(L"Piff", 1), 1);
}

TEST_F(Forwarders, DoublesAndColourArriveUnchanged) {
  InstallHost();
  OvSDK_RasterSetDpi(nullptr, 72.0, 96.5);
  EXPECT_EQ(ovhost::SlotArgs(L"Raster", 8),
            (std::vector<uint64_t>{0, ovhost::Raw(72.0), ovhost::Raw(96.5)}));
  OvSDK_Color color;
  for (int b = 0; b < 8; ++b) color.bytes[b] = static_cast<uint8_t>(0xA0 + b);
  EXPECT_EQ(OvSDK_PipeParamSetColor(nullptr, nullptr, color), 0);
  uint64_t bytes;
  memcpy(&bytes, color.bytes, 8);
  // The colour travels by value as one 64-bit word holding its eight bytes in memory order, which
  // is why memcpy builds the expected number.
  EXPECT_EQ(ovhost::SlotArgs(L"PipeCmd", 34), (std::vector<uint64_t>{0, 0, bytes}));
  OvSDK_PipeParamSetS64(nullptr, nullptr, 0x1122334455667788LL);
  EXPECT_EQ(ovhost::SlotArgs(L"PipeCmd", 33), (std::vector<uint64_t>{0, 0, 0x1122334455667788ULL}));
  // On a little-endian machine the lowest byte, 0x01, comes first in memory, so bytes[0] is 1 and
  // bytes[7] is 8.
  ovhost::SetSlotResult(L"PipeCmd", 30, 0x0807060504030201ULL);
  const OvSDK_Color got = OvSDK_PipeParamGetColor(nullptr, nullptr);
  for (int b = 0; b < 8; ++b) EXPECT_EQ(got.bytes[b], b + 1);
}

TEST_F(Forwarders, MembersWithoutArgumentsAskWithTheKeyAlone) {
  static_assert(std::is_same_v<decltype(&OvSDK_CountMetadataTypes), int32_t (*)()>);
  static_assert(std::is_same_v<decltype(&OvSDK_PipeContextNew), void* (*)()>);
  EXPECT_EQ(OvSDK_CountMetadataTypes(), 29);
  InstallHost();
  ovhost::SetMissing(L"MetadataLoader");
  EXPECT_EQ(OvSDK_CountMetadataTypes(), 29);
  // The call made before InstallHost asked nothing, so only the second one counts here.
  EXPECT_EQ(ovhost::GetInterfaceCalls(L"MetadataLoader"), 1);
  ovhost::SetVersion(L"MetadataLoader", 3);
  ovhost::SetSlotResult(L"MetadataLoader", 3, 29);
  EXPECT_EQ(OvSDK_CountMetadataTypes(), 29);  // a true count of 29 looks the same
  // Since the answer equals the failure value, the call count is the only evidence that the slot
  // was reached.
  EXPECT_EQ(ovhost::SlotCalls(L"MetadataLoader", 3), 1);
  ovhost::SetSlotResult(L"PipeContext", 0, 0x1234);
  EXPECT_EQ(OvSDK_PipeContextNew(), reinterpret_cast<void*>(0x1234));
  EXPECT_EQ(ovhost::SlotArgs(L"PipeContext", 0), std::vector<uint64_t>{});
}

}  // namespace
