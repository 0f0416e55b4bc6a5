// The stand-in host: the host application's interface records, which this
// machine does not have, built from the library's own member table so the
// records and the forwarders agree slot for slot.
//
// Two main records hand out one record per key. Each key's version is
// settable (or the key missing); every slot records its calls and the last
// call's arguments and answers a settable value. A few slots also do real
// work while services are on (the default): "Util" a tracked heap and a log
// capture, "Properties" a map of wide values, "Piff" real files with failure
// knobs. Single-threaded; tests call Reset() between cases.
#pragma once

#include <stdint.h>
#include <string.h>
#include <wchar.h>

#include <string>
#include <type_traits>
#include <vector>

#include "ovsdk.h"

#define OVHOST_API __attribute__((visibility("default")))

namespace ovhost {

// How a slot records an argument and stores its answer: pointers as their
// address, integers widened (signed ones sign-extended), doubles and colours
// as their bytes.
template <class T>
uint64_t Raw(T value) {
  if constexpr (std::is_pointer_v<T>) {
    return reinterpret_cast<uintptr_t>(value);
  } else if constexpr (std::is_integral_v<T>) {
    return static_cast<uint64_t>(value);
  } else {
    static_assert(sizeof(T) == sizeof(uint64_t), "8-byte value");
    uint64_t raw;
    memcpy(&raw, &value, sizeof raw);
    return raw;
  }
}

// Back to every state as loaded: all keys present at version 3, no calls
// counted, every slot answering 0, services on, knobs off; live blocks are
// freed and open files closed (report them before calling this).
OVHOST_API void Reset();

// The main records; which is 0 or 1. Each counts its own GetInterface calls.
OVHOST_API OvSDK_Interface_Main* Main(int which = 0);
OVHOST_API long GetInterfaceCalls(const wchar_t* key, int which = 0);
OVHOST_API long GetInterfaceCallsTotal();

// Key control. A missing key makes GetInterface answer null; a version is
// stored as the record's signed 16-bit field (0xFFFF reads as -1).
OVHOST_API void SetVersion(const wchar_t* key, int version);
OVHOST_API void SetMissing(const wchar_t* key);
OVHOST_API void SetAllVersions(int version);
// The key's record, present or not.
OVHOST_API OvSDK_Interface* Record(const wchar_t* key);

// Slots.
OVHOST_API long SlotCalls(const wchar_t* key, int slot);
OVHOST_API long SlotCallsTotal();
OVHOST_API std::vector<uint64_t> SlotArgs(const wchar_t* key, int slot);
OVHOST_API void SetSlotResult(const wchar_t* key, int slot, uint64_t raw);
// With services off every slot only records and answers its settable value.
OVHOST_API void SetServices(bool on);

// "Util": the tracked heap behind Malloc, Calloc, Realloc, Strdup, Free and
// FreeZ. Freeing a block the heap did not hand out is recorded as an error.
OVHOST_API size_t LiveBlocks();
OVHOST_API bool IsLiveBlock(const void* block);
OVHOST_API std::vector<std::string> HeapErrors();

// "Util": what Log received, the text formatted with the wide printf rules.
struct LogEntry {
  int32_t level;
  std::wstring text;
};
OVHOST_API std::vector<LogEntry> LogEntries();

// "Properties": GetValue, SetValue and DeleteValue over one map (the node
// argument is ignored).
OVHOST_API void SetProperty(const wchar_t* key, const wchar_t* value);
OVHOST_API bool HasProperty(const wchar_t* key);
OVHOST_API std::wstring Property(const wchar_t* key);

// "Piff": FOpen and FOpenNative open real files (the wide path as UTF-8),
// FRead, FWrite, FSeek, FTell, FSize and FClose work on them. A write mode
// ("w...") creates a new file as temporary files are made
// (O_CREAT|O_EXCL|O_NOFOLLOW, mode 0600) and answers 35 ("File Already
// Exists") when the name is taken.
struct PiffKnobs {
  bool failOpen = false;  // opens answer 3 ("Can't Open File")
  long maxRead = -1;      // each read moves at most this many items (-1: no limit)
  long maxWrite = -1;     // each write moves at most this many items
  bool failSeek = false;  // seeks answer -1
  bool failRead = false;  // reads answer -1
  bool failTell = false;  // tells answer -1
  long failOpenAfter = -1;  // opens after this many succeeded answer 3 (-1: never)
};
OVHOST_API PiffKnobs& Piff();
OVHOST_API long OpenFiles();
// The UTF-8 paths of the files created by write opens, in order.
OVHOST_API std::vector<std::string> CreatedFiles();
OVHOST_API std::vector<std::string> FileErrors();
// The UTF-8 form the host gives a wide path (a unit above U+FFFF as U+FFFD).
OVHOST_API std::string Utf8(const wchar_t* text);

}  // namespace ovhost

// The address of main record 0 as text ("0x..."), for a script runner's
// global function ovsdkMainInterface. The text lives as long as the library.
extern "C" OVHOST_API const char* OvHost_MainInterfaceText(void);
