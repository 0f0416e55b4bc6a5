// A read-only stream of prefix, then count copies of one byte, then suffix,
// made as it is read: a peer sending a gigantic line costs the test no
// memory. It counts the bytes it delivered.
#pragma once

#include <string.h>

#include <algorithm>
#include <string>

#include "util_streams.h"

namespace test_support {

class GeneratedStream : public Util::Stream {
 public:
  GeneratedStream(std::string prefix, char fill, unsigned long count, std::string suffix, long type)
      : Util::Stream(type, 0, 0), prefix_(std::move(prefix)), suffix_(std::move(suffix)), fill_(fill), count_(count) {}
  long BlockRead(void* dst, long n) override {
    char* out = static_cast<char*>(dst);
    long done = 0;
    while (done < n) {
      const unsigned long total = prefix_.size() + count_ + suffix_.size();
      if (pos_ >= total) break;
      unsigned long take;
      if (pos_ < prefix_.size()) {
        take = std::min<unsigned long>(prefix_.size() - pos_, n - done);
        memcpy(out + done, prefix_.data() + pos_, take);
      } else if (pos_ < prefix_.size() + count_) {
        take = std::min<unsigned long>(prefix_.size() + count_ - pos_, n - done);
        memset(out + done, fill_, take);
      } else {
        const unsigned long at = pos_ - prefix_.size() - count_;
        take = std::min<unsigned long>(suffix_.size() - at, n - done);
        memcpy(out + done, suffix_.data() + at, take);
      }
      pos_ += take;
      done += static_cast<long>(take);
    }
    return done;
  }
  long BlockWrite(const void*, long n) override { return n; }
  // Bytes delivered so far.
  unsigned long Delivered() const { return pos_; }

 private:
  std::string prefix_, suffix_;
  char fill_;
  unsigned long count_;
  unsigned long pos_ = 0;
};

}  // namespace test_support
