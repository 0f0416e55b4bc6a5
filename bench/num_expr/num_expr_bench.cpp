// The expression evaluator against its anchor, Python's eval of the same text
// with the math module's names: one million evaluations each. The Python run
// reports its own time; the anchor's row carries the ratio of the two.
#include <benchmark/benchmark.h>

#include <math.h>

#include <chrono>
#include <string>

#include "cu.h"
#include "run_program.h"

namespace {

// 40 tokens, valid in both languages with the same meaning.
const char kText[] = "sqrt(2.5)*3+sin(pi/4)-cos(0.5)/7+log(10)*exp(1.5)-atan2(1,2)+-7";
constexpr int kEvaluations = 1000000;

std::wstring WideText() { return std::wstring(kText, kText + sizeof kText - 1); }

// Seconds per evaluation of ours, measured outside the benchmark loop for the ratio.
double OursPerEval() {
  const std::wstring text = WideText();
  const auto start = std::chrono::steady_clock::now();
  double sum = 0;
  for (int i = 0; i < kEvaluations; ++i) sum += CuNumExprEval(text.c_str());
  benchmark::DoNotOptimize(sum);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / kEvaluations;
}

void BM_CuNumExprEval(benchmark::State& state) {
  const std::wstring text = WideText();
  for (auto _ : state) benchmark::DoNotOptimize(CuNumExprEval(text.c_str()));
  if (fabs(CuNumExprEval(text.c_str()) - 8.18097716982017) > 1e-12 || expr_error != 0) {
    state.SkipWithError("wrong value");
  }
}
BENCHMARK(BM_CuNumExprEval)->Iterations(kEvaluations)->Unit(benchmark::kNanosecond);

void BM_PythonEval(benchmark::State& state) {
  const std::string script = std::string(
                                 "import math, time\n"
                                 "names = vars(math)\n"
                                 "text = '") + kText + "'\n" +
                             "n = " + std::to_string(kEvaluations) +
                             "\n"
                             "start = time.perf_counter()\n"
                             "for _ in range(n):\n"
                             "    eval(text, {'__builtins__': {}}, names)\n"
                             "print((time.perf_counter() - start) / n)\n";
  for (auto _ : state) {
    int status;
    const std::string out = test_support::RunProgram({test_support::kPython, "-c", script}, "", &status);
    if (status != 0 || out.empty()) {
      state.SkipWithError("python3 failed");
      return;
    }
    const double perEval = std::stod(out);
    state.SetIterationTime(perEval * kEvaluations);
    state.counters["ns_per_eval"] = perEval * 1e9;
    state.counters["python_over_ours"] = perEval / OursPerEval();
  }
}
BENCHMARK(BM_PythonEval)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
