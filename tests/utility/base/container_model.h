// Runs a table of container operations through the Python reference model
// (container_model.py beside this file) and splits operation lines into words.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run_program.h"

namespace container_model {

inline std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

inline std::string Join(const std::vector<const char*>& ops) {
  std::string text;
  for (const char* op : ops) text += std::string(op) + "\n";
  return text;
}

// The model's trace for ops; an empty text (and a test failure) when the
// model cannot run.
inline std::string ModelTrace(const std::vector<const char*>& ops) {
  const test_support::ProgramResult r =
      test_support::RunProgram({test_support::kPython, TEST_SOURCE_DIR "/container_model.py"}, Join(ops));
  EXPECT_EQ(r.status, 0) << "the Python model did not run";
  return r.out;
}

}  // namespace container_model
