// Splitting a reference tool's output into lines.
#pragma once

#include <string>
#include <vector>

namespace test_support {

// The lines of text without their line feeds; no empty last line.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

}  // namespace test_support
