// The device entry: which hook each selector reaches, with what, and what the
// registry holds meanwhile. The module hooks here are the test's own, so they
// can report what they saw.
#include <gtest/gtest.h>

#include "host_fixture.h"

namespace {

// What the hooks saw since the last reset. The exception is answer, which a test sets beforehand:
// load returns it as is, info adds 1 and unload adds 2, so the entry's return value tells which
// hook ran.
struct HookLog {
  int loads = 0, infos = 0, unloads = 0;
  void* infoArg = nullptr;
  OvSDK_Interface_Main* mainAtLoad = nullptr;
  OvSDK_Interface* utilAtLoad = nullptr;
  int32_t answer = 0;
};
HookLog sHooks;

}  // namespace

extern "C" int32_t OvSDK_ExtensionLoad() {
  ++sHooks.loads;
  // Captured inside the hook, because a look after the entry returns could not show whether the
  // record was there in time.
  sHooks.mainAtLoad = ovsdk::detail::itf_Main.load();
  sHooks.utilAtLoad = OvSDK_GetInterface(L"Util");
  return sHooks.answer;
}
extern "C" int32_t OvSDK_ExtensionGetInfo(void* arg) {
  ++sHooks.infos;
  sHooks.infoArg = arg;
  return sHooks.answer + 1;
}
extern "C" int32_t OvSDK_ExtensionUnload() {
  ++sHooks.unloads;
  return sHooks.answer + 2;
}

namespace {

class DeviceEntry : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    // The log is a global and outlives each fixture object, so counts from one test would
    // otherwise leak into the next.
    sHooks = HookLog{};
  }
};

TEST_F(DeviceEntry, LoadInstallsTheRecordBeforeTheHookRuns) {
  sHooks.answer = 7;
  EXPECT_EQ(OvSDKDeviceEntrypoint(OvSDK_DeviceLoad, ovhost::Main()), 7);
  EXPECT_EQ(sHooks.loads, 1);
  EXPECT_EQ(sHooks.mainAtLoad, ovhost::Main());
  EXPECT_EQ(sHooks.utilAtLoad, ovhost::Record(L"Util"));
  EXPECT_EQ(sHooks.infos + sHooks.unloads, 0);
}

TEST_F(DeviceEntry, LoadWithNullInstallsNoRecord) {
  // A real record goes in first, so the null seen by the hook proves that the load replaced it.
  OvSDK_InitMainInterface(ovhost::Main());
  EXPECT_EQ(OvSDKDeviceEntrypoint(OvSDK_DeviceLoad, nullptr), 0);
  EXPECT_EQ(sHooks.loads, 1);
  EXPECT_EQ(sHooks.mainAtLoad, nullptr);
  EXPECT_EQ(OvSDK_GetInterface(L"Piff"), nullptr);
  EXPECT_EQ(OvSDK_FOpen(nullptr, L"a", L"rb"), 29);
  EXPECT_EQ(OvSDK_Malloc(4), nullptr);
  // The failing calls above must have given up on their own, without asking the host for an
  // interface.
  EXPECT_EQ(ovhost::GetInterfaceCallsTotal(), 0);
}

