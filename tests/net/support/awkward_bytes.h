// Test content that holds every byte a transfer could mangle: 0xFF (the end
// of input for text readers), CR, LF, CR LF, NUL and high bytes.
#pragma once

#include <stddef.h>

#include <string>

namespace test_support {

inline std::string AwkwardBytes(size_t n) {
  static const char pattern[] = {'\xff', '\r', '\n', '\0', 'a', '\x80', '\r', '\xfe'};
  std::string s;
  s.reserve(n);
  for (size_t i = 0; i < n; ++i) s += pattern[(i * 7 + i / 5) % sizeof pattern];
  return s;
}

}  // namespace test_support
