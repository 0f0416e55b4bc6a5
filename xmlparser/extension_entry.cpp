// The library's entry points: the script engine's extension entry and the
// module hooks that the host's device entry calls.
#include "xmlparser.h"

extern "C" {

int jseLoadExtension(jseContext_* ctx) {
  if (ctx == nullptr || ctx->funcs == nullptr) return 0;
  const jseFuncTable_* table = ctx->funcs;
  if (table->tableSize != kJseTableSize || table->version < kJseVersion) {
    jseLibErrorPrintf(ctx, L"%ls", JSE_OUTDATED_HOST_TEXT);
    return 0;
  }
  return ExtensionLoadFunc(ctx);
}

int ExtensionLoadFunc(const jseContext_* ctx) {
  return jseAddLibrary(ctx, nullptr, XmlParserFuncTable, nullptr, nullptr, nullptr);
}

int LoadLibrary_XmlParser(const jseContext_* ctx) { return ExtensionLoadFunc(ctx); }

int32_t OvSDK_ExtensionLoad() { return 0; }
int32_t OvSDK_ExtensionGetInfo(void*) { return 0; }
int32_t OvSDK_ExtensionUnload() { return 0; }

}  // extern "C"
