// CuFlateEncode and CuFlateDecode of 64 MB against zlib's one-call
// compress2 and uncompress on the same bytes. The input is text-like (words
// and markup, about 4:1 under the default level), so both sides spend their
// time in deflate and inflate and the ratio shows our slicing, growth and
// final copy. The anchors are given what they need up front: compress2 a
// buffer of compressBound, uncompress one of the exact decoded size.

#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include <memory>
#include <random>
#include <string>

#include <benchmark/benchmark.h>

#include "cu.h"
#include "util.h"

namespace {

constexpr size_t kBytes = 64u << 20;

const std::string& Plain() {
  static const std::string text = [] {
    std::mt19937 rng(3);
    const char* words[] = {"alpha ", "beta ", "gamma ", "delta\n", "<item id=\"", "\"/>", "epsilon ", "42 "};
    std::string s;
    s.reserve(kBytes + 16);
    while (s.size() < kBytes) {
      s += words[rng() % 8];
      if (rng() % 5 == 0) s += std::to_string(rng() % 100000);
    }
    s.resize(kBytes);
    return s;
  }();
  return text;
}

const std::string& Packed() {
  static const std::string packed = [] {
    unsigned long len = Plain().size();
    Util::SharedArray<char> out = CuFlateEncode(Plain().data(), &len);
    return std::string(out.get(), len);
  }();
  return packed;
}

void BM_CuFlateEncode(benchmark::State& state) {
  const std::string& in = Plain();
  for (auto _ : state) {
    unsigned long len = in.size();
    Util::SharedArray<char> out = CuFlateEncode(in.data(), &len);
    benchmark::DoNotOptimize(out.get());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

void BM_compress2(benchmark::State& state) {
  const std::string& in = Plain();
  for (auto _ : state) {
    uLongf len = compressBound(in.size());
    std::unique_ptr<Bytef[]> out(new Bytef[len]);
    if (compress2(out.get(), &len, reinterpret_cast<const Bytef*>(in.data()), in.size(), Z_DEFAULT_COMPRESSION) !=
        Z_OK) {
      state.SkipWithError("compress2 failed");
    }
    benchmark::DoNotOptimize(out.get());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

void BM_CuFlateDecode(benchmark::State& state) {
  const std::string& in = Packed();
  for (auto _ : state) {
    unsigned long len = in.size();
    Util::SharedArray<char> out = CuFlateDecode(in.data(), &len);
    benchmark::DoNotOptimize(out.get());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Plain().size()));
}

void BM_uncompress(benchmark::State& state) {
  const std::string& in = Packed();
  for (auto _ : state) {
    uLongf len = Plain().size();
    std::unique_ptr<Bytef[]> out(new Bytef[len]);
    if (uncompress(out.get(), &len, reinterpret_cast<const Bytef*>(in.data()), in.size()) != Z_OK) {
      state.SkipWithError("uncompress failed");
    }
    benchmark::DoNotOptimize(out.get());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Plain().size()));
}

BENCHMARK(BM_CuFlateEncode)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_compress2)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_CuFlateDecode)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_uncompress)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
