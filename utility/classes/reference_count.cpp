// The use counter behind every stream handle: copies share one heap cell and
// the last copy to go deletes it (and, in the derived class, the resource).

#include "util_streams.h"

namespace Util {

ReferenceCount::ReferenceCount() : count(new long(1)) {}

ReferenceCount::ReferenceCount(const ReferenceCount& other) : count(other.count) { ++*count; }

ReferenceCount& ReferenceCount::operator=(const ReferenceCount& other) {
  if (count == other.count) return *this;
  if (*count == 1) {
    delete count;
  } else {
    --*count;
  }
  count = other.count;
  ++*count;
  return *this;
}

ReferenceCount::~ReferenceCount() {
  if (count == nullptr) return;
  if (*count == 1) {
    delete count;
    count = nullptr;
  } else {
    --*count;
  }
}

namespace detail {

bool ReleaseSharedCount(long*& count) {
  long* c = count;
  count = nullptr;
  if (c == nullptr) return false;
  if (--*c != 0) return false;
  delete c;
  return true;
}

}  // namespace detail

}  // namespace Util
