// The device entry a host calls to load, query and unload the module; it
// dispatches to the module's three hooks.
#include "ovsdk.h"

extern "C" long OvSDKDeviceEntrypoint(int32_t selector, void* arg) {
  switch (selector) {
    case OvSDK_DeviceLoad:
      // Installed first, so the hook can already reach the host.
      OvSDK_InitMainInterface(static_cast<OvSDK_Interface_Main*>(arg));
      return OvSDK_ExtensionLoad();
    case 2:
    case 3:
    case 4:
      return OvSDK_ExtensionGetInfo(arg);
    case OvSDK_DeviceUnload:
      return OvSDK_ExtensionUnload();
    default:
      return 0;
  }
}
