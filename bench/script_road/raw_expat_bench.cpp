// Raw expat over the script-road document with empty handlers: the limit that
// no script road can beat. The handlers are installed (not left null) so expat
// does the same work it does for a script: it materialises names, attribute
// arrays and character runs.
//
// The document comes from SCRIPT_ROAD_DOC in the environment, else from the
// build tree where the build generated it.
#include <benchmark/benchmark.h>
#include <expat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string& document() {
  static std::string text = [] {
    const char* env = std::getenv("SCRIPT_ROAD_DOC");
    const std::string path = env != nullptr && *env != '\0' ? env : SCRIPT_ROAD_DEFAULT_DOC;
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty()) std::fprintf(stderr, "raw_expat_bench: cannot read %s\n", path.c_str());
    return bytes;
  }();
  return text;
}

struct Counts {
  long events = 0;
};

// Counting is one add per event; it keeps the handlers from being folded away
// and lets the run check that the whole document was seen.
void XMLCALL onStart(void* data, const XML_Char*, const XML_Char**) {
  ++static_cast<Counts*>(data)->events;
}
void XMLCALL onEnd(void* data, const XML_Char*) { ++static_cast<Counts*>(data)->events; }
void XMLCALL onText(void* data, const XML_Char*, int) { ++static_cast<Counts*>(data)->events; }

// Parses the document in pieces of `piece` bytes (0: one final piece).
bool parseOnce(const std::string& text, size_t piece, Counts* counts) {
  XML_Parser parser = XML_ParserCreate("UTF-8");
  if (parser == nullptr) return false;
  XML_SetUserData(parser, counts);
  XML_SetElementHandler(parser, onStart, onEnd);
  XML_SetCharacterDataHandler(parser, onText);
  bool ok = true;
  if (piece == 0) {
    ok = XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1) == XML_STATUS_OK;
  } else {
    for (size_t at = 0; ok && at < text.size(); at += piece) {
      const size_t n = text.size() - at < piece ? text.size() - at : piece;
      ok = XML_Parse(parser, text.data() + at, static_cast<int>(n), 0) == XML_STATUS_OK;
    }
    ok = ok && XML_Parse(parser, nullptr, 0, 1) == XML_STATUS_OK;
  }
  XML_ParserFree(parser);
  return ok;
}

void BM_RawExpat(benchmark::State& state) {
  const std::string& text = document();
  if (text.empty()) {
    state.SkipWithError("no document");
    return;
  }
  const size_t piece = static_cast<size_t>(state.range(0));
  Counts counts;
  for (auto _ : state) {
    counts.events = 0;
    if (!parseOnce(text, piece, &counts)) {
      state.SkipWithError("parse failed");
      return;
    }
    benchmark::DoNotOptimize(counts.events);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
  state.counters["events"] = static_cast<double>(counts.events);
}

// Whole document in one final piece, and in 1 MiB pieces: the two ways the
// script road can be fed.
BENCHMARK(BM_RawExpat)->ArgName("piece")->Arg(0)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
