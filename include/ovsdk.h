// The host SDK client: the device entry, the interface registry and the
// exported forwarders into the host's 22 named interfaces.
//
// A host loads the module through OvSDKDeviceEntrypoint and hands it its main
// interface record. Every host service is then an ordinary call of the
// forwarder of the same name: it finds the key's record (asking the host once
// it has a main record, then remembering the answer for the life of the
// process), checks the record's version against the member's slot on every
// call and calls the host's function with the arguments unchanged.
//
// When there is no main record, the host has no record for the key, or the
// record is too old for the member, a forwarder answers by its result kind:
// 29 (OvSDK_ErrInterfaceNotAvailable) for a 32-bit result, null for a
// pointer, nothing for void, 29.0 for a double, the 64-bit 29 for an int64_t
// and a colour of eight 0xFF bytes for an OvSDK_Color. A true result of 29
// and a missing interface look alike.
//
// Records and everything the host hands out belong to the host.
#pragma once

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <wchar.h>

#include "cu_errors.h"
#include "cu_export.h"
#include "jse.h"

extern "C" {

// ---------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------

// Any host function as it sits in a record slot; each forwarder calls its
// slot through the member's own type.
typedef void (*OvSDK_Function)(void);

// A host interface record: a signed 16-bit version at byte 0, bytes 2 to 7
// the host's, then one function pointer per slot from byte 8, in the fixed
// slot order of its key. Native pointer width: slot k is at byte
// 8 + k * sizeof(void*).
typedef struct OvSDK_Interface {
  int16_t version;
  uint8_t hostReserved[6];
  OvSDK_Function functions[1];  // as many as the key has slots
} OvSDK_Interface;

// The host's main record: same layout, slot 0 answers the record for a key
// (its wide text: L"Piff", L"Util", ...) or null when the host has none.
typedef struct OvSDK_Interface_Main {
  int16_t version;
  uint8_t hostReserved[6];
  OvSDK_Interface* (*GetInterface)(const wchar_t* key);
} OvSDK_Interface_Main;

// A file the host opened (OvSDK_FOpen, OvSDK_FOpenNative); closed with
// OvSDK_FClose by whoever opened it.
typedef void* OvSDK_FileHandle;

// A colour, 8 bytes passed and returned whole by value; the client never
// looks inside.
typedef struct OvSDK_Color {
  uint8_t bytes[8];
} OvSDK_Color;

// Callbacks with which the host copies and frees metadata attached to a pipe
// object (OvSDK_PipeObjAttachMeta).
typedef void* (*OvSDK_MetaCopyFn)(const void* data);
typedef void (*OvSDK_MetaFreeFn)(void* data);

// ---------------------------------------------------------------------------
// Device entry and interface registry
// ---------------------------------------------------------------------------

// Selectors of the device entry; 2, 3 and 4 are handled alike.
enum {
  OvSDK_DeviceUnload = 0,
  OvSDK_DeviceLoad = 1,
  OvSDK_DeviceGetInfo = 2
};

// The entry the host calls on the module. 1: installs arg as the main record
// (before the hook runs, so the hook can already use the forwarders), then
// answers OvSDK_ExtensionLoad(). 2, 3, 4: OvSDK_ExtensionGetInfo(arg). 0:
// OvSDK_ExtensionUnload() (the main record and the cached records stay). Any
// other selector: 0, nothing called.
CU_EXPORT long OvSDKDeviceEntrypoint(int32_t selector, void* arg);

// Module hooks, defined by the module linked with the client; each answer is
// returned by the device entry unchanged.
CU_EXPORT int32_t OvSDK_ExtensionLoad();
CU_EXPORT int32_t OvSDK_ExtensionGetInfo(void* arg);
CU_EXPORT int32_t OvSDK_ExtensionUnload();

// Installs main as the main record, null included. Records the forwarders
// have already found under an earlier main record stay in use.
CU_EXPORT void OvSDK_InitMainInterface(OvSDK_Interface_Main* main);
// The host's record for key, asked anew on every call; null without a main
// record (nothing is asked then) or when the host has none.
CU_EXPORT OvSDK_Interface* OvSDK_GetInterface(const wchar_t* key);
// For a module reached through the host's script engine: calls the global
// script function "ovsdkMainInterface", reads its result as text, converts it
// like strtoull with base 0 at pointer width ("0x1F40" 8000, "017" 15, "12abc"
// 12, no digits 0) and installs that address as the main record, answering 1.
// Text without digits installs null and still answers 1. 0, with the main
// record unchanged, when the function is missing, the call fails or gives no
// text. The address is the host's business: nothing is checked, and nothing
// in this library calls this function.
CU_EXPORT int OvSDK_InitFromScriptEase(const jseContext_* ctx);

// ---------------------------------------------------------------------------
// Forwarders, by key, in slot order
// ---------------------------------------------------------------------------
//
// Parameter and result types are the host's functions' own. A slot needs a
// record of version 2 unless its key says from which slot version 3 is needed.
// The members the library itself relies on:
//   OvSDK_FOpenNative: 0 and *file set, or an error code; mode L"rb" or L"wb".
//   OvSDK_FRead, OvSDK_FWrite: items transferred (0 at the end of the file).
//   OvSDK_FSeek: negative on failure. OvSDK_FTell: the position.
//   OvSDK_Malloc, OvSDK_Strdup: a block, or null; release with OvSDK_Free.
//   OvSDK_Log: a level bit, a wide format and its arguments.
//   OvSDK_PropsGetValue: wide text owned by the host, or null.
//   OvSDK_PipeObjAttachMeta: an error code.

// "Piff": 32 slots, version 3 from slot 28.
CU_EXPORT int32_t OvSDK_FOpen(OvSDK_FileHandle* file, const wchar_t* path, const wchar_t* mode);
CU_EXPORT int32_t OvSDK_FClose(OvSDK_FileHandle file);
CU_EXPORT int32_t OvSDK_FRead(void* buffer, int32_t size, int32_t count, OvSDK_FileHandle file);
CU_EXPORT int32_t OvSDK_FWrite(const void* buffer, int32_t size, int32_t count, OvSDK_FileHandle file);
CU_EXPORT int32_t OvSDK_FSeek(OvSDK_FileHandle file, int32_t offset, int32_t origin);
CU_EXPORT int32_t OvSDK_FTell(OvSDK_FileHandle file);
CU_EXPORT int32_t OvSDK_FSize(OvSDK_FileHandle);
CU_EXPORT int32_t OvSDK_FExists(const wchar_t*);
CU_EXPORT int32_t OvSDK_FDelete(const wchar_t*);
CU_EXPORT int32_t OvSDK_FModDate(const wchar_t*, int32_t*);
CU_EXPORT int32_t OvSDK_FAccDate(const wchar_t*, int32_t*);
CU_EXPORT int32_t OvSDK_FGetSize(const wchar_t*, int32_t*);
CU_EXPORT int32_t OvSDK_FGetc(OvSDK_FileHandle);
CU_EXPORT int32_t OvSDK_FReadLE(OvSDK_FileHandle, void*, int32_t);
CU_EXPORT int32_t OvSDK_FReadLEStruct(OvSDK_FileHandle, void*, const void*);
CU_EXPORT int32_t OvSDK_FReadHE(OvSDK_FileHandle, void*, int32_t);
CU_EXPORT int32_t OvSDK_FReadHEStruct(OvSDK_FileHandle, void*, const void*);
CU_EXPORT int32_t OvSDK_FPutc(int32_t, OvSDK_FileHandle);
CU_EXPORT int32_t OvSDK_FWriteLE(OvSDK_FileHandle, const void*, int32_t);
CU_EXPORT int32_t OvSDK_FWriteHE(OvSDK_FileHandle, const void*, int32_t);
CU_EXPORT int32_t OvSDK_FWriteHEStruct(OvSDK_FileHandle, const void*, const void*);
CU_EXPORT int32_t OvSDK_FCreateMissingDirectories(const wchar_t*);
CU_EXPORT int32_t OvSDK_FCreatePath(const wchar_t*);
CU_EXPORT int32_t OvSDK_FList(const wchar_t*, const wchar_t*, void**);
CU_EXPORT int32_t OvSDK_FAddDependency(const wchar_t*, const wchar_t*);
CU_EXPORT void OvSDK_FSetFSData(OvSDK_FileHandle, void*);
CU_EXPORT void* OvSDK_FGetFSData(OvSDK_FileHandle);
CU_EXPORT wchar_t* OvSDK_FMakeNativePath(const wchar_t*);
CU_EXPORT int32_t OvSDK_FOpenNative(OvSDK_FileHandle* file, const wchar_t* path, const wchar_t* mode);
CU_EXPORT int32_t OvSDK_FForceToDisk(OvSDK_FileHandle);
CU_EXPORT int32_t OvSDK_FReleaseFromDisk(OvSDK_FileHandle);
CU_EXPORT int32_t OvSDK_FRemoveDirectory(const wchar_t*);

// "ImagePal": 9 slots, version 2 throughout.
CU_EXPORT int32_t OvSDK_ImagePalGetInfo(void*, void*);
CU_EXPORT int32_t OvSDK_ImagePalCreateLookup(void*, void*, int32_t);
CU_EXPORT int32_t OvSDK_ImagePalNew(void**, int32_t);
CU_EXPORT int32_t OvSDK_ImagePalNewGray(void**, int32_t);
CU_EXPORT void OvSDK_ImagePalFree(void*);
CU_EXPORT int32_t OvSDK_ImagePalDup(void**, void*);
CU_EXPORT int32_t OvSDK_ImagePalGetSize(void*);
CU_EXPORT void* OvSDK_ImagePalGetColors(void*);
CU_EXPORT int32_t OvSDK_ImagePalColorClosest(void*, int32_t, int32_t, int32_t);

// "FXF": 13 slots, version 3 from slot 12.
CU_EXPORT void OvSDK_FXFFinish(void*);
CU_EXPORT int32_t OvSDK_FXFGetInfo(void*, void*);
CU_EXPORT int32_t OvSDK_FXFSetInfo(void*, const void*);
CU_EXPORT int32_t OvSDK_FXFReadInit(void**, OvSDK_FileHandle, const wchar_t*, void*, int32_t, void*);
CU_EXPORT int32_t OvSDK_FXFWriteInit(void**, OvSDK_FileHandle, const wchar_t*, const void*, int32_t);
CU_EXPORT int32_t OvSDK_FXFStoreRow(void*, const void*, int32_t);
CU_EXPORT int32_t OvSDK_FXFCalcBestDepth(void*, int32_t);
CU_EXPORT void* OvSDK_FXFGetFileBuffer(void*, int32_t*);
CU_EXPORT int32_t OvSDK_FXFGetY(void*);
CU_EXPORT int32_t OvSDK_FXFRetrieveRow(void*, void*, int32_t);
CU_EXPORT void* OvSDK_FXFExtractRaster(void*, int32_t);
CU_EXPORT void OvSDK_FXFFree(void*);
CU_EXPORT int32_t OvSDK_FXFFormatStringToRType(const wchar_t*);

// "Util": 19 slots, version 3 from slot 10.
CU_EXPORT void* OvSDK_Malloc(uint32_t size);
CU_EXPORT void* OvSDK_Calloc(uint32_t count, uint32_t size);
CU_EXPORT int32_t OvSDK_Realloc(void** block, uint32_t size);
CU_EXPORT void OvSDK_Free(void* block);
CU_EXPORT void OvSDK_FreeZ(void** block);
CU_EXPORT void OvSDK_Log(int32_t level, const wchar_t* format, va_list args);
CU_EXPORT const wchar_t* OvSDK_DictGet(void*, const wchar_t*);
CU_EXPORT wchar_t* OvSDK_Strdup(const wchar_t* text);
CU_EXPORT int32_t OvSDK_StringListGetCount(void*);
CU_EXPORT const wchar_t* OvSDK_StringListGetString(void*, int32_t);
CU_EXPORT void* OvSDK_DictNew(int32_t);
CU_EXPORT void OvSDK_DictFree(void*);
CU_EXPORT void OvSDK_DictSet(void*, const wchar_t*, const wchar_t*);
CU_EXPORT void OvSDK_DictSetS32(void*, const wchar_t*, int32_t);
CU_EXPORT void OvSDK_DictSetDouble(void*, const wchar_t*, double);
CU_EXPORT void* OvSDK_DictCopy(void*);
CU_EXPORT void* OvSDK_S32ListNew(int32_t);
CU_EXPORT void* OvSDK_S32ListCopy(void*);
CU_EXPORT void OvSDK_S32ListFree(void*);

// "Log": 5 slots, version 3 throughout.
CU_EXPORT void* OvSDK_LogBufferAdd(int32_t);
CU_EXPORT const wchar_t* OvSDK_LogBufferGetString(void*);
CU_EXPORT void OvSDK_LogBufferClear(void*);
CU_EXPORT void OvSDK_LogBufferCapture(void*, int32_t);
CU_EXPORT void OvSDK_LogBufferPassThru(void*, int32_t);

// "Properties": 12 slots, version 3 from slot 10.
CU_EXPORT const wchar_t* OvSDK_PropsGetValue(void* node, const wchar_t* key);
CU_EXPORT const wchar_t* OvSDK_PropsGetHelp(void*, const wchar_t*);
CU_EXPORT const wchar_t* OvSDK_PropsGetType(void*, const wchar_t*);
CU_EXPORT int32_t OvSDK_PropsGetAsInt(void*, const wchar_t*, int32_t);
CU_EXPORT double OvSDK_PropsGetAsDouble(void*, const wchar_t*, double);
CU_EXPORT int32_t OvSDK_PropsGetAsBool(void*, const wchar_t*, int32_t);
CU_EXPORT void* OvSDK_PropsGetNode(void*, const wchar_t*);
CU_EXPORT int32_t OvSDK_PropsIterInit(void*, void**);
CU_EXPORT const wchar_t* OvSDK_PropsIterNextKey(void*);
CU_EXPORT void OvSDK_PropsIterEnd(void*);
CU_EXPORT void OvSDK_PropsSetValue(void*, const wchar_t*, const wchar_t*);
CU_EXPORT void OvSDK_PropsDeleteValue(void*, const wchar_t*);

// "PipeCmd": 35 slots, version 3 from slot 28.
CU_EXPORT int32_t OvSDK_PipeParamParse(void*, const wchar_t*);
CU_EXPORT int32_t OvSDK_PipeParamAddInfo(void*, const wchar_t*, const wchar_t*, const wchar_t*);
CU_EXPORT int32_t OvSDK_PipeParamGetB8(void*, const wchar_t*);
CU_EXPORT int32_t OvSDK_PipeParamGetEnum(void*, const wchar_t*, const wchar_t*);
CU_EXPORT double OvSDK_PipeParamGetDouble(void*, const wchar_t*);
CU_EXPORT double OvSDK_PipeParamGetFixDouble(void*, const wchar_t*, double);
CU_EXPORT double OvSDK_PipeParamGetCheckDouble(void*, const wchar_t*, int32_t*);
CU_EXPORT int32_t OvSDK_PipeParamGetS32(void*, const wchar_t*);
CU_EXPORT int32_t OvSDK_PipeParamGetFixS32(void*, const wchar_t*, int32_t);
CU_EXPORT int32_t OvSDK_PipeParamGetCheckS32(void*, const wchar_t*, int32_t*);
CU_EXPORT const wchar_t* OvSDK_PipeParamGetString(void*, const wchar_t*);
CU_EXPORT int32_t OvSDK_PipeParamIsPresent(void*, const wchar_t*);
CU_EXPORT int32_t OvSDK_PipeParamIsPercent(void*, const wchar_t*);
CU_EXPORT int32_t OvSDK_PipeParamNew(void**);
CU_EXPORT int32_t OvSDK_PipeParamFree(void*);
CU_EXPORT int32_t OvSDK_PipeParamCopy(void**, void*);
CU_EXPORT int32_t OvSDK_PipeParamSet(void*, const wchar_t*, const wchar_t*);
CU_EXPORT int32_t OvSDK_PipeParamSetB8(void*, const wchar_t*, int32_t);
CU_EXPORT int32_t OvSDK_PipeParamSetDouble(void*, const wchar_t*, double);
CU_EXPORT int32_t OvSDK_PipeParamSetS32(void*, const wchar_t*, int32_t);
CU_EXPORT int32_t OvSDK_PipeParamSetString(void*, const wchar_t*, const wchar_t*);
CU_EXPORT int32_t OvSDK_PipeParamRemove(void*, const wchar_t*);
CU_EXPORT int32_t OvSDK_PipeParamSave(void*, OvSDK_FileHandle);
CU_EXPORT const wchar_t* OvSDK_PipeParamGetName(void*, int32_t);
CU_EXPORT void OvSDK_PipeParamSetName(void*, int32_t, const wchar_t*);
CU_EXPORT wchar_t* OvSDK_PipeParamDupAsString(void*, const wchar_t*);
CU_EXPORT int32_t OvSDK_PipeParamAddPipeIterInfo(void*, const wchar_t*);
CU_EXPORT int32_t OvSDK_PipeParamAddRasterCompositeInfo(void*, const wchar_t*);
CU_EXPORT int64_t OvSDK_PipeParamGetS64(void*, const wchar_t*);
CU_EXPORT int64_t OvSDK_PipeParamGetFixS64(void*, const wchar_t*, int64_t);
CU_EXPORT OvSDK_Color OvSDK_PipeParamGetColor(void*, const wchar_t*);
CU_EXPORT int32_t OvSDK_PipeParamGetRasterType(void*, const wchar_t*);
CU_EXPORT void* OvSDK_PipeParamGetList(void*, const wchar_t*);
CU_EXPORT int32_t OvSDK_PipeParamSetS64(void*, const wchar_t*, int64_t);
CU_EXPORT int32_t OvSDK_PipeParamSetColor(void*, const wchar_t*, OvSDK_Color);

// "Pipe": 15 slots, version 2 throughout.
CU_EXPORT int32_t OvSDK_AddTransformHandler(const wchar_t*, void*);
CU_EXPORT int32_t OvSDK_RemoveTransformHandler(const wchar_t*);
CU_EXPORT int32_t OvSDK_AddFileFormatHandler(const wchar_t*, void*);
CU_EXPORT int32_t OvSDK_RemoveFileFormatHandler(const wchar_t*);
CU_EXPORT int32_t OvSDK_AddCommandHandler(const wchar_t*, void*);
CU_EXPORT int32_t OvSDK_RemoveCommandHandler(const wchar_t*);
CU_EXPORT int32_t OvSDK_AddErrorList(OvSDK_ErrorListEntry*);
CU_EXPORT int32_t OvSDK_RemoveErrorList(OvSDK_ErrorListEntry*);
CU_EXPORT void* OvSDK_ChildListCompute(void*);
CU_EXPORT int32_t OvSDK_AddInterface(const wchar_t*, OvSDK_Interface*);
CU_EXPORT int32_t OvSDK_RemoveInterface(const wchar_t*);
CU_EXPORT int32_t OvSDK_FileFormatLoad(const wchar_t*, void**, void*);
CU_EXPORT int32_t OvSDK_FileFormatSave(const wchar_t*, void*, void*);
CU_EXPORT int32_t OvSDK_PipeCommandExecute(const wchar_t*, void*, void*);
CU_EXPORT int32_t OvSDK_PipeExecute(const wchar_t*, void*);

// "PipeObj": 18 slots, version 2 throughout.
CU_EXPORT int32_t OvSDK_PipeObjFree(void*);
CU_EXPORT int32_t OvSDK_PipeObjFreeZ(void**);
CU_EXPORT void OvSDK_PipeObjSetFlags(void*, int32_t);
CU_EXPORT int32_t OvSDK_PipeObjGetFlags(void*);
CU_EXPORT int32_t OvSDK_PipeObjRelease(void*);
CU_EXPORT void* OvSDK_PipeObjFindFirst(void*, int32_t);
CU_EXPORT const wchar_t* OvSDK_PipeObjGetName(void*);
CU_EXPORT void OvSDK_PipeObjSetName(void*, const wchar_t*);
CU_EXPORT void* OvSDK_PipeObjGetMeta(void*, const wchar_t*);
CU_EXPORT int32_t OvSDK_PipeObjAttachMeta(void* obj, const wchar_t* key, const void* data, OvSDK_MetaCopyFn copy, OvSDK_MetaFreeFn release);
CU_EXPORT int32_t OvSDK_PipeObjGetWidth(void*);
CU_EXPORT int32_t OvSDK_PipeObjGetHeight(void*);
CU_EXPORT int32_t OvSDK_PipeObjSetWidth(void*, int32_t);
CU_EXPORT int32_t OvSDK_PipeObjSetHeight(void*, int32_t);
CU_EXPORT int32_t OvSDK_PipeObjCopy(void*, void*);
CU_EXPORT int32_t OvSDK_PipeObjGetType(void*);
CU_EXPORT void* OvSDK_PipeObjDuplicate(void*);
CU_EXPORT void OvSDK_PipeObjDestruct(void*);

// "PipeContext": 11 slots, version 3 from slot 9.
CU_EXPORT void* OvSDK_PipeContextNew(void);
CU_EXPORT int32_t OvSDK_PipeContextSetError(void*, int32_t);
CU_EXPORT int32_t OvSDK_PipeContextSetReturnBool(void*, int32_t);
CU_EXPORT int32_t OvSDK_PipeContextSetReturnInt(void*, int32_t);
CU_EXPORT int32_t OvSDK_PipeContextSetReturnDouble(void*, double);
CU_EXPORT int32_t OvSDK_PipeContextSetReturnString(void*, const wchar_t*);
CU_EXPORT int32_t OvSDK_PipeContextSetReturnPipeObj(void*, void*);
CU_EXPORT void* OvSDK_PipeContextCopy(void*);
CU_EXPORT void OvSDK_PipeContextFree(void*);
CU_EXPORT int32_t OvSDK_PipeContextSetReturnDict(void*, void*);
CU_EXPORT int32_t OvSDK_PipeContextSetReturnS32List(void*, void*);

// "Raster": 43 slots, version 3 from slot 37.
CU_EXPORT int32_t OvSDK_RasterNewFromInfo(void**, const void*);
CU_EXPORT int32_t OvSDK_RasterFree(void*);
CU_EXPORT int32_t OvSDK_RasterClone(void**, void*);
CU_EXPORT int32_t OvSDK_RasterCopy(void*, void*);
CU_EXPORT int32_t OvSDK_RasterGetInfo(void*, void*);
CU_EXPORT int32_t OvSDK_RasterGetPixelInfo(void*, void*);
CU_EXPORT int32_t OvSDK_RasterIsGrayscale(void*);
CU_EXPORT void* OvSDK_RasterGetPalette(void*);
CU_EXPORT void OvSDK_RasterSetDpi(void*, double, double);
CU_EXPORT void OvSDK_RasterGetDpi(void*, double*, double*);
CU_EXPORT int32_t OvSDK_RasterSegNew(void**, void*, int32_t, int32_t);
CU_EXPORT int32_t OvSDK_RasterSegFree(void*);
CU_EXPORT int32_t OvSDK_RasterSegGet(void*, int32_t);
CU_EXPORT int32_t OvSDK_RasterSegNextScanline(void*);
CU_EXPORT int32_t OvSDK_RasterSegGetInfo(void*, void*);
CU_EXPORT int32_t OvSDK_RasterNew(void**, int32_t, int32_t, int32_t);
CU_EXPORT void OvSDK_RasterGetSize(void*, int32_t*, int32_t*);
CU_EXPORT void OvSDK_RasterSetBackColorIndex(void*, int32_t);
CU_EXPORT void OvSDK_RasterSetForeColorIndex(void*, int32_t);
CU_EXPORT void OvSDK_RasterSetPalette(void*, void*);
CU_EXPORT int32_t OvSDK_RasterGetDestType(void*);
CU_EXPORT int32_t OvSDK_RasterGetBackColorIndex(void*);
CU_EXPORT int32_t OvSDK_RasterGetType(void*);
CU_EXPORT int32_t OvSDK_RasterGetXSize(void*);
CU_EXPORT int32_t OvSDK_RasterGetYSize(void*);
CU_EXPORT void OvSDK_RasterChooseColor(void*, int32_t, int32_t, int32_t);
CU_EXPORT void OvSDK_RasterGetColor(void*, int32_t, void*);
CU_EXPORT int32_t OvSDK_RasterComposite(void*, void*, int32_t, int32_t, int32_t);
CU_EXPORT int32_t OvSDK_RasterSetAlpha(void*, void*);
CU_EXPORT int32_t OvSDK_RasterSetHandleXY(void*, int32_t, int32_t);
CU_EXPORT int32_t OvSDK_RasterSetOpacity(void*, int32_t);
CU_EXPORT int32_t OvSDK_RasterSetBlend(void*, const wchar_t*);
CU_EXPORT int32_t OvSDK_RasterGetOpacity(void*);
CU_EXPORT const wchar_t* OvSDK_RasterGetBlend(void*);
CU_EXPORT void OvSDK_RasterSetOrigin(void*, int32_t, int32_t);
CU_EXPORT int32_t OvSDK_RasterFill(void*, const void*);
CU_EXPORT int32_t OvSDK_RasterCopyChannel(void*, int32_t, void*, int32_t);
CU_EXPORT int32_t OvSDK_RasterCloneToType(void**, void*, int32_t);
CU_EXPORT int32_t OvSDK_RasterGetColorspace(void*);
CU_EXPORT int32_t OvSDK_RasterGetAlphaChannel(void*);
CU_EXPORT int32_t OvSDK_RasterTypeToBaseType(int32_t);
CU_EXPORT void OvSDK_RasterSetForeColor(void*, OvSDK_Color);
CU_EXPORT void OvSDK_RasterSetBackColor(void*, OvSDK_Color);

// "Media": 6 slots, version 3 from slot 5.
CU_EXPORT int32_t OvSDK_MediaNew(void**);
CU_EXPORT int32_t OvSDK_MediaFree(void*);
CU_EXPORT int32_t OvSDK_MediaAdd(void*, void*);
CU_EXPORT int32_t OvSDK_MediaGetLayerCount(void*);
CU_EXPORT int32_t OvSDK_MediaGetInfo(void*, void*);
CU_EXPORT int32_t OvSDK_MediaGetLayer(void*, int32_t, void**);

// "Packbits": 5 slots, version 2 throughout.
CU_EXPORT int32_t OvSDK_PackbitsMaxPackedSize(int32_t);
CU_EXPORT int32_t OvSDK_PackbitsCompress(const void*, void*, int32_t);
CU_EXPORT int32_t OvSDK_PackbitsCompress16(const void*, void*, int32_t);
CU_EXPORT int32_t OvSDK_PackbitsDecompress(const void*, void*, int32_t);
CU_EXPORT int32_t OvSDK_PackbitsDecompress16(const void*, void*, int32_t);

// "Track": 8 slots, version 2 throughout.
CU_EXPORT int32_t OvSDK_TrackNew(void**);
CU_EXPORT int32_t OvSDK_TrackAddFrame(void*, void*, int32_t);
CU_EXPORT void OvSDK_TrackSetTimeBase(void*, int32_t);
CU_EXPORT int32_t OvSDK_TrackGetFrameDuration(void*, int32_t);
CU_EXPORT int32_t OvSDK_TrackGetTimeBase(void*);
CU_EXPORT void* OvSDK_TrackParent(void*);
CU_EXPORT int32_t OvSDK_TrackGetFrameCount(void*);
CU_EXPORT void* OvSDK_TrackGetFrame(void*, int32_t);

// "PipeIter": 9 slots, version 2 throughout.
CU_EXPORT int32_t OvSDK_PipeIterInit(void**, void*, void*);
CU_EXPORT int32_t OvSDK_PipeIterNext(void*, void**);
CU_EXPORT int32_t OvSDK_PipeIterNextM(void*, void**, int32_t);
CU_EXPORT int32_t OvSDK_PipeIterEnd(void*);
CU_EXPORT int32_t OvSDK_PipeIterReset(void*);
CU_EXPORT int32_t OvSDK_PipeIterSubInit(void**, void*);
CU_EXPORT int32_t OvSDK_PipeIterGetFrameCount(void*);
CU_EXPORT int32_t OvSDK_PipeIterFocus(void*, int32_t);
CU_EXPORT int32_t OvSDK_PipeIterPutResult(void*, void*);

// "FileSys": 10 slots, version 3 from slot 8.
CU_EXPORT void OvSDK_AddFileSystem(const wchar_t*, void*);
CU_EXPORT void* OvSDK_GetFileSystem(const wchar_t*);
CU_EXPORT void* OvSDK_GetFileSystemProps(const wchar_t*);
CU_EXPORT void OvSDK_RemoveFileSystem(const wchar_t*);
CU_EXPORT void OvSDK_PrependPathSpecifierFilter(const wchar_t*, void*);
CU_EXPORT void OvSDK_AppendPathSpecifierFilter(const wchar_t*, void*);
CU_EXPORT void* OvSDK_GetSpecifierPaths(const wchar_t*);
CU_EXPORT wchar_t* OvSDK_MakeSpecifiedPath(const wchar_t*, const wchar_t*);
CU_EXPORT void OvSDK_VirtualFileSystemPathSet(const wchar_t*, const wchar_t*);
CU_EXPORT int32_t OvSDK_VirtualFileSystemPathGet(const wchar_t*, wchar_t*, int32_t);

// "Modules": 3 slots, version 2 throughout.
CU_EXPORT void OvSDK_MessageAddListener(const wchar_t*, void*);
CU_EXPORT void OvSDK_MessageRemoveListener(const wchar_t*, void*);
CU_EXPORT void OvSDK_MessageSend(const wchar_t*, void*);

// "Cache": 5 slots, version 2 throughout.
CU_EXPORT int32_t OvSDK_AddCacheDevice(const wchar_t*, void*);
CU_EXPORT int32_t OvSDK_RemoveCacheDevice(const wchar_t*);
CU_EXPORT wchar_t* OvSDK_GetTagFilePath(const wchar_t*);
CU_EXPORT wchar_t* OvSDK_GetImageFilePath(const wchar_t*);
CU_EXPORT wchar_t* OvSDK_GetUrl(const wchar_t*);

// "Quillon": 5 slots, version 3 throughout.
CU_EXPORT int32_t OvSDK_QuillonSetMediaPtr(const jseContext_*, _seAPIVar*, void*);
CU_EXPORT int32_t OvSDK_QuillonGetMediaPtr(const jseContext_*, _seAPIVar*, void**);
CU_EXPORT int32_t OvSDK_QuillonIsMediaObj(const jseContext_*, _seAPIVar*);
CU_EXPORT int32_t OvSDK_QuillonAddLibrary(const jseContext_*, const LibraryFunctionEntry*);
CU_EXPORT int32_t OvSDK_QuillonCreateMediaObj(const jseContext_*, void*, _seAPIVar**);

// "MetadataLoader": 6 slots, version 3 throughout.
CU_EXPORT int32_t OvSDK_AddMetadataHandler(const wchar_t*, void*);
CU_EXPORT int32_t OvSDK_RemoveMetadataHandler(const wchar_t*);
CU_EXPORT void* OvSDK_FindMetadataHandler(const wchar_t*);
CU_EXPORT int32_t OvSDK_CountMetadataTypes(void);
CU_EXPORT const wchar_t* OvSDK_GetMetadataType(int32_t);
CU_EXPORT int32_t OvSDK_KnownMetadataType(const wchar_t*);

// "XMLMetadataDoc": 18 slots, version 3 throughout.
CU_EXPORT int32_t OvSDK_XMLDocNew(void**);
CU_EXPORT int32_t OvSDK_XMLDocFree(void*);
CU_EXPORT int32_t OvSDK_XMLDocSetXMLString(void*, const wchar_t*);
CU_EXPORT int32_t OvSDK_XMLDocCreateNode(void*, const wchar_t*);
CU_EXPORT int32_t OvSDK_XMLDocCloseNode(void*);
CU_EXPORT int32_t OvSDK_XMLDocAddAttribute(void*, const wchar_t*, const wchar_t*);
CU_EXPORT int32_t OvSDK_XMLDocAppendValue(void*, const wchar_t*);
CU_EXPORT int32_t OvSDK_XMLDocSetCData(void*, const wchar_t*);
CU_EXPORT int32_t OvSDK_XMLDocGetAsString(void*, wchar_t**);
CU_EXPORT int32_t OvSDK_XMLDocParse(void*);
CU_EXPORT int32_t OvSDK_XMLDocCountAtributes(void*);
CU_EXPORT int32_t OvSDK_XMLDocCountNodes(void*, const wchar_t*);
CU_EXPORT int32_t OvSDK_XMLDocOpenNode(void*, const wchar_t*, int32_t);
CU_EXPORT const wchar_t* OvSDK_XMLDocGetAtributeKey(void*, int32_t);
CU_EXPORT const wchar_t* OvSDK_XMLDocGetAtributeValue(void*, int32_t);
CU_EXPORT const wchar_t* OvSDK_XMLDocGetAtributeValueForKey(void*, const wchar_t*);
CU_EXPORT const wchar_t* OvSDK_XMLDocGetNodeName(void*);
CU_EXPORT const wchar_t* OvSDK_XMLDocGetNodeValue(void*);

// "MediaEngine": 2 slots, version 3 throughout.
CU_EXPORT int32_t OvSDK_MediaGenRequestHandler_Register(const wchar_t*, void*);
CU_EXPORT void OvSDK_MediaGenRequestHandler_Unregister(const wchar_t*);

// ---------------------------------------------------------------------------
// Logging through the host
// ---------------------------------------------------------------------------

// Levels of OvSDK_Log, one bit each.
enum {
  OvSDK_LogLevelAlways = 1,
  OvSDK_LogLevelSevere = 2,
  OvSDK_LogLevelError = 4,
  OvSDK_LogLevelStatus = 8,
  OvSDK_LogLevelWarning = 16,
  OvSDK_LogLevelInfo = 32,
  OvSDK_LogLevelDebug = 64
};

// OvSDK_Log(level, format, arguments) with the level the name gives; nothing
// happens when the host has no "Util" record. format is a wide printf format
// that the host formats: it must be the module's own text, never text from
// outside (a file name, a message, a peer's reply): log that as an argument
// of L"%ls".
CU_EXPORT void OvSDK_LogDebug(const wchar_t* format, ...);
CU_EXPORT void OvSDK_LogInfo(const wchar_t* format, ...);
CU_EXPORT void OvSDK_LogWarning(const wchar_t* format, ...);
CU_EXPORT void OvSDK_LogStatus(const wchar_t* format, ...);
CU_EXPORT void OvSDK_LogError(const wchar_t* format, ...);
CU_EXPORT void OvSDK_LogSevere(const wchar_t* format, ...);
CU_EXPORT void OvSDK_LogAlways(const wchar_t* format, ...);

// ---------------------------------------------------------------------------
// Metadata on pipe objects
// ---------------------------------------------------------------------------

// A metadata block that carries its size: a 32-bit byte count in machine
// order, then that many bytes (count + 4 bytes in all).
typedef struct OvSDK_SizePrefixedMeta {
  uint32_t size;
  uint8_t bytes[1];  // size bytes
} OvSDK_SizePrefixedMeta;

// OvSDK_PipeObjAttachMeta(obj, key, data, copy, free) with the host-heap
// copy and free callbacks for an OvSDK_SizePrefixedMeta block (copied whole,
// count + 4 bytes) or a wide string (OvSDK_Strdup). The host's error code;
// 29 without a "PipeObj" record.
CU_EXPORT int32_t OvSDK_PipeObjAttachSizePrefixedMeta(void* obj, const wchar_t* key, const void* data);
CU_EXPORT int32_t OvSDK_PipeObjAttachStringMeta(void* obj, const wchar_t* key, const void* data);

// ---------------------------------------------------------------------------
// PostScript, EPS and PDF header scan
// ---------------------------------------------------------------------------

// What a scan found; every field nothing set reads 0. Flags are 0 or 1.
// Natural alignment at native pointer width: the offsets are asserted below.
typedef struct OvSDK_PSFileInfo {
  // Decoded embedded ICC profile (host heap; the caller frees it with
  // OvSDK_Free), null when none was decoded.
  void* iccProfile;
  int32_t iccProfileLength;
  int32_t isPdf;        // no DOS EPS header and the file begins with "%PDF"
  int32_t cmykProcess;  // a CMYK process-colour comment or any plate comment
  int32_t cyanPlate;
  int32_t magentaPlate;
  int32_t yellowPlate;
  int32_t blackPlate;
  int32_t rotate;  // a PDF's first "/Rotate " entry
  int32_t pages;   // "%%Pages:"
  int32_t reserved;
  // x1, y1, x2, y2: "%%BoundingBox:" or "%%DocumentMedia:", or a PDF's first
  // "/MediaBox".
  double boundingBox[4];
  double hiResBoundingBox[4];  // "%%HiResBoundingBox:"
  // The six numbers of the first "%ImageData:" comment; word 6 stays 0.
  int32_t imageData[7];
} OvSDK_PSFileInfo;

// Scans the PostScript, DOS EPS or PDF file at path (the host's native path,
// opened with OvSDK_FOpenNative) into *info, which is cleared first.
// extractIcc decodes an embedded ICC profile into info->iccProfile. makeCopy
// (PostScript only, never a PDF) also writes a copy in which every clipping
// operator outside comments is followed by " initclip" and embedded profile
// blocks are left out; it is named after the host property "paths.TempPath"
// as "<TempPath>\TMP<name>_<time>_<n><.ext>" and created new (never over an
// existing file). On success *copyName is that name (host heap; the caller
// frees it with OvSDK_Free) and the copy belongs to the caller.
// Answers 0, or an error code: the host's open result, 4 file too short, 6 a
// malformed profile block or a line over 1 GiB, 3 a failed read, seek or tell,
// 5 a failed write of the copy, 14 no "paths.TempPath" property, 37 a copy
// name that does not fit, 1 out of memory, 13 a null info or copyName. After
// a failure *copyName is null and no profile is handed out; a copy already
// begun stays on disk.
CU_EXPORT long OvSDK_ScanPSFile(const wchar_t* path, OvSDK_PSFileInfo* info, bool extractIcc,
                                bool makeCopy, wchar_t** copyName);

}  // extern "C"

