// Util::Blob: a growable CuMalloc byte block with a length. It grows by
// doubling its block size and hands its block over on copy, so exactly one
// object owns a block at any time.

#include <limits.h>
#include <string.h>

#include "cu.h"
#include "util.h"

namespace Util {

Blob::Blob(unsigned long blockSize) : blockSize(blockSize), data(nullptr), capacity(0), length(0) {}

Blob::Blob(Blob& other) : blockSize(other.blockSize), data(nullptr), capacity(0), length(0) { takeOver(other); }

Blob::Blob(Blob&& other) noexcept : blockSize(other.blockSize), data(nullptr), capacity(0), length(0) {
  takeOver(other);
}

Blob& Blob::operator=(Blob& other) {
  if (&other != this) {
    Free();
    takeOver(other);
  }
  return *this;
}

Blob& Blob::operator=(Blob&& other) noexcept { return *this = other; }

Blob::~Blob() { Free(); }

void Blob::takeOver(Blob& other) {
  blockSize = other.blockSize;
  data = other.data;
  capacity = other.capacity;
  length = other.length;
  other.data = nullptr;
  other.capacity = 0;
  other.length = 0;
}

void Blob::Free() {
  CuFree(data);
  data = nullptr;
  capacity = 0;
  length = 0;
}

void* Blob::Release() {
  void* block = data;
  data = nullptr;
  capacity = 0;
  length = 0;
  return block;
}

void Blob::SetBuffer(void* block, unsigned long n) {
  if (block == nullptr) {
    Free();
    return;
  }
  // The blob's own block, or bytes inside it: freeing first would leave the
  // caller's pointer dangling, and an inner pointer is no block to adopt.
  // Keep the block; the given bytes become its content.
  if (block == data) {
    capacity = length = n;
    return;
  }
  char* own = static_cast<char*>(data);
  char* given = static_cast<char*>(block);
  if (own != nullptr && given > own && given < own + capacity) {
    const unsigned long offset = static_cast<unsigned long>(given - own);
    length = n < capacity - offset ? n : capacity - offset;
    memmove(own, given, length);
    return;
  }
  Free();
  data = block;
  capacity = length = n;
}

void Blob::failGrowth(unsigned long bytes) const {
  if (data == nullptr) throw BaseException(L"Blob::SetLength could not allocate %lu bytes", bytes);
  throw BaseException(L"Blob::SetLength could not reallocate %lu bytes", bytes);
}

void Blob::SetLength(unsigned long n) {
  if (capacity >= n) {
    length = n;
    return;
  }
  // Doubling that cannot reach n (a block size of 0, or n beyond what the
  // doubling can hold) fails at once rather than loop.
  unsigned long grown = blockSize;
  if (grown == 0) failGrowth(n);
  while (grown < n) {
    if (grown > ULONG_MAX / 2) failGrowth(n);
    grown *= 2;
  }
  // CuRealloc takes 32 bits: a larger block would come back truncated.
  if (grown > UINT_MAX) failGrowth(grown);
  void* block = data == nullptr ? CuMalloc(static_cast<unsigned int>(grown))
                                : CuRealloc(data, static_cast<unsigned int>(grown));
  if (block == nullptr) failGrowth(grown);
  data = block;
  capacity = grown;
  length = n;
}

unsigned long Blob::Read(void* dst, unsigned long offset, unsigned long n) const {
  if (offset >= length) return 0;
  const unsigned long count = n < length - offset ? n : length - offset;
  if (count != 0) memcpy(dst, static_cast<const char*>(data) + offset, count);
  return count;
}

void Blob::Write(const void* src, unsigned long offset, unsigned long n) {
  // offset + n past the end of the address space is a length no block holds.
  if (n > ULONG_MAX - offset) failGrowth(ULONG_MAX);
  // A source inside the own block moves with it when the block grows, and
  // may overlap the bytes it is written to.
  const char* own = static_cast<const char*>(data);
  const char* from = static_cast<const char*>(src);
  const bool inside = own != nullptr && from >= own && from < own + capacity;
  const unsigned long at = inside ? static_cast<unsigned long>(from - own) : 0;
  if (offset + n > length) SetLength(offset + n);
  if (inside) from = static_cast<const char*>(data) + at;
  if (n != 0) memmove(static_cast<char*>(data) + offset, from, n);
}

}  // namespace Util
