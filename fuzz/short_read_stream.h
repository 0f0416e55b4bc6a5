// A stream over fuzz input that delivers 1 to 4 bytes per BlockRead, in a
// pattern drawn from a seed, as a socket may: readers must give the same
// results as over a stream that delivers everything at once.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "util_streams.h"

class ShortReadStream : public Util::Stream {
 public:
  // whole: deliver everything a read asks for (the reference run).
  ShortReadStream(const uint8_t* data, size_t size, long type, uint8_t seed, bool whole = false)
      : Util::Stream(type, 0, 0), data_(data), size_(size), whole_(whole), state_(seed | 1u) {}
  long BlockRead(void* dst, long n) override {
    state_ = state_ * 1103515245u + 12345u;
    long step = whole_ ? n : 1 + static_cast<long>((state_ >> 16) & 3);
    long left = static_cast<long>(size_ - pos_);
    long take = n < step ? n : step;
    if (take > left) take = left;
    if (take <= 0) return 0;
    memcpy(dst, data_ + pos_, static_cast<size_t>(take));
    pos_ += static_cast<size_t>(take);
    return take;
  }
  long BlockWrite(const void*, long n) override { return n; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  bool whole_;
  uint32_t state_;
};
