// CuStrSplit of a 1 MB wide text holding 100,000 separators against a raw
// pcre_exec loop over the same text as bytes. The first anchor only finds
// the matches; the second also cuts the 100,001 wide pieces CuStrSplit hands
// back, so the two ratios show what the split adds to the matching and what
// it adds to the pieces themselves.

#include <pcre.h>

#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "cu.h"

namespace {

constexpr int kSeparators = 100000;
constexpr size_t kChars = 1000000;

const std::string& Narrow() {
  static const std::string text = [] {
    std::mt19937 rng(5);
    std::string s;
    const size_t piece = kChars / kSeparators - 1;
    for (int i = 0; i < kSeparators; ++i) {
      for (size_t j = 0; j < piece; ++j) s += static_cast<char>('a' + rng() % 26);
      s += ',';
    }
    s.resize(kChars);
    return s;
  }();
  return text;
}

const std::wstring& Wide() {
  static const std::wstring text(Narrow().begin(), Narrow().end());
  return text;
}

void BM_CuStrSplit(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<std::wstring> out;
    const long n = CuStrSplit(Wide().c_str(), L",", out);
    if (n != kSeparators + 1) state.SkipWithError("wrong piece count");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kChars));
}

void BM_pcre_exec_loop(benchmark::State& state) {
  const char* error = nullptr;
  int offset = 0;
  pcre* re = pcre_compile(",", 0, &error, &offset, nullptr);
  const std::string& s = Narrow();
  for (auto _ : state) {
    int ovector[3];
    int start = 0, count = 0;
    while (pcre_exec(re, nullptr, s.data(), static_cast<int>(s.size()), start, 0, ovector, 3) > 0) {
      ++count;
      start = ovector[1];
    }
    if (count != kSeparators) state.SkipWithError("wrong match count");
    benchmark::DoNotOptimize(count);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kChars));
  pcre_free(re);
}

// The same loop also cutting the wide pieces that CuStrSplit hands back.
void BM_pcre_exec_loop_pieces(benchmark::State& state) {
  const char* error = nullptr;
  int offset = 0;
  pcre* re = pcre_compile(",", 0, &error, &offset, nullptr);
  const std::string& s = Narrow();
  const wchar_t* w = Wide().c_str();
  for (auto _ : state) {
    std::vector<std::wstring> out;
    int ovector[3];
    int start = 0;
    while (pcre_exec(re, nullptr, s.data(), static_cast<int>(s.size()), start, 0, ovector, 3) > 0) {
      out.emplace_back(w + start, w + ovector[0]);
      start = ovector[1];
    }
    out.emplace_back(w + start, w + s.size());
    if (out.size() != kSeparators + 1) state.SkipWithError("wrong piece count");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kChars));
  pcre_free(re);
}

BENCHMARK(BM_CuStrSplit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_pcre_exec_loop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_pcre_exec_loop_pieces)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
