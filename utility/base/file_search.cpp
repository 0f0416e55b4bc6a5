// The file search of the function face: one walk collects the physical paths
// of the matching files (or the subdirectories) in a CuSList, which the
// search then hands out one at a time.
//
// The walk goes from descriptor to descriptor (openat, fstatat, fdopendir)
// and never changes the working directory, so paths have no length limit
// and other threads are not disturbed. The directories the walk is inside
// are a heap stack, never one call frame per level, since a host may call
// on a thread with a small stack; they are known by device and inode, so a
// link back to one of them is not entered again.
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <string>

#include "cu.h"
#include "os_text.h"
#include "utf8.h"

namespace {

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
  ~Search() {
    for (Level& l : levels_) closedir(l.dir);
  }
  Search(const Search&) = delete;
  Search& operator=(const Search&) = delete;

  // Collects below the directory open as fd (taken over) whose physical
  // path is path. The directories the walk is inside are a heap stack, not
  // call frames, so depth costs no call stack; each holds a descriptor, and
  // a directory past the descriptor limit cannot be entered like any other.
  void run(int fd, const std::string& path) {
    try {
      path_ = path;
    } catch (...) {
      close(fd);
      failed_ = true;
      return;
    }
    if (!push(fd, 0, nullptr)) return;
    while (!levels_.empty() && !failed_) {
      Level& top = levels_.back();
      dirent* e = readdir(top.dir);
      if (e == nullptr) {
        pop();
        continue;
      }
      const char* name = e->d_name;
      if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
      if (!isUtf8(name)) continue;
      // The directory could be searched (push made sure), so the listing's
      // type of anything but a link is what stat would say.
      unsigned char type = e->d_type;
      const bool link = type == DT_LNK;
      if (type == DT_UNKNOWN || link) {
        struct stat st;
        if (fstatat(dirfd(top.dir), name, &st, 0) != 0) continue;
        type = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : DT_UNKNOWN;
      }
      if (type == DT_REG) {
        if (!directoriesOnly_ && fnmatch(pattern_, name, 0) == 0) add(name);
      } else if (type == DT_DIR) {
        if (directoriesOnly_) {
          add(name);
        } else if (recurse_) {
          enter(dirfd(top.dir), name, link);
        }
      }
    }
  }

  bool failed() const { return failed_; }

 private:
  struct Level {
    DIR* dir;
    dev_t dev;
    ino_t ino;
    size_t restore;     // the parent's path length in path_
    std::string outer;  // the parent's whole path, when entered through a link
    bool replaced;
  };

  // Makes fd (taken over) the directory being read. One that cannot be
  // searched gives nothing: its entries cannot be examined, and looking up
  // "." in it asks for exactly that permission. False when it is not walked.
  bool push(int fd, size_t restore, std::string* outer) {
    struct stat self;
    if (fstatat(fd, ".", &self, 0) != 0 || onStack(self)) {
      close(fd);
      return false;
    }
    try {
      levels_.push_back(Level{nullptr, self.st_dev, self.st_ino, restore, std::string(), outer != nullptr});
    } catch (...) {
      close(fd);
      failed_ = true;
      return false;
    }
    Level& l = levels_.back();
    l.dir = fdopendir(fd);
    if (l.dir == nullptr) {
      close(fd);
      levels_.pop_back();
      return false;
    }
    if (outer != nullptr) l.outer.swap(*outer);
    return true;
  }

  void pop() {
    Level& l = levels_.back();
    closedir(l.dir);
    if (l.replaced) {
      path_.swap(l.outer);
    } else {
      path_.resize(l.restore);
    }
    levels_.pop_back();
  }

  void enter(int parent, const char* name, bool link) {
    const int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    const size_t restore = path_.size();
    try {
      // Through a link the physical path is the target's own.
      std::string physical = link ? physicalPath(fd) : std::string();
      if (!physical.empty()) {
        path_.swap(physical);
        if (!push(fd, restore, &physical)) path_.swap(physical);
        return;
      }
      if (path_.empty() || path_.back() != '/') path_ += '/';
      path_ += name;
    } catch (...) {
      close(fd);
      path_.resize(restore);
      failed_ = true;
      return;
    }
    if (!push(fd, restore, nullptr)) path_.resize(restore);
  }

  bool onStack(const struct stat& st) const {
    for (const Level& l : levels_) {
      if (l.dev == st.st_dev && l.ino == st.st_ino) return true;
    }
    return false;
  }

  // A result whose path is not UTF-8 (the physical directory's own name,
  // reached through a link) has no wide form and is left out, as names that
  // are not UTF-8 are.
  void add(const char* name) {
    if (failed_) return;
    std::string full;
    try {
      full = path_;
      if (full.empty() || full.back() != '/') full += '/';
      full += name;
    } catch (...) {
      failed_ = true;
      return;
    }
    if (!isUtf8(full.c_str())) return;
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
  std::string path_;          // the physical path of the directory being read
  std::deque<Level> levels_;  // levels never move, so no path is copied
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
      walk.run(fd, path);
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
