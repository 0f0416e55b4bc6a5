// Helpers of the stream tests: byte texts, a stream that delivers one byte
// per read (as a slow socket may), and a way to ask python3 for reference
// results.
#pragma once

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run_program.h"
#include "thrown_message.h"
#include "trickle_stream.h"
#include "util.h"
#include "util_streams.h"
#include "temp_dir.h"

namespace stream_test {

inline std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int x : b) s.push_back(static_cast<char>(x));
  return s;
}

inline std::string Hex(const std::string& s) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (!out.empty()) out.push_back(' ');
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

// A read-write memory stream holding bytes, of the given type.
inline Util::MemStream Mem(const std::string& bytes, long type) {
  return Util::MemStream(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                         Util::MemStream::ReadWrite, type);
}

// Everything a memory stream holds.
inline std::string Content(Util::MemStream& m) {
  std::string out;
  long pos = m.Tell();
  m.Seek(0, 0);
  char buf[4096];
  long n;
  while ((n = m.BlockRead(buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  m.Seek(pos, 0);
  return out;
}

using test_support::TrickleStream;

// Runs a python3 script with the given input on its standard input; its
// standard output.
inline std::string RunPython(const std::string& script, const std::string& input) {
  const test_support::ProgramResult r = test_support::RunPython(script, input);
  EXPECT_EQ(r.status, 0) << "python3 failed";
  return r.out;
}

using test_support::OutputLines;

using test_support::ThrownMessage;

}  // namespace stream_test