TEST_F(DeviceEntry, SelectorsTable) {
  struct Case {
    const char* name;
    int32_t selector;
    long result;
    int loads, infos, unloads;
  };
  // With answer set to 10, info gives 11 and unload 12. An ignored selector gives 0, which none of
  // the hooks would return.
  const Case cases[] = {
      {"get_info_2", 2, 11, 0, 1, 0}, {"get_info_3", 3, 11, 0, 1, 0},
      {"get_info_4", 4, 11, 0, 1, 0}, {"unload_0", 0, 12, 0, 0, 1},
      {"ignored_5", 5, 0, 0, 0, 0},   {"ignored_100", 100, 0, 0, 0, 0},
      {"ignored_minus_1", -1, 0, 0, 0, 0},
  };
  int marker = 0;
  for (const Case& c : cases) {
    sHooks = HookLog{};
    sHooks.answer = 10;
    // Installed anew for each case. The marker is passed as the argument, so a selector that
    // wrongly stored it as the main record would fail the last check.
    OvSDK_InitMainInterface(ovhost::Main(1));
    EXPECT_EQ(OvSDKDeviceEntrypoint(c.selector, &marker), c.result) << c.name;
    EXPECT_EQ(sHooks.loads, c.loads) << c.name;
    EXPECT_EQ(sHooks.infos, c.infos) << c.name;
    EXPECT_EQ(sHooks.unloads, c.unloads) << c.name;
    if (c.infos) {
      EXPECT_EQ(sHooks.infoArg, &marker) << c.name;
    }
    // Only selector 1 touches the main record.
    EXPECT_EQ(ovsdk::detail::itf_Main.load(), ovhost::Main(1)) << c.name;
  }
}

TEST_F(DeviceEntry, UnloadKeepsTheRecordAndTheCaches) {
  ovhost::SetServices(false);
  ovhost::SetSlotResult(L"Piff", 5, 42);
  ASSERT_EQ(OvSDKDeviceEntrypoint(OvSDK_DeviceLoad, ovhost::Main()), 0);
  EXPECT_EQ(OvSDK_FTell(nullptr), 42);
  EXPECT_EQ(OvSDKDeviceEntrypoint(OvSDK_DeviceUnload, nullptr), 2);
  EXPECT_EQ(sHooks.unloads, 1);
  EXPECT_EQ(OvSDK_FTell(nullptr), 42);
  // Another function of the same interface after the unload. The lookup count stays at 1 below, so
  // it was served from the cached record.
  EXPECT_EQ(OvSDK_FSize(nullptr), 0);
  EXPECT_EQ(ovhost::GetInterfaceCalls(L"Piff"), 1);
}

TEST_F(DeviceEntry, GetInterfaceAsksEveryTimeAndCachesNothing) {
  EXPECT_EQ(OvSDK_GetInterface(L"Piff"), nullptr);
  EXPECT_EQ(ovhost::GetInterfaceCallsTotal(), 0);
  OvSDK_InitMainInterface(ovhost::Main());
  EXPECT_EQ(OvSDK_GetInterface(L"Piff"), ovhost::Record(L"Piff"));
  EXPECT_EQ(OvSDK_GetInterface(L"Piff"), ovhost::Record(L"Piff"));
  EXPECT_EQ(ovhost::GetInterfaceCalls(L"Piff"), 2);
  // Two direct lookups have reached the host by now, yet the cache is still empty for this key.
  EXPECT_EQ(ovsdk::detail::CachedInterface(L"Piff"), nullptr);
  ovhost::SetMissing(L"Piff");
  EXPECT_EQ(OvSDK_GetInterface(L"Piff"), nullptr);
  EXPECT_EQ(OvSDK_GetInterface(L"NoSuchKey"), nullptr);
  EXPECT_EQ(ovhost::GetInterfaceCalls(L"NoSuchKey"), 1);
}

TEST_F(DeviceEntry, InstallingReplacesTheMainRecordButNotTheCaches) {
  ovhost::SetServices(false);
  OvSDK_InitMainInterface(ovhost::Main(0));
  ovhost::SetSlotResult(L"Util", 8, 6);
  EXPECT_EQ(OvSDK_StringListGetCount(nullptr), 6);
  OvSDK_InitMainInterface(nullptr);
  EXPECT_EQ(ovsdk::detail::itf_Main.load(), nullptr);
  // The cached key still works, uncached keys fail without asking.
  EXPECT_EQ(OvSDK_StringListGetCount(nullptr), 6);
  EXPECT_EQ(OvSDK_FTell(nullptr), 29);
  // The single lookup is the one for Util. The Piff call returned 29 without reaching the host, as
  // no main record was installed.
  EXPECT_EQ(ovhost::GetInterfaceCallsTotal(), 1);
}

}  // namespace
