// Throughput of the whole-text UTF-8 conversions against glibc's iconv doing
// the same conversion, on 1 MB of ASCII and of mixed text (ASCII, two- and
// three-byte characters). Bytes processed are UTF-8 bytes in both directions.
// iconv writes into a buffer made once; ours allocate their result every time.
//
// The short-string cases are what every parse event converts: a name, an
// attribute or a short text of 8 to 32 ASCII characters. Their anchor is a
// plain widening loop into a ready buffer, the least such a conversion costs.
//
// The event cases convert a text as the parse-event bridges get it from expat
// (bytes and a length, no terminator) into a 256-unit stack buffer: the
// one-pass checked decoder against what the bridges did before it (copy to
// add a terminator, measure, then CuStrCpy16's count and decode). The document
// cases do the same for every name, attribute and text of a 1 MB document
// shaped like the script road's (bench/script_road/make_doc.py), anchored on
// expat with empty handlers.

#include <iconv.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <expat.h>

#include "../utility/base/utf8.h"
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

// The two ways of converting an event's string into a 256-unit buffer. Texts
// come as bytes and a length, names and attribute values NUL-terminated;
// strings of 256 bytes and more (none here) would take a block of their own.
constexpr size_t kEventUnits = 256;

// What the bridges did before the checked decoder: a copy that adds the
// terminator (texts), a measure, then CuStrCpy16's count and decode.
void CopyCountDecodeString(const char* s, wchar_t* out) {
  if (strlen(s) < kEventUnits) CuStrCpy16(out, s, kEventUnits, 0);
}

void CopyCountDecodeText(const char* s, size_t n, wchar_t* out) {
  char copy[kEventUnits];
  if (n >= sizeof copy) return;
  memcpy(copy, s, n);
  copy[n] = 0;
  CopyCountDecodeString(copy, out);
}

void CheckedText(const char* s, size_t n, wchar_t* out) {
  const long units = cu::detail::Utf8DecodeChecked(reinterpret_cast<const unsigned char*>(s), n, out);
  out[units > 0 ? units : 0] = 0;
}

void CheckedString(const char* s, wchar_t* out) { CheckedText(s, strlen(s), out); }

struct BridgeWay {
  void (*text)(const char* s, size_t n, wchar_t* out);
  void (*string)(const char* s, wchar_t* out);
};

const BridgeWay kCopyCountDecode{CopyCountDecodeText, CopyCountDecodeString};
const BridgeWay kChecked{CheckedText, CheckedString};

// ASCII of the given length, or with an e acute (two bytes) near the end as in
// "text 0 & mor\xC3\xA9" when mixed.
std::string EventText(size_t n, bool mixed) {
  std::string s;
  while (s.size() < n) s += ShortText(33);
  s.resize(n);
  if (mixed && n >= 3) s.replace(n - 3, 2, "\xC3\xA9");
  return s;
}

