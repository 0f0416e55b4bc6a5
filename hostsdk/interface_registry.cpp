// The root of the host road: the installed main record and the ways to
// install it (the device entry's load, or the host's script engine).
#include <stdint.h>
#include <wchar.h>

#include "interface_registry.h"
#include "jse.h"

namespace ovsdk {
namespace detail {

std::atomic<OvSDK_Interface_Main*> itf_Main{nullptr};

}  // namespace detail
}  // namespace ovsdk

using ovsdk::detail::itf_Main;

extern "C" {

void OvSDK_InitMainInterface(OvSDK_Interface_Main* main) {
  itf_Main.store(main, std::memory_order_release);
}

OvSDK_Interface* OvSDK_GetInterface(const wchar_t* key) {
  OvSDK_Interface_Main* main = itf_Main.load(std::memory_order_acquire);
  if (main == nullptr || main->GetInterface == nullptr) return nullptr;
  return main->GetInterface(key);
}

int OvSDK_InitFromScriptEase(const jseContext_* ctx) {
  if (ctx == nullptr) return 0;
  _seAPIVar* function = jseGetFunction(ctx, nullptr, L"ovsdkMainInterface", 0);
  if (function == nullptr) return 0;
  _seAPIVar* result = nullptr;
  if (!jseCallFunctionEx(ctx, function, nullptr, &result, nullptr, 0)) return 0;
  if (result == nullptr) return 0;
  long length = 0;
  const wchar_t* text = jseGetString(ctx, result, &length);
  if (text == nullptr) return 0;
  // The address has pointer width; unsigned long long holds it here.
  static_assert(sizeof(unsigned long long) >= sizeof(uintptr_t), "address width");
  const uintptr_t address = static_cast<uintptr_t>(wcstoull(text, nullptr, 0));
  OvSDK_InitMainInterface(reinterpret_cast<OvSDK_Interface_Main*>(address));
  return 1;
}

}  // extern "C"
