// The file search of the function face: one walk collects the physical paths
// of the matching files (or the subdirectories) in a CuSList, which the
// search then hands out one at a time.
//
// The walk goes from descriptor to descriptor (openat, fstatat, fdopendir)
// and never changes the working directory, so depth has no limit and other
// threads are not disturbed. Directories the walk is inside are known by
// device and inode, so a link back to one of them is not entered again.
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cu.h"
#include "os_text.h"
#include "utf8.h"

namespace {

struct DirId {
  dev_t dev;
  ino_t ino;
};

// The physical path of the directory open as fd, as the kernel names it;
// empty when it cannot tell.
std::string physicalPath(int fd) {
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  std::string out(PATH_MAX, '\0');
  const ssize_t n = readlink(link, &out[0], out.size());
  if (n <= 0 || static_cast<size_t>(n) >= out.size()) return std::string();
  out.resize(static_cast<size_t>(n));
  return out;
}

bool isUtf8(const char* name) {
  return cu::detail::Utf8Count(reinterpret_cast<const unsigned char*>(name), strlen(name)) >= 0;
}

class Search {
 public:
  Search(CuSList* results, const char* pattern, bool recurse, bool directoriesOnly)
      : results_(results), pattern_(pattern), recurse_(recurse), directoriesOnly_(directoriesOnly) {}

  // Collects below the directory open as fd (taken over) whose physical
  // path is path.
  void collect(int fd, const std::string& path) {
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
      close(fd);
      return;
    }
    struct stat self;
    if (fstat(fd, &self) != 0) {
      closedir(dir);
      return;
    }
    ancestors_.push_back(DirId{self.st_dev, self.st_ino});
    while (dirent* e = readdir(dir)) {
      const char* name = e->d_name;
      if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
      if (!isUtf8(name)) continue;
      // The entry's type after links are followed, from the listing where
      // it can be trusted.
      unsigned char type = e->d_type;
      const bool link = type == DT_LNK;
      if (type == DT_UNKNOWN || link) {
        struct stat st;
        if (fstatat(dirfd(dir), name, &st, 0) != 0) continue;
        type = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : DT_UNKNOWN;
      }
      if (type == DT_REG) {
        if (!directoriesOnly_ && fnmatch(pattern_, name, 0) == 0) add(path, name);
      } else if (type == DT_DIR) {
        if (directoriesOnly_) {
          add(path, name);
        } else if (recurse_) {
          enter(dirfd(dir), name, link, path);
        }
      }
    }
    ancestors_.pop_back();
    closedir(dir);
  }

  bool failed() const { return failed_; }

 private:
  void enter(int parent, const char* name, bool link, const std::string& path) {
    const int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st;
    if (fstat(fd, &st) != 0 || onStack(st)) {
      close(fd);
      return;
    }
    // Through a link the physical path is the target's own.
    std::string child = link ? physicalPath(fd) : std::string();
    if (child.empty()) {
      child = path;
      if (child.empty() || child.back() != '/') child += '/';
      child += name;
    }
    collect(fd, child);
  }

  bool onStack(const struct stat& st) const {
    for (const DirId& a : ancestors_) {
      if (a.dev == st.st_dev && a.ino == st.st_ino) return true;
    }
    return false;
  }

  void add(const std::string& dir, const char* name) {
    if (failed_) return;
    std::string full = dir;
    if (full.empty() || full.back() != '/') full += '/';
    full += name;
    wchar_t* item = CuStrDup16(full.c_str());
    // Append reports no failure: look for the node it should have made.
    if (item != nullptr) {
      CuSListAppend(results_, item);
      CuSListNode* last = CuSListGetLast(results_);
      if (last != nullptr && last->item == item) return;
    }
    CuFree(item);
    failed_ = true;
  }

  CuSList* results_;
  const char* pattern_;
  bool recurse_;
  bool directoriesOnly_;
  bool failed_ = false;
  std::vector<DirId> ancestors_;
};

