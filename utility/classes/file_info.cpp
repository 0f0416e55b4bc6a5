// One file system entry as the class face sees it: its path, whether it
// exists, its stat record, and the names of a directory's entries.

#include <dirent.h>
#include <string.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "../base/os_text.h"
#include "../base/utf8.h"
#include "util_streams.h"

namespace Util {

// Answers questions about one path and puts off the file system work until it is needed. The
// constructors only build the text; checkStats calls stat once and keeps the result, so a change
// on disk after that goes unseen by the object. ListFiles relies on that kept result but reads the
// directory anew on each call, while GetBaseName works on the text alone.
FileInfo::FileInfo(const wchar_t* p) : path(p != nullptr ? p : L""), statsRead(false), exists(false), stats() {}

// exists is preset to true, but statsRead is not, so the first checkStats still overwrites it with
// what stat finds.
FileInfo::FileInfo(const wchar_t* directory, const wchar_t* name)
    : path(directory != nullptr ? directory : L""), statsRead(false), exists(true), stats() {
  path.push_back(Filename::GetSeparator());
  if (name != nullptr) path += name;
}

void FileInfo::checkStats() {
  if (statsRead) return;
  cu::detail::OsText os(path.c_str());
  exists = os.get() != nullptr && stat(os.get(), &stats) == 0;
  statsRead = true;
}

// A path ending in '/' gives an empty name, and one without '/' is returned whole.
const wchar_t* FileInfo::GetBaseName() const {
  size_t slash = path.rfind(L'/');
  return path.c_str() + (slash == std::wstring::npos ? 0 : slash + 1);
}

// The caller owns the returned vector, which is empty, never null, for a missing path, a
// non-directory or a failed opendir.
std::vector<std::wstring>* FileInfo::ListFiles() {
  std::unique_ptr<std::vector<std::wstring>> names(new std::vector<std::wstring>);
  checkStats();
  if (!exists || !S_ISDIR(stats.st_mode)) return names.release();
  cu::detail::OsText os(path.c_str());
  DIR* dir = opendir(os.get());
  if (dir == nullptr) return names.release();
  std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, closedir);
  while (struct dirent* e = readdir(dir)) {
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    const unsigned char* u = reinterpret_cast<const unsigned char*>(e->d_name);
    const long count = cu::detail::Utf8Count(u, strlen(e->d_name));
    // A negative count means the name cannot be decoded, so that entry is left out of the list.
    if (count < 0) continue;
    std::wstring name(static_cast<size_t>(count), L'\0');
    cu::detail::Utf8Decode(u, static_cast<size_t>(count), &name[0]);
    names->push_back(std::move(name));
  }
  return names.release();
}

}  // namespace Util
