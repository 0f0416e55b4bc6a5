// A check that stops a fuzz target (or its corpus replay) at the first fault.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#define FUZZ_CHECK(cond)                                                   \
  do {                                                                     \
    if (!(cond)) {                                                         \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      abort();                                                             \
    }                                                                      \
  } while (0)

// The input read as raw 32-bit wide units up to the first 0 unit, terminated:
// every unit value, negative and above U+FFFF included, can come by.
inline std::vector<wchar_t> FuzzRawUnits(const uint8_t* data, size_t size) {
  std::vector<wchar_t> units;
  for (size_t i = 0; i + 4 <= size; i += 4) {
    uint32_t u;
    memcpy(&u, data + i, 4);
    if (u == 0) break;
    units.push_back(static_cast<wchar_t>(u));
  }
  units.push_back(0);
  return units;
}
