// Decodes arbitrary bytes with CuFlateDecode and checks it against zlib's
// own streaming inflate over the same bytes: both accept the same inputs and
// give the same output, and a failure leaves the caller's length alone.
//
// Under libFuzzer a custom mutator keeps the inputs streams: bytes mutated
// as they are rarely get past the header and the first block, so mostly the
// decoded text is mutated and compressed again, and a few compressed bytes
// may then be damaged or the stream cut; and zlib's progress counts as
// coverage (below).

#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "cu.h"
#include "fuzz_check.h"
#include "util.h"

namespace {

#ifdef FLATE_FUZZ_LIBFUZZER
// zlib carries no coverage instrumentation, so how far its inflate got goes
// to libFuzzer as extra features: the result, the failure's message, and
// the powers of two of the bytes taken and given. An input that meets a new
// failure or gets deeper into a stream is kept.
__attribute__((section("__libfuzzer_extra_counters"))) uint8_t gProgress[4 * 64];

unsigned log2Bucket(unsigned long n) {
  unsigned b = 0;
  while (n != 0 && b < 63) n >>= 1, ++b;
  return b;
}

void noteProgress(const z_stream& zs, int r) {
  gProgress[static_cast<unsigned>(r + 8) & 63] = 1;
  uint32_t h = 2166136261u;
  for (const char* p = zs.msg; p != nullptr && *p != 0; ++p) h = (h ^ static_cast<unsigned char>(*p)) * 16777619u;
  gProgress[64 + h % 64] = 1;
  gProgress[128 + log2Bucket(zs.total_in)] = 1;
  gProgress[192 + log2Bucket(zs.total_out)] = 1;
}
#else
void noteProgress(const z_stream&, int) {}
#endif

// Reference: one inflate stream fed everything, read in 64 KiB steps.
bool referenceInflate(const uint8_t* data, size_t size, std::string& out) {
  z_stream zs;
  memset(&zs, 0, sizeof zs);
  if (inflateInit(&zs) != Z_OK) return false;
  zs.next_in = const_cast<Bytef*>(data);
  zs.avail_in = static_cast<uInt>(size);
  std::vector<char> step(65536);
  int r;
  do {
    zs.next_out = reinterpret_cast<Bytef*>(step.data());
    zs.avail_out = static_cast<uInt>(step.size());
    r = inflate(&zs, Z_NO_FLUSH);
    out.append(step.data(), step.size() - zs.avail_out);
  } while (r == Z_OK);
  noteProgress(zs, r);
  inflateEnd(&zs);
  return r == Z_STREAM_END;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size heap copy lets the sanitizer see any read past the input.
  std::vector<char> input(data, data + size);
  std::string expected;
  const bool ok = referenceInflate(data, size, expected);
  unsigned long len = size;
  try {
    Util::SharedArray<char> out = CuFlateDecode(input.data(), &len);
    FUZZ_CHECK(ok);
    FUZZ_CHECK(len == expected.size());
    FUZZ_CHECK(len == 0 || memcmp(out.get(), expected.data(), len) == 0);
  } catch (const Util::BaseException&) {
    FUZZ_CHECK(!ok);
    FUZZ_CHECK(len == size);
  }
  return 0;
}

#ifdef FLATE_FUZZ_LIBFUZZER
extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace {

// A decoded text larger than this is cut before it is mutated: enough for
// many output doublings, small enough to keep the runs fast.
const size_t kPlainLimit = 1 << 20;

// plain compressed into out (at most maxSize bytes) with settings the
// generator picks; false when it does not fit.
bool deflateWith(std::minstd_rand& rng, const std::string& plain, uint8_t* out, size_t maxSize, size_t& size) {
  z_stream zs;
  memset(&zs, 0, sizeof zs);
  const int level = static_cast<int>(rng() % 10);
  const int windowBits = 9 + static_cast<int>(rng() % 7);
  const int memLevel = 1 + static_cast<int>(rng() % 9);
  const int strategy = static_cast<int>(rng() % 5);  // default, filtered, Huffman only, RLE, fixed
  if (deflateInit2(&zs, level, Z_DEFLATED, windowBits, memLevel, strategy) != Z_OK) return false;
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  zs.avail_in = static_cast<uInt>(plain.size());
  zs.next_out = out;
  zs.avail_out = static_cast<uInt>(maxSize);
  const int r = deflate(&zs, Z_FINISH);
  size = maxSize - zs.avail_out;
  deflateEnd(&zs);
  return r == Z_STREAM_END;
}

}  // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed) {
  std::minstd_rand rng(seed);
  // Now and then the compressed bytes themselves, for the header checks.
  if (rng() % 8 == 0) return LLVMFuzzerMutate(data, size, maxSize);
  std::string plain;
  if (!referenceInflate(data, size, plain) || plain.empty()) plain.assign(reinterpret_cast<char*>(data), size);
  if (plain.size() > kPlainLimit) plain.resize(kPlainLimit);
  const size_t used = plain.size();
  const size_t room = used * 2 + 64 < kPlainLimit ? used * 2 + 64 : kPlainLimit;
  plain.resize(room);
  plain.resize(LLVMFuzzerMutate(reinterpret_cast<uint8_t*>(&plain[0]), used, room));
  std::vector<uint8_t> out(maxSize);
  size_t n = 0;
  if (!deflateWith(rng, plain, out.data(), maxSize, n)) return LLVMFuzzerMutate(data, size, maxSize);
  if (n != 0) {
    switch (rng() % 4) {
      case 0:  // a valid stream
        break;
      case 1:  // a stream cut short
        n = rng() % n;
        break;
      default:  // a few damaged bytes, anywhere
        for (int k = 1 + static_cast<int>(rng() % 3); k > 0; --k)
          out[rng() % n] ^= static_cast<uint8_t>(1 + rng() % 255);
    }
  }
  memcpy(data, out.data(), n);
  return n;
}
#endif