void freeSearch(CuFindHandle* search) {
  if (search == nullptr) return;
  CuSListKillIterator(search->iterator);
  CuSListKill(search->results, CuFree);
  CuFree(search);
}

// The part of the current result's base name before (or from) its last '.'.
wchar_t* namePart(CuFindHandle* handle, wchar_t* out, bool extension) {
  if (handle == nullptr || handle->current == nullptr) return nullptr;
  wchar_t* base = CuBasename(nullptr, handle->current, 0);
  if (base == nullptr) return nullptr;
  const std::wstring name(base);
  CuFree(base);
  const size_t dot = name.rfind(L'.');
  std::wstring part;
  if (extension) {
    if (dot != std::wstring::npos) part = name.substr(dot);
  } else {
    part = name.substr(0, dot);
  }
  if (out == nullptr) return CuStrDup(part.c_str());
  return wcscpy(out, part.c_str());
}

}  // namespace

int CuFindFirstFile(CuFindHandle** handle, const wchar_t* directory, const wchar_t* pattern, int recurse,
                    int directoriesOnly) {
  if (handle == nullptr) return 0;
  *handle = nullptr;
  CuFindHandle* search = static_cast<CuFindHandle*>(CuMalloc(sizeof(CuFindHandle)));
  if (search == nullptr) return 0;
  search->iterator = nullptr;
  search->current = nullptr;
  search->results = CuSListNew();
  if (search->results == nullptr) {
    freeSearch(search);
    return 0;
  }
  cu::detail::OsText dir(directory);
  cu::detail::OsText pat(pattern != nullptr ? pattern : L"");
  if (dir.get() != nullptr && pat.get() != nullptr) {
    const int fd = open(dir.get(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
      std::string path = physicalPath(fd);
      if (path.empty()) {
        char* real = realpath(dir.get(), nullptr);
        path = real != nullptr ? real : dir.get();
        free(real);
      }
      Search walk(search->results, pat.get(), recurse != 0, directoriesOnly != 0);
      walk.collect(fd, path);
    }
  }
  search->iterator = CuSListNewIterator(search->results);
  search->current = static_cast<wchar_t*>(CuSListGetNext(search->iterator));
  if (search->current == nullptr) {
    freeSearch(search);
    return 0;
  }
  *handle = search;
  return 1;
}

int CuFindNextFile(CuFindHandle** handle) {
  if (handle == nullptr || *handle == nullptr) return 0;
  CuFindHandle* search = *handle;
  search->current = static_cast<wchar_t*>(CuSListGetNext(search->iterator));
  return search->current != nullptr ? 1 : 0;
}

void CuFindClose(CuFindHandle** handle) {
  if (handle == nullptr || *handle == nullptr) return;
  freeSearch(*handle);
  *handle = nullptr;
}

wchar_t* CuFindGetPathNameExtension(CuFindHandle* handle, wchar_t* out) {
  if (handle == nullptr || handle->current == nullptr) return nullptr;
  if (out == nullptr) return CuStrDup(handle->current);
  return wcscpy(out, handle->current);
}

// The parts are never longer than the path, so its length bounds the copy.
wchar_t* CuFindGetPath(CuFindHandle* handle, wchar_t* out) {
  if (handle == nullptr || handle->current == nullptr) return nullptr;
  return CuDirname(out, handle->current, static_cast<long>(wcslen(handle->current)) + 1);
}

wchar_t* CuFindGetNameExtension(CuFindHandle* handle, wchar_t* out) {
  if (handle == nullptr || handle->current == nullptr) return nullptr;
  return CuBasename(out, handle->current, static_cast<long>(wcslen(handle->current)) + 1);
}

wchar_t* CuFindGetName(CuFindHandle* handle, wchar_t* out) { return namePart(handle, out, false); }

wchar_t* CuFindGetExtension(CuFindHandle* handle, wchar_t* out) { return namePart(handle, out, true); }
