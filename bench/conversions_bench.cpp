// Throughput of the whole-text UTF-8 conversions against glibc's iconv doing
// the same conversion, on 1 MB of ASCII and of mixed text (ASCII, two- and
// three-byte characters). Bytes processed are UTF-8 bytes in both directions.
// iconv writes into a buffer made once; ours allocate their result every time.
//
// The short-string cases are what every parse event converts: a name, an
// attribute or a short text of 8 to 32 ASCII characters. Their anchor is a
// plain widening loop into a ready buffer, the least such a conversion costs.

#include <iconv.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "cu.h"

namespace {

constexpr size_t kTextBytes = 1 << 20;

std::string MakeAscii() {
  std::string s;
  const char* words[] = {"<item id=\"", "42\">", "markup ", "text, ", "</item>\n", "value "};
  for (size_t i = 0; s.size() < kTextBytes; ++i) s += words[i % 6];
  s.resize(kTextBytes);
  return s;
}

std::string MakeMixed() {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> pick(0, 99);
  std::uniform_int_distribution<uint32_t> ascii(0x20, 0x7E), two(0xA0, 0x7FF), three(0x800, 0xD7FF);
  std::wstring w;
  size_t bytes = 0;
  while (bytes < kTextBytes - 3) {
    const int p = pick(rng);
    const uint32_t u = p < 50 ? ascii(rng) : p < 80 ? two(rng) : three(rng);
    w.push_back(static_cast<wchar_t>(u));
    bytes += u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
  }
  char* s = CuStrDupUTF8(w.c_str());
  std::string out(s);
  CuFree(s);
  return out;
}

const std::string& Ascii() {
  static const std::string s = MakeAscii();
  return s;
}

const std::string& Mixed() {
  static const std::string s = MakeMixed();
  return s;
}

std::wstring WideOf(const std::string& utf8) {
  wchar_t* w = CuStrDup16(utf8.c_str(), 0);
  std::wstring out(w);
  CuFree(w);
  return out;
}

void StrDup16(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    wchar_t* w = CuStrDup16(text.c_str(), 0);
    benchmark::DoNotOptimize(w);
    CuFree(w);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void StrDupUtf8(benchmark::State& state, const std::string& text) {
  const std::wstring wide = WideOf(text);
  for (auto _ : state) {
    char* s = CuStrDupUTF8(wide.c_str());
    benchmark::DoNotOptimize(s);
    CuFree(s);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void Iconv(benchmark::State& state, const char* to, const char* from, const void* data, size_t bytes,
           size_t utf8Bytes) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    state.SkipWithError("iconv_open failed");
    return;
  }
  std::vector<char> out(bytes * 4 + 16);
  for (auto _ : state) {
    char* in = const_cast<char*>(static_cast<const char*>(data));
    size_t inLeft = bytes;
    char* o = out.data();
    size_t outLeft = out.size();
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &in, &inLeft, &o, &outLeft) == static_cast<size_t>(-1)) {
      state.SkipWithError("iconv failed");
      break;
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  iconv_close(cd);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * utf8Bytes));
}

void IconvToWide(benchmark::State& state, const std::string& text) {
  Iconv(state, "WCHAR_T", "UTF-8", text.data(), text.size(), text.size());
}

void IconvToUtf8(benchmark::State& state, const std::string& text) {
  const std::wstring wide = WideOf(text);
  Iconv(state, "UTF-8", "WCHAR_T", wide.data(), wide.size() * sizeof(wchar_t), text.size());
}

void BM_StrDup16_Ascii(benchmark::State& s) { StrDup16(s, Ascii()); }
void BM_Iconv_ToWide_Ascii(benchmark::State& s) { IconvToWide(s, Ascii()); }
void BM_StrDup16_Mixed(benchmark::State& s) { StrDup16(s, Mixed()); }
void BM_Iconv_ToWide_Mixed(benchmark::State& s) { IconvToWide(s, Mixed()); }
void BM_StrDupUTF8_Ascii(benchmark::State& s) { StrDupUtf8(s, Ascii()); }
void BM_Iconv_ToUtf8_Ascii(benchmark::State& s) { IconvToUtf8(s, Ascii()); }
void BM_StrDupUTF8_Mixed(benchmark::State& s) { StrDupUtf8(s, Mixed()); }
void BM_Iconv_ToUtf8_Mixed(benchmark::State& s) { IconvToUtf8(s, Mixed()); }

BENCHMARK(BM_StrDup16_Ascii);
BENCHMARK(BM_Iconv_ToWide_Ascii);
BENCHMARK(BM_StrDup16_Mixed);
BENCHMARK(BM_Iconv_ToWide_Mixed);
BENCHMARK(BM_StrDupUTF8_Ascii);
BENCHMARK(BM_Iconv_ToUtf8_Ascii);
BENCHMARK(BM_StrDupUTF8_Mixed);
BENCHMARK(BM_Iconv_ToUtf8_Mixed);

std::string ShortText(size_t n) {
  const char letters[] = "characterDataHandler-startElement";
  return std::string(letters, n);
}

void BM_Short_StrCpy16_String(benchmark::State& state) {
  const std::string text = ShortText(static_cast<size_t>(state.range(0)));
  std::wstring out;
  for (auto _ : state) {
    benchmark::DoNotOptimize(CuStrCpy16(out, text.c_str(), 0, 0));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_Short_StrCpy16_Buffer(benchmark::State& state) {
  const std::string text = ShortText(static_cast<size_t>(state.range(0)));
  wchar_t out[64];
  for (auto _ : state) {
    benchmark::DoNotOptimize(CuStrCpy16(out, text.c_str(), 64, 0));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_Short_StrDup16(benchmark::State& state) {
  const std::string text = ShortText(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    wchar_t* w = CuStrDup16(text.c_str(), 0);
    benchmark::DoNotOptimize(w);
    CuFree(w);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_Short_WidenLoop(benchmark::State& state) {
  const std::string text = ShortText(static_cast<size_t>(state.range(0)));
  wchar_t out[64];
  for (auto _ : state) {
    const char* s = text.c_str();
    size_t n = strlen(s);
    benchmark::DoNotOptimize(s);
    for (size_t i = 0; i <= n; ++i) out[i] = static_cast<unsigned char>(s[i]);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

BENCHMARK(BM_Short_StrCpy16_String)->Arg(8)->Arg(16)->Arg(32);
BENCHMARK(BM_Short_StrCpy16_Buffer)->Arg(8)->Arg(16)->Arg(32);
BENCHMARK(BM_Short_StrDup16)->Arg(8)->Arg(16)->Arg(32);
BENCHMARK(BM_Short_WidenLoop)->Arg(8)->Arg(16)->Arg(32);

}  // namespace

BENCHMARK_MAIN();
