// The depth-first directory walk behind CuDoForEachFile.
//
// Each level keeps its directory open as a descriptor (openat/fdopendir), so
// neither path length nor depth is capped by a fixed buffer, and the device
// and inode of every open level, so a symbolic link back to an ancestor is
// reported but not entered. Names that are not valid UTF-8 are skipped: no
// decoding could give the callback a path that names them.

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <exception>
#include <new>
#include <string>
#include <vector>

#include "cu.h"
#include "os_text.h"
#include "utf8.h"

namespace {

struct Level {
  DIR* dir;
  size_t prefix;  // path length with the '/' that entries follow
  dev_t dev;
  ino_t ino;
};

// Closes whatever is still open however the walk ends.
struct Levels {
  std::vector<Level> stack;
  ~Levels() {
    for (Level& l : stack) closedir(l.dir);
  }
  bool isAncestor(const struct stat& st) const {
    for (const Level& l : stack)
      if (l.dev == st.st_dev && l.ino == st.st_ino) return true;
    return false;
  }
  void push(int fd, size_t prefix, const struct stat& st) {
    // Room first, so that the push below cannot fail with the handle open;
    // doubling keeps a deep walk from copying the stack at every level.
    if (stack.size() == stack.capacity()) {
      try {
        stack.reserve(2 * stack.size() + 16);
      } catch (...) {
        close(fd);
        throw;
      }
    }
    DIR* d = fdopendir(fd);
    if (d == nullptr) {
      close(fd);
      return;
    }
    stack.push_back(Level{d, prefix, st.st_dev, st.st_ino});
  }
  void pop() {
    closedir(stack.back().dir);
    stack.pop_back();
  }
};

bool decodeName(const char* name, std::wstring& out) {
  const unsigned char* u = reinterpret_cast<const unsigned char*>(name);
  const long count = cu::detail::Utf8Count(u, strlen(name));
  if (count < 0) return false;
  out.resize(static_cast<size_t>(count));
  cu::detail::Utf8Decode(u, static_cast<size_t>(count), &out[0]);
  return true;
}

bool isSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

class Walk {
 public:
  Walk(CuForEachFileProc cb, void* ctx) : callback(cb), context(ctx) {}

  int run(const wchar_t* directory) {
    cu::detail::OsText os(directory);
    if (os.get() == nullptr) return 0;
    // Whatever may fail to allocate comes before a directory is opened, so
    // that running out of memory never leaves a handle behind.
    path = directory;
    if (!path.empty() && isSeparator(path.back())) path.back() = L'/';
    else path.push_back(L'/');
    int fd = open(os.get(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 0;
    struct stat st;
    if (fstat(fd, &st) != 0) {
      close(fd);
      return 0;
    }
    levels.push(fd, path.size(), st);
    std::wstring name;
    while (!levels.stack.empty()) {
      Level& top = levels.stack.back();
      errno = 0;
      struct dirent* e = readdir(top.dir);
      if (e == nullptr) {
        size_t finished = top.prefix;
        levels.pop();
        if (levels.stack.empty()) return 0;
        path.resize(finished - 1);
        int r = call(2);
        path.resize(levels.stack.back().prefix);
        if (r == 2 || failed) return 0;
        continue;
      }
      if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
      if (!decodeName(e->d_name, name)) continue;
      path.resize(top.prefix);
      path += name;
      const int dfd = dirfd(top.dir);
      const bool isDir = fstatat(dfd, e->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
      const int r = call(isDir ? 1 : 0);
      if (failed) return 0;
      if (r == 2) return -2;
      if (isDir && r != 1 && !levels.isAncestor(st)) {
        path.push_back(L'/');
        int child = openat(dfd, e->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const size_t before = levels.stack.size();
        if (child >= 0) levels.push(child, path.size(), st);
        if (levels.stack.size() == before) {
          // Unreadable: walked as an empty directory.
          path.pop_back();
          if (call(2) == 2 || failed) return 0;
        }
      }
      if (!levels.stack.empty()) path.resize(levels.stack.back().prefix);
    }
    return 0;
  }

  // A callback's exception ends the walk; it leaves once the handles are closed.
  std::exception_ptr error;

 private:
  int call(int kind) {
    try {
      return callback(kind, path.c_str(), context);
    } catch (...) {
      error = std::current_exception();
      failed = true;
      return 2;
    }
  }

  CuForEachFileProc callback;
  void* context;
  std::wstring path;
  Levels levels;
  bool failed = false;
};

}  // namespace

int CuDoForEachFile(const wchar_t* directory, CuForEachFileProc callback, void* context) {
  if (directory == nullptr || callback == nullptr) return 0;
  std::exception_ptr error;
  int result;
  try {
    Walk walk(callback, context);
    result = walk.run(directory);
    error = walk.error;
  } catch (const std::bad_alloc&) {
    return -1;
  }
  if (error) std::rethrow_exception(error);
  return result;
}
