// Whole-block compression in the zlib format (RFC 1950) through zlib. These
// are the two Cu functions that throw: a failure is a Util::BaseException,
// and the caller's length is only changed on success.
//
// zlib counts input and output in 32-bit units, so blocks of any size are
// handed to it in slices; the stream's format does not depend on how the
// bytes were sliced.

#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include <memory>
#include <new>

#include "cu.h"
#include "util.h"
#include "util_streams.h"

namespace {

// The largest slice handed to zlib at once (what a uInt holds, rounded down
// to a page so slices stay aligned).
constexpr unsigned long kSlice = UINT_MAX & ~0xFFFUL;

uInt sliceOf(unsigned long n) { return static_cast<uInt>(n < kSlice ? n : kSlice); }

// Runs inflateEnd or deflateEnd however the work ends.
template <int (*End)(z_streamp)>
class StreamEnd {
 public:
  explicit StreamEnd(z_stream& zs) : zs_(zs) {}
  ~StreamEnd() { End(&zs_); }
  StreamEnd(const StreamEnd&) = delete;
  StreamEnd& operator=(const StreamEnd&) = delete;

 private:
  z_stream& zs_;
};

struct FreeBlock {
  void operator()(char* p) const { free(p); }
};
using Block = std::unique_ptr<char, FreeBlock>;

// Hands the next slice of the input to zlib once it has taken the last one.
void feed(z_stream& zs, const char*& next, unsigned long& left) {
  if (zs.avail_in != 0 || left == 0) return;
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(next));
  zs.avail_in = sliceOf(left);
  next += zs.avail_in;
  left -= zs.avail_in;
}

Util::SharedArray<char> exactCopy(const char* bytes, unsigned long n) {
  Util::SharedArray<char> result(new char[n]);
  if (n != 0) memcpy(result.get(), bytes, n);
  return result;
}

}  // namespace

CU_EXPORT Util::SharedArray<char> CuFlateDecode(const char* data, unsigned long* len) {
  const unsigned long n = *len;
  z_stream zs;
  memset(&zs, 0, sizeof zs);
  if (inflateInit(&zs) != Z_OK) {
    throw Util::BaseException(L"CuFlateDecode: inflateInit failed in Stream::FlateDecode");
  }
  StreamEnd<inflateEnd> end(zs);

  // One output block, doubled when full: the output size is unknown, and
  // doubling keeps the work linear however far the data expands.
  unsigned long capacity = n < 4096 ? 4096 : n;
  Block out(static_cast<char*>(malloc(capacity)));
  if (out == nullptr) throw std::bad_alloc();
  unsigned long used = 0;
  const char* next = data;
  unsigned long left = n;
  for (;;) {
    feed(zs, next, left);
    if (used == capacity) {
      const unsigned long grown = capacity * 2;
      char* p = static_cast<char*>(realloc(out.get(), grown));
      if (p == nullptr) throw std::bad_alloc();
      out.release();
      out.reset(p);
      capacity = grown;
    }
    zs.next_out = reinterpret_cast<Bytef*>(out.get() + used);
    zs.avail_out = sliceOf(capacity - used);
    const uInt room = zs.avail_out;
    const int r = inflate(&zs, Z_NO_FLUSH);
    used += room - zs.avail_out;
    if (r == Z_STREAM_END) break;
    if (r != Z_OK) {
      throw Util::BaseException(L"CuFlateDecode: inflate failed (%d) in Stream::FlateDecode", r);
    }
  }
  Util::SharedArray<char> result = exactCopy(out.get(), used);
  *len = used;
  return result;
}

CU_EXPORT Util::SharedArray<char> CuFlateEncode(const char* data, unsigned long* len) {
  const unsigned long n = *len;
  z_stream zs;
  memset(&zs, 0, sizeof zs);
  if (deflateInit(&zs, Z_DEFAULT_COMPRESSION) != Z_OK) {
    throw Util::BaseException(L"deflateInit failed in Stream::FlateEncode");
  }
  StreamEnd<deflateEnd> end(zs);

  // Room for what deflate makes of incompressible input, with margin.
  const unsigned long capacity = static_cast<unsigned long>(static_cast<double>(n) * 1.004 + 11.0);
  Block out(static_cast<char*>(malloc(capacity)));
  if (out == nullptr) throw std::bad_alloc();
  unsigned long used = 0;
  const char* next = data;
  unsigned long left = n;
  int r = Z_OK;
  while (used < capacity) {
    feed(zs, next, left);
    zs.next_out = reinterpret_cast<Bytef*>(out.get() + used);
    zs.avail_out = sliceOf(capacity - used);
    const uInt room = zs.avail_out;
    // Only the call that holds the last input byte may finish the stream.
    r = deflate(&zs, left == 0 ? Z_FINISH : Z_NO_FLUSH);
    used += room - zs.avail_out;
    if (r != Z_OK) break;
  }
  if (r != Z_STREAM_END) {
    throw Util::BaseException(L"deflate failed (%d) in Stream::FlateEncode", r);
  }
  Util::SharedArray<char> result = exactCopy(out.get(), used);
  *len = used;
  return result;
}
