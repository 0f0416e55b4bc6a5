// The device road through the shipped plug-in, as a host takes it: load the
// library, call its device entry with the host's main record, then use the
// exported forwarders. The module hooks here are the XML parser module's own.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include "ovsdk.h"
#include "ovsdk_host.h"
#include "shipped_plugin.h"

namespace {

class ShippedLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    library_ = test_support::OpenShippedPlugin();
    ASSERT_NE(library_, nullptr);
    ovhost::Reset();
  }
  void TearDown() override {
    EXPECT_EQ(ovhost::LiveBlocks(), 0u);
    EXPECT_TRUE(ovhost::HeapErrors().empty());
    ovhost::Reset();
  }
  template <class F>
  F symbol(const char* name) {
    void* p = dlsym(library_, name);
    EXPECT_NE(p, nullptr) << name;
    return reinterpret_cast<F>(p);
  }
  void* library_ = nullptr;
};

TEST_F(ShippedLibrary, DeviceRoadReachesTheHost) {
  auto entry = symbol<long (*)(int32_t, void*)>("OvSDKDeviceEntrypoint");
  auto getInterface = symbol<OvSDK_Interface* (*)(const wchar_t*)>("OvSDK_GetInterface");
  auto hostMalloc = symbol<void* (*)(uint32_t)>("OvSDK_Malloc");
  auto hostFree = symbol<void (*)(void*)>("OvSDK_Free");
  ASSERT_TRUE(entry && getInterface && hostMalloc && hostFree);

  // The XML parser module's hooks answer 0 for every selector.
  EXPECT_EQ(entry(OvSDK_DeviceLoad, ovhost::Main()), 0);
  EXPECT_EQ(getInterface(L"Piff"), ovhost::Record(L"Piff"));
  void* block = hostMalloc(32);
  EXPECT_TRUE(ovhost::IsLiveBlock(block));
  hostFree(block);
  int info = 0;
  for (int32_t selector : {2, 3, 4, 0, 5, -1}) EXPECT_EQ(entry(selector, &info), 0) << selector;
  // Unloading kept the record: the forwarders still reach the host.
  block = hostMalloc(1);
  EXPECT_TRUE(ovhost::IsLiveBlock(block));
  hostFree(block);
  EXPECT_EQ(ovhost::GetInterfaceCalls(L"Util"), 1);
}

}  // namespace
