// CuPRegex::gmatch of a simple pattern over 10 MB of text, paired with the
// raw pcre_exec loop it rests on (same compiled pattern, no limits, pairs
// kept in a vector the same way), once in PCRE's interpreter and once with
// the pattern JIT-compiled as CuPRegex does. Target: gmatch at most 1.2 times
// the interpreter loop; the JIT loop shows what the class adds to the engine
// it actually runs.

#include <pcre.h>

#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "cu.h"

namespace {

constexpr size_t kTextBytes = 10u << 20;
const char kPattern[] = "[0-9]+";

const std::string& Text() {
  static const std::string text = [] {
    std::string t;
    const char* words[] = {"alpha ", "beta ", "1234 ", "gamma-", "42,", "delta\n", "x7 "};
    for (size_t i = 0; t.size() < kTextBytes; ++i) t += words[i % 7];
    t.resize(kTextBytes);
    return t;
  }();
  return text;
}

void BM_CuPRegexGmatch(benchmark::State& state) {
  const CuPRegex re(kPattern, 0);
  const std::string& s = Text();  // made before the timing starts
  size_t matches = 0;
  for (auto _ : state) {
    const std::vector<std::pair<int, int>> m = re.gmatch(s);
    matches = m.size();
    benchmark::DoNotOptimize(m.data());
  }
  state.counters["matches"] = static_cast<double>(matches);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTextBytes));
}

// The global match as a caller of pcre_exec writes it: every match from
// where the last one ended, stepping over an empty one.
void RawMatchLoop(benchmark::State& state, const pcre* re, const pcre_extra* extra) {
  const std::string& s = Text();
  const int n = static_cast<int>(s.size());
  size_t matches = 0;
  for (auto _ : state) {
    std::vector<std::pair<int, int>> m;
    int v[3];
    for (int pos = 0; pos < n;) {
      if (pcre_exec(re, extra, s.data(), n, pos, 0, v, 3) < 0) break;
      m.emplace_back(v[0], v[1]);
      pos = v[1] > v[0] ? v[1] : v[1] + 1;
    }
    matches = m.size();
    benchmark::DoNotOptimize(m.data());
  }
  state.counters["matches"] = static_cast<double>(matches);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTextBytes));
}

void BM_RawPcreExecLoop(benchmark::State& state) {
  const char* error;
  int offset;
  pcre* re = pcre_compile(kPattern, 0, &error, &offset, nullptr);
  RawMatchLoop(state, re, nullptr);
  pcre_free(re);
}

void BM_RawPcreJitLoop(benchmark::State& state) {
  const char* error;
  int offset;
  pcre* re = pcre_compile(kPattern, 0, &error, &offset, nullptr);
  pcre_extra* extra = pcre_study(re, PCRE_STUDY_JIT_COMPILE, &error);
  pcre_jit_stack* stack = pcre_jit_stack_alloc(64 << 10, 8 << 20);
  pcre_assign_jit_stack(extra, nullptr, stack);
  RawMatchLoop(state, re, extra);
  pcre_jit_stack_free(stack);
  pcre_free_study(extra);
  pcre_free(re);
}

BENCHMARK(BM_CuPRegexGmatch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawPcreExecLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawPcreJitLoop)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
