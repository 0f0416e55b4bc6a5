// Util::DirectoryWatcher: snapshots of a directory tree, compared one with
// the next to report added, modified and removed entries.
//
// The walk works relative to each directory's own descriptor (openat,
// fstatat, fdopendir), so a deep tree never builds a path the OS would have
// to resolve, and the directories the walk is inside are known by device
// and inode, which stops symbolic-link cycles. A new snapshot is built
// aside and replaces the current one only once complete.
#include <dirent.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "../base/os_text.h"
#include "../base/utf8.h"
#include "util.h"
#include "util_streams.h"

namespace Util {
namespace {

using Snapshot = DirectoryWatcher::Snapshot;

// Closes a descriptor when the scope ends, exceptions included.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

struct DirId {
  dev_t dev;
  ino_t ino;
};

// One entry name as the system gave it and as wide text.
struct Name {
  std::string bytes;
  std::wstring wide;
};

// The entries of the directory open as fd, without "." and "..", in the
// system's order; names that are not UTF-8 are left out.
std::vector<Name> listNames(int fd) {
  std::vector<Name> names;
  const int own = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (own < 0) return names;
  DIR* dir = fdopendir(own);
  if (dir == nullptr) {
    close(own);
    return names;
  }
  std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, closedir);
  // Restart from the first entry: the duplicate shares the offset.
  rewinddir(dir);
  while (dirent* e = readdir(dir)) {
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    const unsigned char* u = reinterpret_cast<const unsigned char*>(e->d_name);
    const long count = cu::detail::Utf8Count(u, strlen(e->d_name));
    if (count < 0) continue;
    Name n;
    n.bytes = e->d_name;
    n.wide.resize(static_cast<size_t>(count));
    cu::detail::Utf8Decode(u, static_cast<size_t>(count), &n.wide[0]);
    names.push_back(std::move(n));
  }
  return names;
}

class Walk {
 public:
  Walk(DirectoryWatcher::Filter filter, void* userData, unsigned long flags)
      : filter_(filter), userData_(userData), flags_(flags) {}

  // Fills snapshot with the level below dirPath, open as fd.
  void level(const std::wstring& dirPath, int fd, Snapshot& snapshot, int depth) {
    for (const Name& name : listNames(fd)) {
      if ((flags_ & DirectoryWatcher::kKeepDSStore) == 0 && name.wide == L".DS_Store") continue;
      FileInfo entry(dirPath.c_str(), name.wide.c_str());
      const int result = filter_ != nullptr ? filter_(entry, depth, userData_) : 3;
      if (result == 0) continue;

      struct stat st;
      const bool found = fstatat(fd, name.bytes.c_str(), &st, 0) == 0;
      if (!entry.statsRead) {
        entry.statsRead = true;
        entry.exists = found;
        if (found) entry.stats = st;
      }
      const bool isDirectory = found && S_ISDIR(st.st_mode);

      SharedPtr<Snapshot> children;
      if (isDirectory && (result & 2) != 0) children = descend(entry.path, fd, name.bytes, depth);
      if ((result & 1) != 0) {
        DirectoryWatcher::SnapshotEntry& e = snapshot[entry.path];
        e.mtime = found ? static_cast<long>(st.st_mtime) : 0;
        e.isDirectory = isDirectory ? 1 : 0;
        e.children = children;
      }
    }
  }

  void enter(const DirId& id) { ancestors_.push_back(id); }

 private:
  // The snapshot of a subdirectory: empty when it cannot be opened, none
  // when it is a directory the walk is already inside.
  SharedPtr<Snapshot> descend(const std::wstring& path, int parentFd, const std::string& name, int depth) {
    Descriptor fd(openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) return SharedPtr<Snapshot>(new Snapshot);
    struct stat st;
    if (fstat(fd.get(), &st) != 0) return SharedPtr<Snapshot>(new Snapshot);
    for (const DirId& a : ancestors_) {
      if (a.dev == st.st_dev && a.ino == st.st_ino) return SharedPtr<Snapshot>();
    }
    SharedPtr<Snapshot> children(new Snapshot);
    ancestors_.push_back(DirId{st.st_dev, st.st_ino});
    try {
      level(path, fd.get(), *children, depth + 1);
    } catch (...) {
      ancestors_.pop_back();
      throw;
    }
    ancestors_.pop_back();
    return children;
  }

  DirectoryWatcher::Filter filter_;
  void* userData_;
  unsigned long flags_;
  std::vector<DirId> ancestors_;
};

}  // namespace

DirectoryWatcher::DirectoryWatcher(const wchar_t* rootPath, Filter f, void* data, unsigned long fl)
    : root(rootPath != nullptr ? rootPath : L""), filter(f), userData(data), flags(fl) {
  FileInfo info(root.c_str());
  info.checkStats();
  if (!info.exists || !S_ISDIR(info.stats.st_mode)) throw BaseException(L"Supplied path is not a directory");
  if ((flags & kNoInitialSnapshot) == 0) takeSnapshot();
}

void DirectoryWatcher::takeSnapshot() {
  SharedPtr<Snapshot> fresh(new Snapshot);
  cu::detail::OsText os(root.c_str());
  Descriptor fd(os.get() != nullptr ? open(os.get(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1);
  struct stat st;
  if (fd.get() >= 0 && fstat(fd.get(), &st) == 0) {
    Walk walk(filter, userData, flags);
    walk.enter(DirId{st.st_dev, st.st_ino});
    walk.level(root, fd.get(), *fresh, 0);
  }
  previous = current;
  current = fresh;
}

int DirectoryWatcher::DoComparison(ComparisonCallback callback, void* data) {
  takeSnapshot();
  return doComparison(current.get(), previous.get(), 0, callback, data);
}

int DirectoryWatcher::doComparison(const Snapshot* now, const Snapshot* before, int depth,
                                   ComparisonCallback callback, void* data) {
  int reported = 0;
  auto report = [&](int event, const std::wstring& path) {
    reported = 1;
    if (callback != nullptr) callback(event, path.c_str(), depth, data);
  };
  if (now != nullptr) {
    for (const auto& [path, e] : *now) {
      const SnapshotEntry* b = nullptr;
      if (before != nullptr) {
        auto it = before->find(path);
        if (it != before->end()) b = &it->second;
      }
      if (b != nullptr) {
        reported |= doComparison(e.children.get(), b->children.get(), depth + 1, callback, data);
        if (e.mtime != b->mtime) report(kModified, path);
      } else {
        report(kAdded, path);
        if (e.children.get() != nullptr) doComparison(e.children.get(), nullptr, depth + 1, callback, data);
      }
    }
  }
  if (before != nullptr) {
    for (const auto& [path, b] : *before) {
      if (now != nullptr && now->count(path) != 0) continue;
      doComparison(nullptr, b.children.get(), depth + 1, callback, data);
      report(kRemoved, path);
    }
  }
  return reported;
}

void DirectoryWatcher::IterateOverCurrentSnapshot(IterationCallback callback, void* data) {
  doIterate(current.get(), 0, callback, data);
}

void DirectoryWatcher::doIterate(const Snapshot* snapshot, int depth, IterationCallback callback, void* data) {
  if (snapshot == nullptr || callback == nullptr) return;
  for (const auto& [path, e] : *snapshot) {
    doIterate(e.children.get(), depth + 1, callback, data);
    callback(path.c_str(), e.isDirectory, depth, data);
  }
}

}  // namespace Util
