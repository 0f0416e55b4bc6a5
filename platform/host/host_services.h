// The members for which the stand-in host does real work, and the hooks the
// generated records use to reach that work.
#pragma once

#include <stdarg.h>

#include "ovsdk.h"
#include "ovsdk_host.h"

namespace ovhost {
namespace detail {

enum MemberId {
#define OVSDK_MEMBER(Key, slot, minVersion, Name, Kind, Result, arity, Types) m_##Name,
#include "host_members.def"
  kMemberCount
};

// A member with real work names the function that does it.
template <MemberId M>
struct Service {
  static constexpr bool kOn = false;
};
#define OVHOST_SERVICE(Name, function)           \
  template <>                                    \
  struct Service<m_##Name> {                     \
    static constexpr bool kOn = true;            \
    static constexpr auto call = &function;      \
  }

void* HeapMalloc(uint32_t size);
void* HeapCalloc(uint32_t count, uint32_t size);
int32_t HeapRealloc(void** block, uint32_t size);
void HeapFree(void* block);
void HeapFreeZ(void** block);
wchar_t* HeapStrdup(const wchar_t* text);
void LogCapture(int32_t level, const wchar_t* format, va_list args);
const wchar_t* PropsGetValue(void* node, const wchar_t* key);
void PropsSetValue(void* node, const wchar_t* key, const wchar_t* value);
void PropsDeleteValue(void* node, const wchar_t* key);
int32_t FileOpen(OvSDK_FileHandle* file, const wchar_t* path, const wchar_t* mode);
int32_t FileClose(OvSDK_FileHandle file);
int32_t FileRead(void* buffer, int32_t size, int32_t count, OvSDK_FileHandle file);
int32_t FileWrite(const void* buffer, int32_t size, int32_t count, OvSDK_FileHandle file);
int32_t FileSeek(OvSDK_FileHandle file, int32_t offset, int32_t origin);
int32_t FileTell(OvSDK_FileHandle file);
int32_t FileSize(OvSDK_FileHandle file);

OVHOST_SERVICE(OvSDK_Malloc, HeapMalloc);
OVHOST_SERVICE(OvSDK_Calloc, HeapCalloc);
OVHOST_SERVICE(OvSDK_Realloc, HeapRealloc);
OVHOST_SERVICE(OvSDK_Free, HeapFree);
OVHOST_SERVICE(OvSDK_FreeZ, HeapFreeZ);
OVHOST_SERVICE(OvSDK_Strdup, HeapStrdup);
OVHOST_SERVICE(OvSDK_Log, LogCapture);
OVHOST_SERVICE(OvSDK_PropsGetValue, PropsGetValue);
OVHOST_SERVICE(OvSDK_PropsSetValue, PropsSetValue);
OVHOST_SERVICE(OvSDK_PropsDeleteValue, PropsDeleteValue);
OVHOST_SERVICE(OvSDK_FOpen, FileOpen);
OVHOST_SERVICE(OvSDK_FOpenNative, FileOpen);
OVHOST_SERVICE(OvSDK_FClose, FileClose);
OVHOST_SERVICE(OvSDK_FRead, FileRead);
OVHOST_SERVICE(OvSDK_FWrite, FileWrite);
OVHOST_SERVICE(OvSDK_FSeek, FileSeek);
OVHOST_SERVICE(OvSDK_FTell, FileTell);
OVHOST_SERVICE(OvSDK_FSize, FileSize);

// Frees what the services still hold and clears their state and knobs (the
// read hook too).
void ResetServices();

}  // namespace detail

// Tests: hook(n, context) runs before the n-th read of any file (from 1),
// so a test can change a file between two reads of a scan; null removes it.
using ReadHook = void (*)(long read, void* context);
OVHOST_API void SetReadHook(ReadHook hook, void* context);
}  // namespace ovhost
