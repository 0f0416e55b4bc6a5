// The table-driven command-line parser: each argument of an 8-bit argv is
// matched to an entry by its switch letter or its position among the
// positional arguments, and its converted value is stored in that entry.

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "cu.h"

namespace {

void Say(FILE* err, const char* format, const char* text) __attribute__((format(printf, 2, 0)));
void Say(FILE* err, const char* format, const char* text) {
  if (err != nullptr) fprintf(err, format, text);
}

CuParseArgsEntry* FindEntry(CuParseArgsEntry* entries, int count, signed char key) {
  if (entries == nullptr) return nullptr;
  for (int i = 0; i < count; ++i) {
    if (entries[i].key == key) return &entries[i];
  }
  return nullptr;
}

// Converts text by the entry's type; false after the messages.
bool StoreValue(CuParseArgsEntry* entry, const char* text, FILE* err) {
  char* end = nullptr;
  switch (entry->type) {
    case 1: {
      const long v = strtol(text, &end, 10);
      if (*end != 0) {
        Say(err, "Could not completely parse %s as integer\n", text);
        break;
      }
      // Saturates to the 32-bit range the way a 32-bit strtol does, rather
      // than wrapping 4294967297 to 1.
      entry->value.i = v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
      return true;
    }
    case 2: {
      const double v = strtod(text, &end);
      if (*end != 0) {
        Say(err, "Could not completely parse %s as double\n", text);
        break;
      }
      entry->value.d = v;
      return true;
    }
    case 3:
      entry->value.s = text;
      return true;
    default:
      break;
  }
  Say(err, "Invalid value %s\n", text);
  return false;
}

}  // namespace

CU_EXPORT int CuParseArgs(int argc, const char** argv, CuParseArgsEntry* entries, int count,
                          FILE* err) {
  if (argc < 2 || argv == nullptr) return 1;
  int8_t position = 0;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (arg == nullptr) return 0;
    if (arg[0] == '-') {
      CuParseArgsEntry* entry = FindEntry(entries, count, static_cast<signed char>(arg[1]));
      if (entry == nullptr) {
        Say(err, "Invalid switch %s\n", arg);
        return 0;
      }
      if (entry->type == 0) {
        entry->value.i = 1;
        continue;
      }
      // A value switch given last has no value to read.
      if (i + 1 >= argc || argv[i + 1] == nullptr) {
        Say(err, "Invalid value %s\n", arg);
        return 0;
      }
      if (!StoreValue(entry, argv[++i], err)) return 0;
    } else {
      CuParseArgsEntry* entry = FindEntry(entries, count, position);
      if (entry == nullptr) {
        Say(err, "Invalid parameter %s\n", arg);
        return 0;
      }
      if (!StoreValue(entry, arg, err)) return 0;
      position = static_cast<int8_t>(position + 1);
    }
  }
  return 1;
}
