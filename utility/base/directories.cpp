// Directory creation and removal, the creation of a whole missing chain of
// parents, the fixed temporary directory and the module-file query. Paths go
// to the OS as UTF-8 without a length limit (os_text.h).

#include <dlfcn.h>
#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cu.h"
#include "os_path.h"
#include "os_text.h"

using cu::detail::OsText;

namespace {

bool isSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

mode_t dirMode(long mode) { return mode < 0 ? 0777 : static_cast<mode_t>(mode); }

// stat on the UTF-8 form; -1 with errno when the path cannot go to the OS.
int statWide(const wchar_t* path, struct stat* st) {
  OsText os(path);
  if (os.get() == nullptr) {
    errno = os.error();
    return -1;
  }
  return stat(os.get(), st);
}

int mkdirWide(const wchar_t* path, long mode) {
  OsText os(path);
  if (os.get() == nullptr) {
    errno = os.error();
    return -1;
  }
  if (mkdir(os.get(), dirMode(mode)) == 0) return 0;
  // Made meanwhile (by a parallel creator or as a parent): still a success.
  const int saved = errno;
  struct stat st;
  if (saved == EEXIST && stat(os.get(), &st) == 0 && S_ISDIR(st.st_mode)) return 0;
  errno = saved;
  return -1;
}

int createPath(std::wstring path, long mode) {
  struct stat st;
  if (statWide(path.c_str(), &st) == 0) return 0;
  if (mkdirWide(path.c_str(), mode) == 0) return 0;
  size_t at = path.find_last_of(L"/\\");
  if (at == std::wstring::npos || at == 0) return -1;
  if (createPath(path.substr(0, at), mode) != 0) return -1;
  return mkdirWide(path.c_str(), mode);
}

}  // namespace

const char* CuDirGetTempDirectory() { return "/tmp"; }

const wchar_t* CuDirGetC16TempDirectory() { return L"/tmp"; }

int CuDirCreate(const wchar_t* path, long mode) {
  OsText os(path);
  if (os.get() == nullptr) {
    errno = os.error();
    return -1;
  }
  return mkdir(os.get(), dirMode(mode)) == 0 ? 0 : -1;
}

int CuDirRemove(const wchar_t* path) {
  OsText os(path);
  if (os.get() == nullptr) {
    errno = os.error();
    return -1;
  }
  return rmdir(os.get()) == 0 ? 0 : -1;
}

int CuDirCreatePath(const wchar_t* path, long mode) {
  if (path == nullptr || *path == 0) {
    errno = path == nullptr ? EFAULT : ENOENT;
    return -1;
  }
  std::wstring p(path);
  // Trailing separators name the same directory; kept they would make the
  // last mkdir fail on the directory the recursion has just created.
  while (p.size() > 1 && isSeparator(p.back())) p.pop_back();
  return createPath(p, mode);
}

int CuDirCreateMissingDirectories(const wchar_t* filePath, long mode) {
  if (filePath == nullptr) return 0;
  const wchar_t* last = nullptr;
  for (const wchar_t* p = filePath; *p != 0; ++p)
    if (isSeparator(*p)) last = p;
  if (last == nullptr || last == filePath) return 0;
  std::wstring dir(filePath, static_cast<size_t>(last - filePath));
  if (CuDirCreatePath(dir.c_str(), mode) == 0) return 0;
  return CuDirCreatePath(dir.c_str(), mode);
}

wchar_t* CuDirGetModuleDirectory(void* address, wchar_t* buffer, unsigned long size) {
  Dl_info info;
  void* target = address != nullptr ? address : reinterpret_cast<void*>(&CuDirGetModuleDirectory);
  if (dladdr(target, &info) == 0 || info.dli_fname == nullptr) return nullptr;
  const size_t bytes = strlen(info.dli_fname);
  if (buffer == nullptr) {
    std::vector<wchar_t> scratch(bytes + 1);
    if (cu::detail::WidenOsName(info.dli_fname, scratch.data(), scratch.size()) != 0) return nullptr;
    return CuStrDup(scratch.data());
  }
  if (bytes >= size) return nullptr;
  // Like every name from the OS the path is UTF-8; never more characters than bytes.
  if (cu::detail::WidenOsName(info.dli_fname, buffer, size) != 0) return nullptr;
  return buffer;
}
