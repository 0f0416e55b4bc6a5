// A test extension whose global functions drive OvSDK_InitFromScriptEase and
// the forwarders from a script, so the script road to the host runs against
// the real engine stand-in.
#include <stdio.h>

#include "interface_registry.h"
#include "jse.h"
#include "ovsdk.h"
#include "ovsdk_host.h"

namespace {

_seAPIVar* number(const jseContext_* ctx, double value) {
  _seAPIVar* v = jseCreateVariable(ctx, jseTypeNumber);
  jsePutNumber(ctx, v, value);
  return v;
}

// hInit(): OvSDK_InitFromScriptEase's answer.
_seAPIVar* init(const jseContext_* ctx, unsigned int, _seAPIVar**) {
  return number(ctx, OvSDK_InitFromScriptEase(ctx));
}

// hMainAddress(): the installed main record's address as decimal text, "0"
// for none.
_seAPIVar* mainAddress(const jseContext_* ctx, unsigned int, _seAPIVar**) {
  wchar_t text[32];
  swprintf(text, 32, L"%llu",
           static_cast<unsigned long long>(
               reinterpret_cast<uintptr_t>(ovsdk::detail::itf_Main.load())));
  _seAPIVar* v = jseCreateVariable(ctx, jseTypeString);
  jsePutString(ctx, v, text);
  return v;
}

// hHeapRoundTrip(): 1 when a block from OvSDK_Malloc is one of the host's.
_seAPIVar* heapRoundTrip(const jseContext_* ctx, unsigned int, _seAPIVar**) {
  void* block = OvSDK_Malloc(8);
  const bool live = block != nullptr && ovhost::IsLiveBlock(block);
  OvSDK_Free(block);
  return number(ctx, live && ovhost::LiveBlocks() == 0 ? 1 : 0);
}

// hUninstall(): drops the main record.
_seAPIVar* uninstall(const jseContext_* ctx, unsigned int, _seAPIVar**) {
  OvSDK_InitMainInterface(nullptr);
  return number(ctx, 0);
}

const LibraryFunctionEntry kTable[] = {
    {L"hInit", init, 0, 0, 0x0700, 0x0063, 0},
    {L"hMainAddress", mainAddress, 0, 0, 0x0700, 0x0063, 0},
    {L"hHeapRoundTrip", heapRoundTrip, 0, 0, 0x0700, 0x0063, 0},
    {L"hUninstall", uninstall, 0, 0, 0x0700, 0x0063, 0},
    {nullptr, nullptr, 0, 0, 0, 0, 0},
};

}  // namespace

extern "C" OVHOST_API int jseLoadExtension(jseContext_* ctx) {
  return jseAddLibrary(ctx, nullptr, kTable, nullptr, nullptr, nullptr);
}
