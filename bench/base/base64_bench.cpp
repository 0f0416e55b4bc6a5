// Base64 encode and decode of 64 MB of random bytes, paired with Python's
// binascii doing the same in the same run (Debian's /usr/bin/python3; it
// times itself, best of three, and the benchmark reports that time).
// Target: ours at least twice binascii's throughput.

#include <stdlib.h>

#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "cu.h"
#include "run_program.h"

namespace {

// The count must stay a multiple of 8, because Data() writes eight bytes per step with no bounds
// check.
constexpr long kBytes = 64l << 20;

// Built on the first call and then shared. The fixed seed gives the same bytes in every run.
const std::vector<unsigned char>& Data() {
  static const std::vector<unsigned char> data = [] {
    std::vector<unsigned char> d(static_cast<size_t>(kBytes));
    std::mt19937_64 rng(5);
    for (size_t i = 0; i < d.size(); i += 8) {
      const uint64_t v = rng();
      // Lowest byte first, whatever the machine's byte order: 0x0807060504030201 is stored as 1,
      // 2, 3 up to 8.
      for (size_t k = 0; k < 8; ++k) d[i + k] = static_cast<unsigned char>(v >> (8 * k));
    }
    return d;
  }();
  return data;
}

const std::string& Encoded() {
  static const std::string text = [] {
    std::string t(static_cast<size_t>(CuBase64EncodedLength(kBytes)), '\0');
    CuBase64Encode(Data().data(), kBytes, &t[0]);
    return t;
  }();
  return text;
}

void BM_CuBase64Encode(benchmark::State& state) {
  std::string out(static_cast<size_t>(CuBase64EncodedLength(kBytes)), '\0');
  const unsigned char* data = Data().data();  // made before the timing starts
  for (auto _ : state) {
    CuBase64Encode(data, kBytes, &out[0]);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * kBytes);
}

void BM_CuBase64Decode(benchmark::State& state) {
  std::vector<unsigned char> out(static_cast<size_t>(kBytes) + 1);
  const std::string& text = Encoded();
  for (auto _ : state) {
    // Capacity going in, decoded length coming out, so it is set again before each call. It starts
    // at kBytes + 1, which lets the check below tell a written length from an untouched one.
    long len = static_cast<long>(out.size());
    if (CuBase64Decode(text.c_str(), out.data(), &len) != 0 || len != kBytes) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(out.data());
  }
  // Counts decoded bytes, not the longer text, so the rate compares directly with the Python one.
  state.SetBytesProcessed(state.iterations() * kBytes);
}

// Python's best time of three for one direction on its own 64 MB.
double PythonSeconds(const char* direction) {
  // Making the data and text happens before the clock starts. A direction other than "encode"
  // times decoding.
  const std::string script = std::string(
      "import binascii,os,sys,time\n"
      "data=os.urandom(64<<20)\n"
      "text=binascii.b2a_base64(data,newline=False)\n"
      "best=1e9\n"
      "for _ in range(3):\n"
      "  t=time.perf_counter()\n") +
      (std::string(direction) == "encode" ? "  binascii.b2a_base64(data,newline=False)\n" : "  binascii.a2b_base64(text)\n") +
      "  best=min(best,time.perf_counter()-t)\n"
      "print(best)\n";
  const test_support::ProgramResult r = test_support::RunPython(script);
  // Output that is not a number becomes 0 and a failed run -1; the caller rejects both.
  return r.status == 0 ? atof(r.out.c_str()) : -1;
}

void BM_PythonBinascii(benchmark::State& state, const char* direction) {
  for (auto _ : state) {
    const double seconds = PythonSeconds(direction);
    if (seconds <= 0) {
      state.SkipWithError("python3 did not run");
      break;
    }
    // Takes effect through UseManualTime in the registration, keeping interpreter start-up out of
    // the result.
    state.SetIterationTime(seconds);
  }
  state.SetBytesProcessed(state.iterations() * kBytes);
}

BENCHMARK(BM_CuBase64Encode)->Unit(benchmark::kMillisecond);
// One iteration is enough because the script itself repeats three times. The first "encode" names
// the case, the second is the argument passed.
BENCHMARK_CAPTURE(BM_PythonBinascii, encode, "encode")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CuBase64Decode)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PythonBinascii, decode, "decode")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
