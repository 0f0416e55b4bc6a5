// A stream over bytes in memory that delivers at most `step` bytes per
// BlockRead (1: a trickle, as a slow socket may); writes are collected.
#pragma once

#include <string.h>

#include <string>

#include "util_streams.h"

namespace test_support {

class TrickleStream : public Util::Stream {
 public:
  TrickleStream(const std::string& bytes, long type, long step = 1, long crlfFlag = 0)
      : Util::Stream(type, crlfFlag, 0), data_(bytes), step_(step) {}
  long BlockRead(void* dst, long n) override {
    long left = static_cast<long>(data_.size() - pos_);
    long take = n < step_ ? n : step_;
    if (take > left) take = left;
    if (take <= 0) return 0;
    memcpy(dst, data_.data() + pos_, static_cast<size_t>(take));
    pos_ += static_cast<size_t>(take);
    return take;
  }
  long BlockWrite(const void* src, long n) override {
    if (n > 0) written.append(static_cast<const char*>(src), static_cast<size_t>(n));
    ++writes;
    return n;
  }
  std::string written;
  int writes = 0;

 private:
  std::string data_;
  size_t pos_ = 0;
  long step_;
};

}  // namespace test_support
