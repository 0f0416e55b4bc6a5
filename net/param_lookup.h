// The typed getters shared by Message and MessageSink, over their maps of
// entries: absent names and entries of the wrong kind give the defaults.
#pragma once

#include <wchar.h>

#include <map>
#include <string>

#include "util_net.h"

namespace Util {
namespace detail {

using ParamMap = std::map<std::wstring, MessageEntry>;

const wchar_t* ParamString(const ParamMap& params, const wchar_t* name);
long ParamInt(const ParamMap& params, const wchar_t* name, long defaultValue);
double ParamDouble(const ParamMap& params, const wchar_t* name, double defaultValue);
bool ParamFlag(const ParamMap& params, const wchar_t* name, bool defaultValue);
const void* ParamBlock(const ParamMap& params, const wchar_t* name, long& size);
void* ParamBlockPtr(ParamMap& params, const wchar_t* name, long& size);

}  // namespace detail
}  // namespace Util
