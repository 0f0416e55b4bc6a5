// A fixture that starts every test from a freshly loaded library and a fresh
// stand-in host, and fails the test when the host's heap or files were
// misused or left behind.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "interface_registry.h"
#include "ovsdk.h"
#include "ovsdk_host.h"

class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ovsdk::detail::ResetInterfacesForTesting();
    ovhost::Reset();
  }
  void TearDown() override {
    for (const std::string& error : ovhost::HeapErrors()) ADD_FAILURE() << "host heap: " << error;
    for (const std::string& error : ovhost::FileErrors()) ADD_FAILURE() << "host files: " << error;
    EXPECT_EQ(ovhost::LiveBlocks(), 0u) << "blocks from the host heap leaked";
    EXPECT_EQ(ovhost::OpenFiles(), 0) << "host files left open";
    ovhost::Reset();
    ovsdk::detail::ResetInterfacesForTesting();
  }
  static void InstallHost(int which = 0) { OvSDK_InitMainInterface(ovhost::Main(which)); }
};