void EventText(benchmark::State& state, const BridgeWay& way, bool mixed) {
  const std::string text = EventText(static_cast<size_t>(state.range(0)), mixed);
  for (auto _ : state) {
    const char* s = text.data();
    benchmark::DoNotOptimize(s);
    wchar_t out[kEventUnits];
    way.text(s, text.size(), out);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_Event_CopyCountDecode_Ascii(benchmark::State& s) { EventText(s, kCopyCountDecode, false); }
void BM_Event_Checked_Ascii(benchmark::State& s) { EventText(s, kChecked, false); }
void BM_Event_CopyCountDecode_Mixed(benchmark::State& s) { EventText(s, kCopyCountDecode, true); }
void BM_Event_Checked_Mixed(benchmark::State& s) { EventText(s, kChecked, true); }

// Many small items with attributes, an entity reference each and an e acute
// in every tenth, as the script road's document has them.
std::string MakeDocument() {
  std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<catalog>\n";
  uint32_t state = 12345;
  for (int n = 0; doc.size() < kTextBytes; ++n) {
    if (n % 50 == 0) {
      if (n != 0) doc += "  </group>\n";
      doc += "  <group n=\"" + std::to_string(n / 50) + "\" label=\"g" + std::to_string(n / 50 % 97) + "\">\n";
    }
    state = (state * 1103515245u + 12345u) & 0x7FFFFFFF;
    const std::string id = std::to_string(n);
    const std::string kind = "k" + std::to_string(state % 13);
    const std::string accent = n % 10 == 0 ? "\xC3\xA9" : "e";
    doc += "    <item id=\"" + id + "\" kind=\"" + kind + "\">";
    if (state % 4 == 0) {
      doc += "<name lang=\"en\">nam" + accent + " " + id + "</name>text " + id + " &amp; more";
    } else {
      doc += "text " + id + " &amp; mor" + accent;
    }
    doc += "</item>\n";
  }
  return doc + "  </group>\n</catalog>\n";
}

const std::string& Document() {
  static const std::string s = MakeDocument();
  return s;
}

// The sum of first units keeps the conversions from being optimized away.
struct DocumentSink {
  BridgeWay way;
  uint64_t sum = 0;
};

void TakeString(void* data, const char* s) {
  DocumentSink* sink = static_cast<DocumentSink*>(data);
  wchar_t out[kEventUnits];
  sink->way.string(s, out);
  sink->sum += static_cast<uint32_t>(out[0]);
}

void OnStart(void* data, const XML_Char* name, const XML_Char** atts) {
  TakeString(data, name);
  for (int i = 0; atts[i] != nullptr; ++i) TakeString(data, atts[i]);
}

void OnEnd(void* data, const XML_Char* name) { TakeString(data, name); }

void OnText(void* data, const XML_Char* s, int len) {
  DocumentSink* sink = static_cast<DocumentSink*>(data);
  wchar_t out[kEventUnits];
  sink->way.text(s, static_cast<size_t>(len), out);
  sink->sum += static_cast<uint32_t>(out[0]);
}

void OnStartEmpty(void*, const XML_Char*, const XML_Char**) {}
void OnEndEmpty(void*, const XML_Char*) {}
void OnTextEmpty(void*, const XML_Char*, int) {}

// way null: expat with empty handlers, the anchor.
void ParseDocument(benchmark::State& state, const BridgeWay* way) {
  const std::string& doc = Document();
  DocumentSink sink{way != nullptr ? *way : BridgeWay{}};
  for (auto _ : state) {
    XML_Parser parser = XML_ParserCreate("UTF-8");
    XML_SetUserData(parser, &sink);
    if (way != nullptr) {
      XML_SetElementHandler(parser, OnStart, OnEnd);
      XML_SetCharacterDataHandler(parser, OnText);
    } else {
      XML_SetElementHandler(parser, OnStartEmpty, OnEndEmpty);
      XML_SetCharacterDataHandler(parser, OnTextEmpty);
    }
    if (XML_Parse(parser, doc.data(), static_cast<int>(doc.size()), 1) != XML_STATUS_OK) {
      state.SkipWithError("parse failed");
    }
    XML_ParserFree(parser);
  }
  benchmark::DoNotOptimize(sink.sum);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}

void BM_Document_Expat(benchmark::State& s) { ParseDocument(s, nullptr); }
void BM_Document_CopyCountDecode(benchmark::State& s) { ParseDocument(s, &kCopyCountDecode); }
void BM_Document_Checked(benchmark::State& s) { ParseDocument(s, &kChecked); }

BENCHMARK(BM_Document_Expat);
BENCHMARK(BM_Document_CopyCountDecode);
BENCHMARK(BM_Document_Checked);

BENCHMARK(BM_Short_StrCpy16_String)->Arg(8)->Arg(16)->Arg(32);
BENCHMARK(BM_Short_StrCpy16_Buffer)->Arg(8)->Arg(16)->Arg(32);
BENCHMARK(BM_Short_StrDup16)->Arg(8)->Arg(16)->Arg(32);
BENCHMARK(BM_Short_WidenLoop)->Arg(8)->Arg(16)->Arg(32);
BENCHMARK(BM_Event_CopyCountDecode_Ascii)->Arg(2)->Arg(7)->Arg(16)->Arg(33)->Arg(200);
BENCHMARK(BM_Event_Checked_Ascii)->Arg(2)->Arg(7)->Arg(16)->Arg(33)->Arg(200);
BENCHMARK(BM_Event_CopyCountDecode_Mixed)->Arg(7)->Arg(16)->Arg(33)->Arg(200);
BENCHMARK(BM_Event_Checked_Mixed)->Arg(7)->Arg(16)->Arg(33)->Arg(200);

}  // namespace

BENCHMARK_MAIN();
