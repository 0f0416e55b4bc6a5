// Symbol visibility for the plug-in library.
//
// The library is built with hidden visibility; only declarations marked
// CU_EXPORT are part of its dynamic symbol table.
#pragma once

#define CU_EXPORT __attribute__((visibility("default")))
