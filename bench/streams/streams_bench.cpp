// ReadLine over a 100 MB UTF-8 file through Util::File + Util::StreamBuffer
// against std::getline on an std::ifstream and fgets, and Write / WriteChar
// of the same text against fwrite. The text is mostly ASCII with a two- or
// three-byte character in about one line of four, lines of 20 to 120 bytes.
// The anchors read bytes; ours decodes every line into wide characters.

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "cu.h"
#include "util_streams.h"

namespace {

// The block size is a lower bound: whole lines are appended until it is reached, so a block runs
// past 1 MiB by less than one line. The file then passes 100 MiB by a few kilobytes at most and
// still holds exactly 100 blocks, which the write benchmarks' 100 repetitions rely on.
constexpr size_t kFileBytes = 100u << 20;
constexpr size_t kBlockBytes = 1u << 20;  // the written text: this block 100 times

std::string MakeBlock() {
  // A fixed seed gives the same text on each run, so timings stay comparable.
  std::mt19937 rng(11);
  std::string block;
  const char* ascii[] = {"stream ", "buffer ", "line ", "text ", "42 ", "value "};
  const char* wide[] = {"caf\xC3\xA9 ", "\xE2\x82\xAC "};
  while (block.size() < kBlockBytes) {
    size_t len = 20 + rng() % 100;
    std::string line;
    bool mixed = rng() % 4 == 0;
    while (line.size() < len) line += mixed && rng() % 8 == 0 ? wide[rng() % 2] : ascii[rng() % 6];
    block += line + "\n";
  }
  return block;
}

const std::string& Block() {
  static const std::string block = MakeBlock();
  return block;
}

// The first call creates the folder and file; later calls return the stored path, so the
// benchmarks share one input.
const std::string& TextFile() {
  static std::string path;
  if (path.empty()) {
    char dir[] = "/tmp/streams_bench_XXXXXX";
    if (mkdtemp(dir) == nullptr) abort();
    static std::string folder = dir;
    path = folder + "/text.txt";
    // Registered after folder is constructed, so the handler runs before that string is destroyed.
    // Both files go first because rmdir removes only an empty directory.
    atexit([] {
      unlink((folder + "/text.txt").c_str());
      unlink((folder + "/text.txt.out").c_str());
      rmdir(folder.c_str());
    });
    FILE* f = fopen(path.c_str(), "wb");
    for (size_t written = 0; written < kFileBytes; written += Block().size()) fwrite(Block().data(), 1, Block().size(), f);
    fclose(f);
  }
  return path;
}

std::vector<std::wstring> WideLines() {
  std::vector<std::wstring> lines;
  size_t start = 0;
  const std::string& b = Block();
  while (start < b.size()) {
    // Each line of the block ends in a line feed, so find succeeds, and start lands exactly on
    // b.size() after the last one.
    size_t nl = b.find('\n', start);
    std::string line = b.substr(start, nl - start);
    wchar_t* w = CuStrDup16(line.c_str());
    lines.emplace_back(w);
    // The wstring has made its own copy, so the converted buffer can be released here.
    CuFree(w);
    start = nl + 1;
  }
  return lines;
}

// Measures the real file, since its length is slightly above kFileBytes.
long FileSize() {
  FILE* f = fopen(TextFile().c_str(), "rb");
  fseek(f, 0, SEEK_END);
  long n = ftell(f);
  fclose(f);
  return n;
}

void BM_ReadLine_StreamBuffer(benchmark::State& state) {
  // Both calls return the same static string, so the iterators form a valid pair. Widening char by
  // char suffices for an ASCII path.
  std::wstring path(TextFile().begin(), TextFile().end());
  for (auto _ : state) {
    Util::File f(path.c_str(), L"r", Util::TypeUTF8);
    // Declared after f, so it is destroyed before the file it refers to.
    Util::StreamBuffer sb(f, 65536);
    std::wstring line;
    size_t chars = 0;
    while (sb.ReadLine(line)) chars += line.size();
    benchmark::DoNotOptimize(chars);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * FileSize());
}

void BM_ReadLine_StdGetline(benchmark::State& state) {
  for (auto _ : state) {
    std::ifstream in(TextFile(), std::ios::binary);
    std::string line;
    size_t chars = 0;
    while (std::getline(in, line)) chars += line.size();
    benchmark::DoNotOptimize(chars);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * FileSize());
}

void BM_ReadLine_Fgets(benchmark::State& state) {
  for (auto _ : state) {
    FILE* f = fopen(TextFile().c_str(), "rb");
    // Generated lines stay far below 4096 bytes, so one fgets call takes one whole line, line feed
    // included.
    char line[4096];
    size_t chars = 0;
    while (fgets(line, sizeof line, f) != nullptr) chars += strlen(line);
    fclose(f);
    benchmark::DoNotOptimize(chars);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * FileSize());
}

// Must match the name that TextFile's exit handler unlinks.
std::string OutPath() { return TextFile() + ".out"; }

void BM_Write_StreamBufferWriteLine(benchmark::State& state) {
  std::vector<std::wstring> lines = WideLines();
  std::string out = OutPath();
  std::wstring path(out.begin(), out.end());
  for (auto _ : state) {
    Util::File f(path.c_str(), L"w", Util::TypeUTF8);
    Util::StreamBuffer sb(f, 65536);
    for (int rep = 0; rep < 100; ++rep)
      for (const auto& l : lines) sb.WriteLine(l.c_str());
    // Flushing inside the loop keeps the last, partly filled buffer in the timed work.
    sb.Flush();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 100 * static_cast<int64_t>(Block().size()));
}

void BM_Write_StreamBufferWriteChar(benchmark::State& state) {
  std::vector<std::wstring> lines = WideLines();
  std::string out = OutPath();
  std::wstring path(out.begin(), out.end());
  for (auto _ : state) {
    Util::File f(path.c_str(), L"w", Util::TypeUTF8);
    Util::StreamBuffer sb(f, 65536);
    for (int rep = 0; rep < 100; ++rep)
      for (const auto& l : lines) {
        for (wchar_t c : l) sb.WriteChar(c);
        // The stored lines were cut before their line feed, so it is written back here.
        sb.WriteChar(L'\n');
      }
    sb.Flush();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 100 * static_cast<int64_t>(Block().size()));
}

void BM_Write_Fwrite(benchmark::State& state) {
  // The same lines as UTF-8 bytes, one fwrite per line.
  std::vector<std::string> lines;
  size_t start = 0;
  const std::string& b = Block();
  while (start < b.size()) {
    size_t nl = b.find('\n', start);
    // The + 1 keeps the line feed, so one fwrite emits the complete line.
    lines.push_back(b.substr(start, nl - start + 1));
    start = nl + 1;
  }
  std::string out = OutPath();
  for (auto _ : state) {
    FILE* f = fopen(out.c_str(), "wb");
    for (int rep = 0; rep < 100; ++rep)
      for (const auto& l : lines) fwrite(l.data(), 1, l.size(), f);
    // Closing also writes out what stdio still buffers, so that cost is timed too.
    fclose(f);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 100 * static_cast<int64_t>(Block().size()));
}

BENCHMARK(BM_ReadLine_StreamBuffer)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ReadLine_StdGetline)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ReadLine_Fgets)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Write_StreamBufferWriteLine)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Write_StreamBufferWriteChar)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Write_Fwrite)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

// Stays outside the unnamed namespace because it defines main.
BENCHMARK_MAIN();
