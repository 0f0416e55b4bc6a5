// The script engine's extension interface, as our engine stand-in offers it.
//
// An extension sees the engine only through a context (jseContext_) whose
// first word points at the engine's function table. Every jse operation below
// is a thin inline call through that table, so the engine (or a test) can swap
// a single entry to count calls or inject a fault.
//
// Handles (_seAPIVar) and argument stacks (seCallStack) are opaque. Ownership:
//  - jseCreateVariable and jseCreateSiblingVariable hand out a variable that the
//    caller owns until it hands it on: jsePush(..., 1) gives it to the stack
//    (destroyed with the stack), returning it from a table function gives it to
//    the engine. A sibling outlives the native call that made it; a created
//    variable not handed on is released when the native call returns.
//  - Every other handle (this, members, the global object, a call's result) is
//    a temporary owned by the engine and released when the native call that
//    obtained it returns. Member handles are references to the member: asking
//    twice for one member of one handle gives the same handle, and storing into
//    it stores into the object.
//  - A call's result is valid until the next call through the same function
//    handle.
//  - Texts that the engine returns (jseGetStringDatum, jseGetString, member
//    names) are owned by the engine and stay valid until the handle changes or
//    is released.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <wchar.h>

#ifdef __cplusplus
extern "C" {
#endif

struct jseContext_;
struct _seAPIVar;
struct seCallStack;

// Variable types of jseCreateVariable and the type arguments of member lookups.
enum {
  jseTypeUndefined = 0,
  jseTypeNull = 1,
  jseTypeBoolean = 2,
  jseTypeObject = 3,
  jseTypeString = 4,
  jseTypeNumber = 5
};

// Flags of jseMemberInternal: 0x28 looks a member up without ever creating it.
enum { jseDontCreateMember = 0x28 };

// Flags of jseCallFunctionEx.
enum { jseCallMethod = 0, jseCallConstructor = 3 };

// The words an engine's function table starts with; jseLoadExtension accepts
// a table whose size word is exactly kJseTableSize and whose version word is at
// least kJseVersion.
enum { kJseTableSize = 416, kJseVersion = 440 };

// The text an extension raises when the engine is older than it needs.
#define JSE_OUTDATED_HOST_TEXT L"The script engine is too old for this extension."

typedef _seAPIVar* (*jseLibraryFunction)(const jseContext_* ctx, unsigned int argc,
                                         _seAPIVar** argv);

// One row of a library table; a row of all zeros ends the table. The engine
// calls a row's function only with at least minArgs arguments.
typedef struct LibraryFunctionEntry {
  const wchar_t* name;
  jseLibraryFunction function;
  int8_t minArgs;
  int8_t maxArgs;  // -1: no limit
  uint16_t attrA;  // engine-defined attribute words, passed through unchanged
  uint16_t attrB;
  uint16_t zero;
} LibraryFunctionEntry;

// Object callbacks: seven slots, only the delete callback (slot 4) is used by
// this engine. It is called with a null name when the object itself is
// destroyed (collected, or the environment torn down); its obj argument then
// supports jseGetObjectData and jseSetObjectData only.
typedef int (*jseDeleteCallback)(const jseContext_* ctx, _seAPIVar* obj, void* name);
typedef struct jseObjectCallbacks {
  void* get;
  void* put;
  void* canPut;
  void* hasProperty;
  jseDeleteCallback deleteFunc;
  void* defaultValue;
  void* operatorFunc;
} jseObjectCallbacks;

typedef struct jseFuncTable_ {
  uint32_t tableSize;  // kJseTableSize
  uint32_t version;    // kJseVersion or later
  int (*AddLibrary)(const jseContext_* ctx, const wchar_t* objectName,
                    const LibraryFunctionEntry* table, void* libData, void* init,
                    void* term);
  _seAPIVar* (*CreateVariable)(const jseContext_* ctx, int type);
  void (*PutString)(const jseContext_* ctx, _seAPIVar* var, const wchar_t* text);
  void (*PutNumber)(const jseContext_* ctx, _seAPIVar* var, double value);
  void (*PutLong)(const jseContext_* ctx, _seAPIVar* var, long value);
  void (*ReturnNumber)(const jseContext_* ctx, double value);
  _seAPIVar* (*GetCurrentThisVariable)(const jseContext_* ctx);
  void* (*GetObjectData)(const jseContext_* ctx, _seAPIVar* obj);
  void (*SetObjectData)(const jseContext_* ctx, _seAPIVar* obj, void* data);
  void (*SetObjectCallbacks)(const jseContext_* ctx, _seAPIVar* obj,
                             const jseObjectCallbacks* callbacks);
  const wchar_t* (*GetStringDatum)(const jseContext_* ctx, _seAPIVar* var,
                                   const wchar_t* member, long* length);
  int (*GetBooleanDatum)(const jseContext_* ctx, _seAPIVar* var, const wchar_t* member);
  double (*GetNumberDatum)(const jseContext_* ctx, _seAPIVar* var, const wchar_t* member);
  _seAPIVar* (*MemberInternal)(const jseContext_* ctx, _seAPIVar* obj, const wchar_t* name,
                               int type, int flags);
  _seAPIVar* (*IndexMemberEx)(const jseContext_* ctx, _seAPIVar* array, long index, int type,
                              int flags);
  _seAPIVar* (*GetNextMemberEx)(const jseContext_* ctx, _seAPIVar* obj, _seAPIVar* previous,
                                const wchar_t** name, int flags);
  _seAPIVar* (*GlobalObjectEx)(const jseContext_* ctx, int flags);
  seCallStack* (*CreateStack)(const jseContext_* ctx);
  void (*Push)(const jseContext_* ctx, seCallStack* stack, _seAPIVar* var, int deleteWhenDone);
  void (*DestroyStack)(const jseContext_* ctx, seCallStack* stack);
  int (*CallFunctionEx)(const jseContext_* ctx, _seAPIVar* function, seCallStack* stack,
                        _seAPIVar** result, _seAPIVar* thisVar, int flags);
  _seAPIVar* (*CreateSiblingVariable)(const jseContext_* ctx, _seAPIVar* var, long flags);
  _seAPIVar* (*GetFunction)(const jseContext_* ctx, _seAPIVar* obj, const wchar_t* name,
                            int flags);
  const wchar_t* (*GetString)(const jseContext_* ctx, _seAPIVar* var, long* length);
  void (*LibErrorPrintf)(const jseContext_* ctx, const wchar_t* format, ...);
} jseFuncTable_;

typedef struct jseContext_ {
  jseFuncTable_* funcs;
} jseContext_;

#ifdef __cplusplus
}  // extern "C"

