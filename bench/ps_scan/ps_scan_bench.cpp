// The scan with its clip-neutral copy over a 100 MB PostScript file (a
// hex-encoded ICC profile, long lines full of clipping operators, ordinary
// drawing lines), paired with cp of the same file: in process through the
// stand-in host, and as psscan --copy on the shipped plug-in.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string.h>
#include <wchar.h>

#include <string>

#include "ovsdk.h"
#include "ovsdk_host.h"

namespace {

// A lower bound for the file: the fixture writes whole rounds until it is reached. The throughput
// figures use this value, not the slightly larger real size.
const size_t kFileSize = 100u << 20;

struct Fixture {
  std::string dir, input, cpTarget;
  Fixture() {
    const char* tmp = getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp. mkdtemp then replaces the X's inside dir
    // itself.
    dir = std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/ps_scan_bench.XXXXXX";
    if (mkdtemp(&dir[0]) == nullptr) abort();
    input = dir + "/big.ps";
    cpTarget = dir + "/cp.ps";
    FILE* f = fopen(input.c_str(), "wb");
    if (f == nullptr) abort();
    std::string head = "%!PS-Adobe-3.0\n%%BoundingBox: 0 0 612 792\n%%Pages: 1\n%%EndComments\n";
    head += "%%BeginICCProfile: (bench) 4096 Hex\n";
    // 128 lines of 32 bytes give the 4096 bytes announced in the BeginICCProfile comment.
    for (int line = 0; line < 128; ++line) {
      head += "% ";
      for (int i = 0; i < 32; ++i) {
        static const char digits[] = "0123456789ABCDEF";
        const unsigned v = static_cast<unsigned>(line * 32 + i) & 0xFF;
        head += digits[v >> 4];
        head += digits[v & 15];
      }
      head += "\n";
    }
    head += "%%EndICCProfile\n";
    fwrite(head.data(), 1, head.size(), f);
    std::string clipLine;
    while (clipLine.size() < 60000) clipLine += "0 0 10 10 rectclip 1 0 0 setrgbcolor 0 0 5 5 rectfill clip ";
    clipLine += "\n";
    std::string drawing;
    for (int i = 0; i < 200; ++i) drawing += "newpath 10 20 moveto 30 40 lineto 50 60 lineto closepath fill\n";
    size_t written = head.size();
    // A round is one clip line of 60,004 bytes and 12,400 bytes of drawing, so the loop overshoots
    // by less than 72,404 bytes.
    while (written < kFileSize) {
      fwrite(clipLine.data(), 1, clipLine.size(), f);
      fwrite(drawing.data(), 1, drawing.size(), f);
      written += clipLine.size() + drawing.size();
    }
    fputs("showpage\n%%EOF\n", f);
    fclose(f);
  }
  // rmdir only removes an empty directory, so the files go first.
  ~Fixture() {
    remove(cpTarget.c_str());
    remove(input.c_str());
    rmdir(dir.c_str());
  }
};

// Built on the first call and shared by the three benchmarks, so the big file is written once per
// run.
Fixture& fixture() {
  static Fixture sFixture;
  return sFixture;
}

// Converts each byte on its own, which is right for ASCII paths only.
std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

void BM_ScanPSFileWithCopy(benchmark::State& state) {
  Fixture& fx = fixture();
  ovhost::Reset();
  OvSDK_InitMainInterface(ovhost::Main(0));
  const std::wstring tempPath = Wide(fx.dir) + L"/";
  ovhost::SetProperty(L"paths.TempPath", tempPath.c_str());
  const std::wstring input = Wide(fx.input);
  for (auto _ : state) {
    OvSDK_PSFileInfo info;
    wchar_t* copy = nullptr;
    if (OvSDK_ScanPSFile(input.c_str(), &info, true, true, &copy) != 0) state.SkipWithError("scan failed");
    // Deleting the copy and freeing the results is kept out of the measured time.
    state.PauseTiming();
    if (copy != nullptr) remove(std::string(copy, copy + wcslen(copy)).c_str());
    OvSDK_Free(copy);
    OvSDK_Free(info.iccProfile);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}
BENCHMARK(BM_ScanPSFileWithCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_PsscanCopy(benchmark::State& state) {
  Fixture& fx = fixture();
  const std::string command = std::string(PSSCAN_EXE) + " '" + fx.input + "' --copy";
  for (auto _ : state) {
    FILE* p = popen(command.c_str(), "r");
    char line[4096];
    std::string copy;
    // Reads to the end of the output, keeping the path after the prefix: "copy /a/b.ps" yields
    // "/a/b.ps". If several lines match, the last one counts.
    while (fgets(line, sizeof line, p) != nullptr)
      if (strncmp(line, "copy ", 5) == 0) copy.assign(line + 5, strcspn(line + 5, "\n"));
    if (pclose(p) != 0) state.SkipWithError("psscan failed");
    state.PauseTiming();
    remove(copy.c_str());
    // Cuts the path at its last slash, "/a/b.ps" to "/a", and removes that directory if nothing
    // else is in it.
    rmdir(copy.substr(0, copy.rfind('/')).c_str());
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}
BENCHMARK(BM_PsscanCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The anchor: cp of the same file (plain copy, no reflink).
void BM_Cp(benchmark::State& state) {
  Fixture& fx = fixture();
  const std::string command = "cp --reflink=never '" + fx.input + "' '" + fx.cpTarget + "'";
  for (auto _ : state) {
    if (system(command.c_str()) != 0) state.SkipWithError("cp failed");
    state.PauseTiming();
    // With the target gone, each cp creates a new file instead of overwriting the previous one.
    remove(fx.cpTarget.c_str());
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}
BENCHMARK(BM_Cp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
