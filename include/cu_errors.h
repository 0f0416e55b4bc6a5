// Error codes and error lists.
//
// A CuErrorCode is a 32-bit value: the high 16 bits name the list (0 = the
// standard list shared with the host SDK, k = the list registered in registry
// slot k - 1), the low 16 bits the code within it. 0 means no error.
#pragma once

#include <stdint.h>
#include <wchar.h>

#include "cu_export.h"

typedef int32_t CuErrorCode;

// One row of an error list; a row with a null message ends the list. Only the
// low 16 bits of code are compared. Rows need not be in code order.
typedef struct OvSDK_ErrorListEntry {
  long code;
  const wchar_t* message;
} OvSDK_ErrorListEntry;

// Code 29 of the standard list: what a host forwarder answers when the host
// lacks the interface (or has too old a version of it).
enum { OvSDK_ErrNoError = 0, OvSDK_ErrInterfaceNotAvailable = 29 };

extern "C" {

// Registers list (owned by the caller; it must outlive its registration) and
// returns its class base, (slot + 1) << 16. A list already registered gets its
// old answer again; otherwise the first freed slot is reused before a new one
// is appended. Not safe for concurrent use.
CU_EXPORT long CuErrListAdd(OvSDK_ErrorListEntry* list);
// Frees the first slot holding list (the other slots keep their index).
// Returns 0, also when list was not registered.
CU_EXPORT long CuErrListRemove(OvSDK_ErrorListEntry* list);
// The text of errorCode: a row's own text, or for a code no list knows
// "Unknown error - Class: %x Code:%x" in one shared buffer that the next such
// miss overwrites (copy it when it is needed later). Never null.
CU_EXPORT const wchar_t* CuErrToString(long errorCode);

}  // extern "C"
