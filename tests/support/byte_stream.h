// A Stream over bytes in memory for message tests, tools and fuzz targets:
// reads hand out at most `step` bytes each (1 makes a trickle that tests
// every short-read path), writes collect in `written`.
#pragma once

#include <string.h>

#include <string>

#include "util_streams.h"

namespace test_support {

class ByteStream : public Util::Stream {
 public:
  ByteStream(std::string input, long type, long step = 1 << 30, long crlfFlag = 0)
      : Util::Stream(type, crlfFlag, 0), input_(std::move(input)), step_(step) {}

  long BlockWrite(const void* data, long n) override {
    if (n > 0) written.append(static_cast<const char*>(data), static_cast<size_t>(n));
    return n;
  }
  long BlockRead(void* data, long n) override {
    long left = static_cast<long>(input_.size() - at_);
    long take = n < left ? n : left;
    if (take > step_) take = step_;
    if (take <= 0) return 0;
    memcpy(data, input_.data() + at_, static_cast<size_t>(take));
    at_ += static_cast<size_t>(take);
    return take;
  }
  // Bytes not read yet.
  size_t Unread() const { return input_.size() - at_; }

  std::string written;

 private:
  std::string input_;
  size_t at_ = 0;
  long step_;
};

}  // namespace test_support
