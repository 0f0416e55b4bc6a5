// Parses arbitrary argument vectors (the input split at line feeds, one byte
// per character) against a description with every kind of form and a nested
// list that leads back into its outer one, and checks that each parse ends
// with a known result and leaves the vector as it was.

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "cu.h"
#include "fuzz_check.h"

namespace {

int gHandled = 0;
int Handle(int count, wchar_t** args) {
  for (int i = 0; i < count; ++i) FUZZ_CHECK(args[i] != nullptr);
  gHandled += count;
  return 0;
}

struct Targets {
  int w = 0, h = 0, v = 0, k = 0, opt = 0;
  long n = 0;
  double f = 0;
  float g = 0;
  unsigned x = 0;
  wchar_t buffer[kArgStringMax];
  wchar_t innerName[kArgStringMax];
  // 'S' stores a new copy each time a form is given; only the positional
  // form, taken once a parse, uses it here so nothing is overwritten.
  wchar_t* file = nullptr;
  void Release() {
    CuFree(file);
    file = nullptr;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::wstring> texts{L"prog"};
  std::wstring current;
  for (size_t i = 1; i < size && texts.size() < 300; ++i) {
    if (data[i] == '\n') {
      texts.push_back(current);
      current.clear();
    } else if (data[i] != 0) {
      current += static_cast<wchar_t>(data[i]);
    }
  }
  if (!current.empty()) texts.push_back(current);
  std::vector<wchar_t*> argv;
  for (std::wstring& t : texts) argv.push_back(&t[0]);
  const std::vector<wchar_t*> original = argv;

  const uint8_t mode = size > 0 ? data[0] : 0;
  arg_debug = mode & 1;
  arg_warning = (mode >> 1) & 1;

  Targets t;
  arg_form* inner = CuArgParse2Init(0, L"-k %d", &t.k, L"inner", L"[%s]:name", t.innerName, L"inner name",
                                    L"-back", kArgSublistMarker, nullptr, L"the outer list again", nullptr);
  arg_form* forms = CuArgParse2Init(
      0, L"-size %d %d:width:height", &t.w, &t.h, L"set size", L"-v", kArgFlagMarker, &t.v, L"verbose",
      L"-n %D [%F %f]", &t.n, &t.f, &t.g, L"numbers", L"-t %s [%x]", t.buffer, &t.x, L"texts",
      L"-opts", kArgSublistMarker, inner, L"options", L"-o", kArgFlagMarker, &t.opt, L"o",
      L"%S:file", &t.file, L"input", L"[%d]", &t.w, L"count", L"", kArgSubrMarker, Handle, L"more",
      nullptr);
  FUZZ_CHECK(inner != nullptr && forms != nullptr);
  // A cycle: -back leads from the nested list into the one that holds it,
  // which lookups, resets and nested parses must not follow round.
  inner->next->next->sublist = forms;

  const int r = CuArgParse2(static_cast<int>(argv.size()), argv.data(), forms);
  FUZZ_CHECK(r == 0 || r == -1 || r == -2 || r == -3 || r == -4);
  FUZZ_CHECK(argv == original);
  t.Release();

  CuArgParse2Dispose(forms);
  CuArgParse2Dispose(inner);
  arg_debug = 0;
  arg_warning = 1;
  return 0;
}
