// Internals shared by the find layer and the wildcard iterators.
#pragma once

#include <stddef.h>
#include <wchar.h>

namespace kf::detail {

// Index of the last separator (either of kf::_fi_sep, kf::_fi_sep_alt) in
// pattern, or std::wstring::npos.
size_t lastSeparator(const wchar_t* pattern);

}  // namespace kf::detail