static_assert(offsetof(OvSDK_Interface, version) == 0, "version at byte 0");
static_assert(offsetof(OvSDK_Interface, functions) == 8, "slot 0 at byte 8");
static_assert(sizeof(OvSDK_Function) == sizeof(void*), "native pointer width slots");
static_assert(offsetof(OvSDK_Interface_Main, GetInterface) == 8, "GetInterface is slot 0");
static_assert(sizeof(OvSDK_Color) == 8, "a colour is 8 bytes");

static_assert(offsetof(OvSDK_PSFileInfo, iccProfile) == 0, "profile at byte 0");
static_assert(offsetof(OvSDK_PSFileInfo, iccProfileLength) == sizeof(void*), "length after the pointer");
static_assert(offsetof(OvSDK_PSFileInfo, isPdf) == 12, "isPdf");
static_assert(offsetof(OvSDK_PSFileInfo, cmykProcess) == 16, "cmykProcess");
static_assert(offsetof(OvSDK_PSFileInfo, blackPlate) == 32, "blackPlate");
static_assert(offsetof(OvSDK_PSFileInfo, rotate) == 36, "rotate");
static_assert(offsetof(OvSDK_PSFileInfo, pages) == 40, "pages");
static_assert(offsetof(OvSDK_PSFileInfo, reserved) == 44, "reserved");
static_assert(offsetof(OvSDK_PSFileInfo, boundingBox) == 48, "boundingBox");
static_assert(offsetof(OvSDK_PSFileInfo, hiResBoundingBox) == 80, "hiResBoundingBox");
static_assert(offsetof(OvSDK_PSFileInfo, imageData) == 112, "imageData");
static_assert(sizeof(OvSDK_PSFileInfo) == 144, "140 bytes of fields, padded to pointer alignment");

