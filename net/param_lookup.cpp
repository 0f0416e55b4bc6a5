// Typed reading of message parameters by name.

#include "param_lookup.h"

#include "wire_format.h"

namespace Util {
namespace detail {

// Each getter looks the name up once and leaves the kind check to the entry; the numeric ones
// parse the text that ParamString returns. Returned strings and blocks point into the map's entry,
// except from ParamBlockPtr, which detaches the block.
const wchar_t* ParamString(const ParamMap& params, const wchar_t* name) {
  if (name == nullptr) return nullptr;
  auto it = params.find(name);
  return it == params.end() ? nullptr : it->second.GetString();
}

long ParamInt(const ParamMap& params, const wchar_t* name, long defaultValue) {
  const wchar_t* t = ParamString(params, name);
  return t != nullptr ? LeadingInteger(t) : defaultValue;
}

double ParamDouble(const ParamMap& params, const wchar_t* name, double defaultValue) {
  const wchar_t* t = ParamString(params, name);
  return t != nullptr ? LeadingDouble(t) : defaultValue;
}

// Text that parses to any nonzero number is true, so "2" counts as well as "1".
bool ParamFlag(const ParamMap& params, const wchar_t* name, bool defaultValue) {
  const wchar_t* t = ParamString(params, name);
  return t != nullptr ? LeadingInteger(t) != 0 : defaultValue;
}

const void* ParamBlock(const ParamMap& params, const wchar_t* name, long& size) {
  // A null name must not reach find, which would build a std::wstring from it.
  auto it = name != nullptr ? params.find(name) : params.end();
  if (it == params.end()) {
    size = 0;
    return nullptr;
  }
  return it->second.GetBlock(size);
}

// The entry stays in the map without its block, which the caller must now free.
void* ParamBlockPtr(ParamMap& params, const wchar_t* name, long& size) {
  auto it = name != nullptr ? params.find(name) : params.end();
  if (it == params.end()) {
    size = 0;
    return nullptr;
  }
  return it->second.ReleaseBlock(size);
}

}  // namespace detail
}  // namespace Util
