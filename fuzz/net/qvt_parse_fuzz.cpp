// Parses arbitrary bytes (each widened to one character) as a request
// locator: either a parser comes out whose pieces are consistent, or a
// Util::BaseException; never a read past the text.

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "fuzz_check.h"
#include "util.h"
#include "util_net.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::wstring text;
  for (size_t i = 0; i < size && data[i] != 0; ++i) text += static_cast<wchar_t>(data[i]);
  try {
    Util::SimpleQVTParser p(text.c_str());
    FUZZ_CHECK(p.GetQvtInfo(Util::KeyURL) != nullptr && text == p.GetQvtInfo(Util::KeyURL));
    FUZZ_CHECK(p.GetQvtInfo(Util::KeyHostname) != nullptr);
    const wchar_t* root = p.GetQvtInfo(Util::KeyImageServerRoot);
    FUZZ_CHECK(root != nullptr && root[0] == L'/');
    for (const std::wstring& name : p.GetParamNames()) {
      FUZZ_CHECK(!name.empty() && p.GetParam(name.c_str()) != nullptr);
    }
    FUZZ_CHECK(p.GetParamNames().size() == p.params.size());
  } catch (const Util::BaseException& e) {
    FUZZ_CHECK(e.what() != nullptr);
  }
  return 0;
}