// ---------------------------------------------------------------------------
// Host files as streams
// ---------------------------------------------------------------------------

#include "util_streams.h"

// A Util::Stream over a file the host opened (TypeBinary, random access).
// Every operation is one call of the host's file functions. The stream never
// closes the handle: whoever opened it closes it, after the stream is gone.
class CU_EXPORT OvSDK_PiffStream : public Util::Stream {
 public:
  explicit OvSDK_PiffStream(OvSDK_FileHandle handle);
  ~OvSDK_PiffStream() override;

  // Writes all n bytes (n < 0 counts as 0) and answers n; throws
  // Util::BaseException "OvSDK_PiffStream: write failed" when the host
  // writes any other count.
  long BlockWrite(const void* data, long n) override;
  // The bytes the host read, 0 at the end of the file; throws
  // Util::BaseException "OvSDK_PiffStream: read failed" when the host answers
  // a negative count.
  long BlockRead(void* data, long n) override;
  // whence 0 start, 1 current, 2 end: the host's result; throws
  // Util::BaseException "OvSDK_PiffStream: Seek failed" when it is negative
  // (or the offset does not fit the host's 32 bits).
  long Seek(long offset, long whence) override;
  // The host's position, unchanged (negative on the host's failure).
  long Tell() override;

  OvSDK_FileHandle handle;
};

// The scanner's growable line buffer: a 4,096-byte inline area, on the heap
// only for longer lines, up to limit bytes (a longer line is refused).
class CU_EXPORT commandbuf {
 public:
  static constexpr size_t kInline = 4096;
  static constexpr size_t kDefaultLimit = size_t(1) << 30;

  explicit commandbuf(size_t limit = kDefaultLimit);
  ~commandbuf();
  commandbuf(const commandbuf&) = delete;
  commandbuf& operator=(const commandbuf&) = delete;

  // Empties the buffer and reads bytes up to and including the first CR or
  // LF, or to the end of the input: the bytes read, 0 only at the end. Writes
  // no terminating NUL. Throws the long 6 (File Mangled) for a line longer
  // than the limit.
  long nextLine(Util::StreamBuffer8& in);
  // Appends n bytes (growing by doubling); throws the long 6 past the limit.
  void append(const void* bytes, size_t n);
  // Room for at least n bytes and a NUL behind them; throws the long 6 past
  // the limit.
  void reserve(size_t n);
  // Writes a NUL behind the contents.
  void terminate() { data[length] = 0; }

  char* data;
  size_t capacity;
  size_t length;
  size_t limit;

 private:
  char inlineArea[kInline];
};