static_assert(offsetof(LibraryFunctionEntry, name) == 0, "row layout");
static_assert(offsetof(LibraryFunctionEntry, function) == sizeof(void*), "row layout");
static_assert(offsetof(LibraryFunctionEntry, minArgs) == 2 * sizeof(void*), "row layout");
static_assert(offsetof(LibraryFunctionEntry, maxArgs) == 2 * sizeof(void*) + 1, "row layout");
static_assert(offsetof(LibraryFunctionEntry, attrA) == 2 * sizeof(void*) + 2, "row layout");
static_assert(offsetof(LibraryFunctionEntry, attrB) == 2 * sizeof(void*) + 4, "row layout");
static_assert(offsetof(LibraryFunctionEntry, zero) == 2 * sizeof(void*) + 6, "row layout");
static_assert(offsetof(jseObjectCallbacks, deleteFunc) == 4 * sizeof(void*), "delete slot");
static_assert(sizeof(jseObjectCallbacks) == 7 * sizeof(void*), "seven slots");
static_assert(offsetof(jseFuncTable_, tableSize) == 0 && offsetof(jseFuncTable_, version) == 4,
              "stamp words");
#endif

// The operations, each a call through the context's table.
#define jseAddLibrary(ctx, ...) ((ctx)->funcs->AddLibrary((ctx), __VA_ARGS__))
#define jseCreateVariable(ctx, ...) ((ctx)->funcs->CreateVariable((ctx), __VA_ARGS__))
#define jsePutString(ctx, ...) ((ctx)->funcs->PutString((ctx), __VA_ARGS__))
#define jsePutNumber(ctx, ...) ((ctx)->funcs->PutNumber((ctx), __VA_ARGS__))
#define jsePutLong(ctx, ...) ((ctx)->funcs->PutLong((ctx), __VA_ARGS__))
#define jseReturnNumber(ctx, ...) ((ctx)->funcs->ReturnNumber((ctx), __VA_ARGS__))
#define jseGetCurrentThisVariable(ctx) ((ctx)->funcs->GetCurrentThisVariable((ctx)))
#define jseGetObjectData(ctx, ...) ((ctx)->funcs->GetObjectData((ctx), __VA_ARGS__))
#define jseSetObjectData(ctx, ...) ((ctx)->funcs->SetObjectData((ctx), __VA_ARGS__))
#define jseSetObjectCallbacks(ctx, ...) ((ctx)->funcs->SetObjectCallbacks((ctx), __VA_ARGS__))
#define jseGetStringDatum(ctx, ...) ((ctx)->funcs->GetStringDatum((ctx), __VA_ARGS__))
#define jseGetBooleanDatum(ctx, ...) ((ctx)->funcs->GetBooleanDatum((ctx), __VA_ARGS__))
#define jseGetNumberDatum(ctx, ...) ((ctx)->funcs->GetNumberDatum((ctx), __VA_ARGS__))
#define jseMemberInternal(ctx, ...) ((ctx)->funcs->MemberInternal((ctx), __VA_ARGS__))
#define jseIndexMemberEx(ctx, ...) ((ctx)->funcs->IndexMemberEx((ctx), __VA_ARGS__))
#define jseGetNextMemberEx(ctx, ...) ((ctx)->funcs->GetNextMemberEx((ctx), __VA_ARGS__))
#define jseGlobalObjectEx(ctx, ...) ((ctx)->funcs->GlobalObjectEx((ctx), __VA_ARGS__))
#define jseCreateStack(ctx) ((ctx)->funcs->CreateStack((ctx)))
#define jsePush(ctx, ...) ((ctx)->funcs->Push((ctx), __VA_ARGS__))
#define jseDestroyStack(ctx, ...) ((ctx)->funcs->DestroyStack((ctx), __VA_ARGS__))
#define jseCallFunctionEx(ctx, ...) ((ctx)->funcs->CallFunctionEx((ctx), __VA_ARGS__))
#define jseCreateSiblingVariable(ctx, ...) ((ctx)->funcs->CreateSiblingVariable((ctx), __VA_ARGS__))
#define jseGetFunction(ctx, ...) ((ctx)->funcs->GetFunction((ctx), __VA_ARGS__))
#define jseGetString(ctx, ...) ((ctx)->funcs->GetString((ctx), __VA_ARGS__))
#define jseLibErrorPrintf(ctx, ...) ((ctx)->funcs->LibErrorPrintf((ctx), __VA_ARGS__))
