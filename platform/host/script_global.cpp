// A script-engine extension that gives scripts the global function
// ovsdkMainInterface(): the stand-in host's main record address as text,
// which is how a module reached through the engine finds the host.
#include "jse.h"
#include "ovsdk_host.h"

namespace {

_seAPIVar* mainInterface(const jseContext_* ctx, unsigned int, _seAPIVar**) {
  const char* narrow = OvHost_MainInterfaceText();
  wchar_t text[32];
  size_t i = 0;
  for (; narrow[i] != '\0' && i + 1 < sizeof text / sizeof text[0]; ++i) text[i] = narrow[i];
  text[i] = L'\0';
  _seAPIVar* result = jseCreateVariable(ctx, jseTypeString);
  if (result != nullptr) jsePutString(ctx, result, text);
  return result;
}

const LibraryFunctionEntry kGlobals[] = {
    {L"ovsdkMainInterface", mainInterface, 0, 0, 0x0700, 0x0063, 0},
    {nullptr, nullptr, 0, 0, 0, 0, 0},
};

}  // namespace

extern "C" OVHOST_API int jseLoadExtension(jseContext_* ctx) {
  if (ctx == nullptr || ctx->funcs == nullptr) return 0;
  return jseAddLibrary(ctx, nullptr, kGlobals, nullptr, nullptr, nullptr);
}
