// The stream over a memory block. Copies share one data record (block, size,
// position, mode); a writable stream grows its block by doubling, and the
// last copy frees it unless Release took it out first.

#include <string.h>

#include "stream_throw.h"
#include "util_streams.h"

namespace Util {

namespace {

// Keeps a stream's bytes in one heap block described by a Data record that copies of the stream
// point to, so a read, write or seek through one copy moves the position of the others. Reads,
// writes, seeks and Release go through checked, which refuses a stream without a record. Writes
// and forward seeks call Expand before touching bytes beyond the capacity. Throughout, position
// stays within size and size within capacity.
const long kFirstBlock = 65536;
const long kDoublingLimit = 1L << 30;
// Sizes stay within 32 bits, the design limit of the stream positions.
const long kLargestStream = 0x7fffffffL;

unsigned char* allocate(long n) { return static_cast<unsigned char*>(::operator new(static_cast<size_t>(n))); }

MemStream::Data* newData(unsigned char* buffer, long capacity, long size, long position, long mode) {
  MemStream::Data* d = new MemStream::Data;
  d->buffer = buffer;
  d->capacity = capacity;
  d->size = size;
  d->position = position;
  d->mode = mode;
  return d;
}

// Tests the size while it is still unsigned, so a value above 2147483647 is refused before it can
// become a wrong long or reach allocate.
long checkedSize(unsigned long size) {
  if (size > static_cast<unsigned long>(kLargestStream)) detail::ThrowBase(L"MemStream: Stream too large.");
  return static_cast<long>(size);
}

}  // namespace

MemStream::Block MemStream::NewBlock(unsigned long size) { return Block(allocate(checkedSize(size))); }

// Grows to double the capacity or to needed, whichever is larger: from 65536, a need of 65537
// gives 131072 and a need of 200000 gives 200000. Capacities from 2^30 up are refused because
// doubling them would pass kLargestStream. The new block is allocated before the old one is freed,
// so a failed allocation leaves the record as it was.
void MemStream::Data::Expand(long needed) {
  if (capacity >= needed) return;
  if (capacity >= kDoublingLimit || needed > kLargestStream) detail::ThrowBase(L"MemStream: Stream too large.");
  long grown = needed > 2 * capacity ? needed : 2 * capacity;
  unsigned char* block = allocate(grown);
  if (size > 0) memcpy(block, buffer, static_cast<size_t>(size));
  ::operator delete(buffer);
  buffer = block;
  capacity = grown;
}

MemStream::MemStream(Block block, unsigned long size, long mode, long type)
    : Stream(type, 0, 1), data(nullptr) {
  long n = checkedSize(size);
  data = newData(block.get(), n, n, mode == Append ? n : 0, mode);
  // Ownership is given up only once the record exists; if newData throws, block still frees the
  // memory.
  block.release();
}

MemStream::MemStream(const unsigned char* bytes, unsigned long size, long mode, long type)
    : Stream(type, 0, 1), data(nullptr) {
  long n = checkedSize(size);
  Block block(allocate(n));
  // With size 0 the source is not touched, so bytes may then be null.
  if (n > 0) memcpy(block.get(), bytes, static_cast<size_t>(n));
  data = newData(block.get(), n, n, mode == Append ? n : 0, mode);
  block.release();
}

MemStream::MemStream(long mode, long type)
    : Stream(type == TypeDefault ? TypeUTF16BE : type, 0, 0), data(nullptr) {
  if (mode == ReadOnly) {
    // An empty read-only stream has no block at all; reads return 0 because size is 0.
    data = newData(nullptr, 0, 0, 0, mode);
  } else {
    Block block(allocate(kFirstBlock));
    data = newData(block.get(), kFirstBlock, 0, 0, mode);
    block.release();
  }
}

MemStream::MemStream(const MemStream& other) : Stream(other), data(other.data) {}

// Must run while this stream still holds its old use count, since IsLastReference decides from it
// whether the block and record go.
void MemStream::releaseData() {
  if (IsLastReference() && data != nullptr) {
    ::operator delete(data->buffer);
    delete data;
  }
  data = nullptr;
}

MemStream& MemStream::operator=(const MemStream& other) {
  if (SharesWith(other)) return *this;
  // Has to come before Stream::operator=, which switches to the other stream's count; the old
  // record would then be judged by the wrong one.
  releaseData();
  Stream::operator=(other);
  data = other.data;
  return *this;
}

MemStream::~MemStream() { releaseData(); }

MemStream::Data& MemStream::checked() const {
  if (data == nullptr) detail::ThrowBase(L"MemStream:: Attempt to operate on closed stream.");
  return *data;
}

// Returns what is left when n asks for more: at size 10 and position 8, a read of 5 gives 2 bytes,
// and the next gives 0.
long MemStream::BlockRead(void* dst, long n) {
  Data& d = checked();
  if (d.mode == WriteOnly) detail::ThrowBase(L"MemStream: Read attempted on non-readable stream.");
  if (n <= 0) return 0;
  long avail = d.size - d.position;
  long take = n < avail ? n : avail;
  if (take > 0) {
    memcpy(dst, d.buffer + d.position, static_cast<size_t>(take));
    d.position += take;
  }
  return take;
}

long MemStream::BlockWrite(const void* src, long n) {
  Data& d = checked();
  if (d.mode == ReadOnly) detail::ThrowBase(L"MemStream: Write attempted on read-only stream.");
  if (n <= 0) return 0;
  // Append ignores the current position, so an earlier Seek does not change where the bytes land.
  long at = d.mode == Append ? d.size : d.position;
  // Positions never pass kLargestStream, so the subtraction cannot wrap.
  if (at > kLargestStream || n > kLargestStream - at) detail::ThrowBase(L"MemStream: Buffer overflow.");
  d.Expand(at + n);
  memcpy(d.buffer + at, src, static_cast<size_t>(n));
  d.position = at + n;
  // Overwriting inside the stream keeps its size: with size 10 and position 4, writing 3 bytes
  // leaves 10, while writing 8 makes it 12.
  if (d.position > d.size) d.size = d.position;
  return n;
}

long MemStream::Seek(long offset, long whence) {
  Data& d = checked();
  long base;
  switch (whence) {
    case 0: base = 0; break;
    case 1: base = d.position; break;
    case 2: base = d.size; break;
    default: detail::ThrowBase(L"MemStream: Illegal seek.");
  }
  long target;
  if (__builtin_add_overflow(base, offset, &target) || target < 0)
    detail::ThrowBase(L"MemStream:  Illegal seek.");
  // Append and ReadOnly streams do not grow here, so the next check holds them to the capacity
  // they already have.
  if (d.mode == WriteOnly || d.mode == ReadWrite) d.Expand(target);
  if (target > d.capacity) detail::ThrowBase(L"MemStream: Seek past end-of-file.");
  // Seeking past the end lengthens the stream at once, without a write: from size 10, a seek to
  // 100 makes the size 100.
  if (target > d.size) {
    // The gap reads as zeros, never as what the block held before.
    memset(d.buffer + d.size, 0, static_cast<size_t>(target - d.size));
    d.size = target;
  }
  d.position = target;
  return target;
}

long MemStream::Tell() { return checked().position; }

long MemStream::Size() const { return data == nullptr ? 0 : data->size; }

long MemStream::Capacity() const { return data == nullptr ? 0 : data->capacity; }

// The caller takes over the block and must free it with ::operator delete. The record stays, now
// empty, so all copies see an empty stream, and a writable one allocates afresh on its next write.
unsigned char* MemStream::Release(long* size) {
  Data& d = checked();
  if (size != nullptr) *size = d.size;
  unsigned char* block = d.buffer;
  d.buffer = nullptr;
  d.capacity = 0;
  d.size = 0;
  d.position = 0;
  return block;
}

}  // namespace Util
