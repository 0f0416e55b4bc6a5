// Directory creation and removal, the creation of a whole missing chain of
// parents, the fixed temporary directory and the module-file query. Paths go
// to the OS as UTF-8 without a length limit (os_text.h).

#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "cu.h"
#include "os_path.h"
#include "os_text.h"

using cu::detail::OsText;

namespace {

bool isSeparator(char c) { return c == '/' || c == '\\'; }

mode_t dirMode(long mode) { return mode < 0 ? 0777 : static_cast<mode_t>(mode); }

// mkdir that also takes a directory made meanwhile (by a parallel creator)
// as a success.
int mkdirOs(const char* path, long mode) {
  if (mkdir(path, dirMode(mode)) == 0) return 0;
  const int saved = errno;
  struct stat st;
  if (saved == EEXIST && stat(path, &st) == 0 && S_ISDIR(st.st_mode)) return 0;
  errno = saved;
  return -1;
}

// The UTF-8 form of a path, owned, so the chain can be cut in place.
class OsCopy {
 public:
  explicit OsCopy(const wchar_t* path) {
    int error = EFAULT;
    if (path != nullptr) text = cu::detail::NarrowOsText(path, &error);
    if (text == nullptr) errno = error;
  }
  ~OsCopy() { free(text); }
  OsCopy(const OsCopy&) = delete;
  OsCopy& operator=(const OsCopy&) = delete;
  char* text = nullptr;
};

// Component ends: the separators that follow a name. The one before end
// (0 when none), and the one after a position (the text's length when none).
size_t cutBefore(const char* p, size_t end) {
  for (size_t i = end; i > 1; --i) {
    if (isSeparator(p[i - 1]) && !isSeparator(p[i - 2])) return i - 1;
  }
  return 0;
}

size_t cutAfter(const char* p, size_t from) {
  while (p[from] != 0 && isSeparator(p[from])) ++from;
  while (p[from] != 0 && !isSeparator(p[from])) ++from;
  return from;
}

// Runs f on the prefix of p that ends at cut.
template <typename F>
auto onPrefix(char* p, size_t cut, F f) {
  const char saved = p[cut];
  p[cut] = 0;
  const auto r = f(p);
  const int error = errno;
  p[cut] = saved;
  errno = error;
  return r;
}

// The longest name the file system takes in the directory that the prefix
// ending at cut names (the root or the working directory for cut 0).
size_t nameLimit(char* p, size_t cut) {
  long limit = cut == 0 ? pathconf(isSeparator(p[0]) ? "/" : ".", _PC_NAME_MAX)
                        : onPrefix(p, cut, [](const char* prefix) { return pathconf(prefix, _PC_NAME_MAX); });
  return limit > 0 ? static_cast<size_t>(limit) : NAME_MAX;
}

// Creates p (UTF-8; cut in place while it runs) and its missing
// parents. A peer may send a path of thousands of components, so nothing
// here is per component but a syscall: the longest prefix that exists is
// found first, every name still to make is checked against the file
// system's limit, and only then is anything made, so a path that cannot be
// made whole leaves nothing behind.
int createChain(char* p, long mode) {
  size_t len = strlen(p);
  // Trailing separators name the same directory.
  while (len > 1 && isSeparator(p[len - 1])) p[--len] = 0;
  struct stat st;
  if (stat(p, &st) == 0) return 0;
  if (mkdirOs(p, mode) == 0) return 0;
  if (errno != ENOENT) return -1;

  size_t base = cutBefore(p, len);
  for (; base != 0; base = cutBefore(p, base)) {
    if (onPrefix(p, base, [&](const char* prefix) { return stat(prefix, &st); }) == 0) break;
    if (errno != ENOENT) return -1;
  }
  const size_t nameMax = nameLimit(p, base);
  for (size_t at = base; at < len;) {
    while (isSeparator(p[at])) ++at;
    const size_t end = cutAfter(p, at);
    if (end - at > nameMax) {
      errno = ENAMETOOLONG;
      return -1;
    }
    at = end;
  }
  for (size_t cut = cutAfter(p, base); cut < len; cut = cutAfter(p, cut)) {
    if (onPrefix(p, cut, [&](const char* prefix) { return mkdirOs(prefix, mode); }) != 0) return -1;
  }
  return mkdirOs(p, mode);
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
  if (path != nullptr && *path == 0) {
    errno = ENOENT;
    return -1;
  }
  OsCopy os(path);
  if (os.text == nullptr) return -1;
  return createChain(os.text, mode);
}

int CuDirCreateMissingDirectories(const wchar_t* filePath, long mode) {
  if (filePath == nullptr) return 0;
  OsCopy os(filePath);
  if (os.text == nullptr) return -1;
  char* last = nullptr;
  for (char* p = os.text; *p != 0; ++p)
    if (isSeparator(*p)) last = p;
  if (last == nullptr || last == os.text) return 0;
  *last = 0;
  if (createChain(os.text, mode) == 0) return 0;
  return createChain(os.text, mode);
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
