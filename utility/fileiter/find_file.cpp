// The find-first/find-next layer under the wildcard iterators: one open
// directory, read in the system's order, handing out the entries whose names
// match the pattern's last component.
//
// Entries are examined relative to the open directory (fstatat), so their
// paths are never built and no length limit applies; a directory is what
// stat says it is, not what happens to open.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <wchar.h>

#include <string>

#include "../base/os_path.h"
#include "fileiter_internal.h"
#include "util_streams.h"

namespace kf {

const wchar_t* _fi_sep = L"/";
const wchar_t* _fi_sep_alt = _fi_sep;

struct _fi_priv_data {
  std::wstring directory;  // "." without a separator, "/" for the root
  std::wstring pattern;    // the name pattern
  DIR* dir = nullptr;
};

namespace detail {

size_t lastSeparator(const wchar_t* pattern) {
  size_t found = std::wstring::npos;
  for (size_t i = 0; pattern[i] != 0; ++i) {
    if (pattern[i] == _fi_sep[0] || pattern[i] == _fi_sep_alt[0]) found = i;
  }
  return found;
}

}  // namespace detail

_fi_priv_data* _fi_FindFirstFile(const wchar_t* pattern, _fi_find_data* found) {
  if (pattern == nullptr || found == nullptr) return nullptr;
  _fi_priv_data* search = new _fi_priv_data;
  try {
    const size_t sep = detail::lastSeparator(pattern);
    if (sep == std::wstring::npos) {
      search->directory = L".";
      search->pattern = pattern;
    } else {
      search->directory = sep == 0 ? std::wstring(1, L'/') : std::wstring(pattern, sep);
      search->pattern = pattern + sep + 1;
    }
    int error = 0;
    char* dir = cu::detail::NarrowOsText(search->directory.c_str(), &error);
    if (dir != nullptr) {
      search->dir = opendir(dir);
      free(dir);
    }
    if (search->dir != nullptr && _fi_FindNextFile(search, found) == 1) return search;
  } catch (...) {
    _fi_FindClose(search);
    throw;
  }
  _fi_FindClose(search);
  return nullptr;
}

int _fi_FindNextFile(_fi_priv_data* search, _fi_find_data* found) {
  if (search == nullptr || search->dir == nullptr || found == nullptr) return 0;
  static_assert(NAME_MAX + 1 <= sizeof found->name / sizeof found->name[0], "a listed name always fits");
  wchar_t name[sizeof found->name / sizeof found->name[0]];
  while (dirent* e = readdir(search->dir)) {
    // A name that is not UTF-8 has no wide form to match or hand out.
    if (cu::detail::WidenOsName(e->d_name, name, sizeof name / sizeof name[0]) != 0) continue;
    if (!iswild(search->pattern.c_str(), name)) continue;
    struct stat st;
    found->attributes = fstatat(dirfd(search->dir), e->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
    wcscpy(found->name, name);
    return 1;
  }
  return 0;
}

int _fi_FindClose(_fi_priv_data* search) {
  if (search != nullptr && search->dir != nullptr) closedir(search->dir);
  delete search;
  return 1;
}

}  // namespace kf
