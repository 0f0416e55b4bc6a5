// Error lists: the standard table shared with the host SDK and the registry of
// lists that modules add at run time, behind CuErrToString.
#include <wchar.h>

#include <cstdint>
#include <vector>

#include "cu_errors.h"

namespace {

// Texts exactly as the host SDK has always reported them, typos included.
const OvSDK_ErrorListEntry standard_errors[] = {
    {0, L"No Error"},
    {1, L"Insufficient Memory"},
    {2, L"File Not Found"},
    {3, L"Can't Open File"},
    {4, L"File Too Short"},
    {5, L"Disk Full"},
    {6, L"File Mangled"},
    {7, L"File Type Wrong"},
    {8, L"Format Unsupported"},
    {9, L"Filename not specified"},
    {10, L"No format found for file"},
    {11, L"Frames Different Size"},
    {12, L"Color Map Too Big"},
    {13, L"Parameter Bad"},
    {14, L"Parameter Missing"},
    {15, L"Wrong Raster Type"},
    {16, L"Object Not Found"},
    {17, L"Command Not Found"},
    {18, L"File is not PIFF"},
    {19, L"PIFF hunk not found"},
    {20, L"File function not supported"},
    {21, L"No media for function"},
    {22, L"Objects are different types"},
    {23, L"Objects are different dimensions"},
    {24, L"Objects have different palettes"},
    {25, L"Objects have different contents"},
    {26, L"Object already 'got' by someone"},
    {27, L"Selection doesn't match object"},
    {28, L"No such gun in this raster"},
    {29, L"Interface not available"},
    {30, L"A newer interface is already present"},
    {31, L"Cannot use tubes"},
    {32, L"Cannot be used in tubes"},
    {33, L"Tube not found"},
    {34, L"Parameters clash"},
    {35, L"File Already Exists"},
    {36, L"Parameter exceeds maximum size"},
    {37, L"A name string was too long"},
    {38, L"Too many parameters defined for this command"},
    {39, L"Format unsupported - adjustment layer found"},
    {41, L"No appropriate file system was found"},
    {42, L"You cannot use '..' in file paths"},
    {43, L"Object was the wrong type"},
    {44, L"Segment out of bounds"},
    {45, L"String not ascii"},
    {46, L"Bad cast"},
    {47, L"Parameter name is missing"},
    {48, L"unknown exception"},
    {49, L"Structure size for parameter smaller than expected"},
    {50, L"An attempt was made to write to or change a read-only filesystem"},
    {51, L"A reference was made to an undefined filesystem"},
    {52, L"The attempted operation does not allow mixing RGB and CMYK image colorspaces"},
    {53, L"The attempted operation is not supported on CMYK images"},
    {54, L"The Color Management Plugin is not installed"},
    {55, L"An attempt was made to set a value or attribute with no open node"},
    {56, L"An XML document node found with no name"},
    {57, L"The XML node or attribute name is not legal."},
    {58, L"The requested XML node does not exist."},
    {59, L"The XML document could not be parsed."},
    {60, L"The XML document does is invalid."},
    {0, nullptr},
};

// A function-local static, so that static initialisers of other files can
// register lists before this file's own statics would have been made.
std::vector<OvSDK_ErrorListEntry*>& registry() {
  // Slot i holds the list for error class i + 1. A null slot belongs to a removed list and is open
  // for reuse.
  static std::vector<OvSDK_ErrorListEntry*> sErrorLists;
  return sErrorLists;
}

// The text for a code that no list knows; shared by all callers.
wchar_t sMissText[128];

// Takes the first row whose low 16 bits equal the code, so a row may carry its class in the upper
// bits or leave it out. A null list goes straight to the miss text.
const wchar_t* errToString(uint32_t errorClass, uint32_t code, const OvSDK_ErrorListEntry* list) {
  if (list != nullptr) {
    // The null message ends the table, not the code, because 0 is a real code in the standard
    // table.
    for (const OvSDK_ErrorListEntry* row = list; row->message != nullptr; ++row) {
      if ((static_cast<unsigned long>(row->code) & 0xFFFFu) == code) return row->message;
    }
  }
  // Standard code 40 has no row, for instance, and gives "Unknown error - Class: 0 Code:28", both
  // numbers in hex. The next miss overwrites the buffer, so a caller that keeps the text must copy
  // it.
  swprintf(sMissText, sizeof sMissText / sizeof sMissText[0],
           L"Unknown error - Class: %x Code:%x", errorClass, code);
  sMissText[127] = L'\0';
  return sMissText;
}

}  // namespace

extern "C" {

// Returns the base of the list's codes, its class in the upper 16 bits: 0x10000 for the first
// list, 0x20000 for the second. Only the pointer is stored, so the table must outlive its
// registration and end with a null message.
long CuErrListAdd(OvSDK_ErrorListEntry* list) {
  std::vector<OvSDK_ErrorListEntry*>& lists = registry();
  size_t freeSlot = lists.size();
  for (size_t i = 0; i < lists.size(); ++i) {
    // Adding a list again yields the base it already has, not a second slot.
    if (lists[i] == list) return static_cast<long>(i + 1) << 16;
    // Remembers the first hole but keeps scanning, since the same list may still turn up further
    // on.
    if (lists[i] == nullptr && freeSlot == lists.size()) freeSlot = i;
  }
  if (freeSlot < lists.size()) {
    lists[freeSlot] = list;
  } else {
    lists.push_back(list);
  }
  // The class is the slot plus one because class 0 is the standard table.
  return static_cast<long>(freeSlot + 1) << 16;
}

long CuErrListRemove(OvSDK_ErrorListEntry* list) {
  for (OvSDK_ErrorListEntry*& slot : registry()) {
    if (slot == list) {
      // The slot is emptied, not erased: erasing would shift later lists down and change the class
      // in codes already given out. A list added later may take over this class.
      slot = nullptr;
      break;
    }
  }
  // The result is 0 whether or not the list was registered.
  return 0;
}

// Code 0x20003 splits into class 2, code 3, and is looked up in slot 1 of the registry.
const wchar_t* CuErrToString(long errorCode) {
  // Class and code come from the 32-bit value, so -1 is class ffff, code ffff.
  const uint32_t value = static_cast<uint32_t>(errorCode);
  const uint32_t errorClass = value >> 16;
  const uint32_t code = value & 0xFFFFu;
  const std::vector<OvSDK_ErrorListEntry*>& lists = registry();
  // Stays null for a class beyond the registry, which then gets the miss text, as does a removed
  // list's empty slot.
  const OvSDK_ErrorListEntry* list = nullptr;
  if (errorClass == 0) {
    list = standard_errors;
  } else if (errorClass <= lists.size()) {
    list = lists[errorClass - 1];
  }
  return errToString(errorClass, code, list);
}

}  // extern "C"
