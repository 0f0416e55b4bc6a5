// Util::DirectoryWatcher: snapshots of a directory tree, compared one with
// the next to report added, modified and removed entries.
//
// The walk works relative to each directory's own descriptor (openat,
// fstatat, fdopendir), so a deep tree never builds a path the OS would have
// to resolve, and the directories the walk is inside are known by device
// and inode, which stops symbolic-link cycles. The walk, the comparison,
// the iteration and the release of a snapshot keep the levels they are
// inside on the heap, never one call frame per level, since a host may call
// on a thread with a small stack. A new snapshot is built aside and
// replaces the current one only once complete.
#include <dirent.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <memory>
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

// Builds one snapshot depth first over a stack of the directories it is
// inside. Each level keeps its directory open; past the descriptor limit a
// directory cannot be opened and is an empty level, like any directory that
// cannot be listed.
class Walk {
 public:
  Walk(DirectoryWatcher::Filter filter, void* userData, unsigned long flags)
      : filter_(filter), userData_(userData), flags_(flags) {}
  ~Walk() {
    for (Level& l : levels_) close(l.fd);
  }
  Walk(const Walk&) = delete;
  Walk& operator=(const Walk&) = delete;

  // Fills snapshot with the tree below rootPath, open as fd (taken over).
  void run(const std::wstring& rootPath, int fd, Snapshot& snapshot) {
    struct stat st;
    if (fstat(fd, &st) != 0) {
      close(fd);
      return;
    }
    push(rootPath, fd, st, &snapshot, SharedPtr<Snapshot>(), 0);
    while (!levels_.empty()) {
      Level& top = levels_.back();
      if (top.next == top.names.size()) {
        close(top.fd);
        levels_.pop_back();
        continue;
      }
      visit(top, top.names[top.next++]);
    }
  }

 private:
  struct Level {
    std::wstring path;
    int fd;
    DirId id;
    Snapshot* snapshot;
    SharedPtr<Snapshot> holder;  // keeps a level that is walked but not recorded
    int depth;
    std::vector<Name> names;
    size_t next;
  };

  // Takes over fd, closing it when the level cannot be made.
  void push(const std::wstring& path, int fd, const struct stat& st, Snapshot* snapshot,
            const SharedPtr<Snapshot>& holder, int depth) {
    try {
      levels_.push_back(Level{path, fd, DirId{st.st_dev, st.st_ino}, snapshot, holder, depth, {}, 0});
    } catch (...) {
      close(fd);
      throw;
    }
    levels_.back().names = listNames(fd);
  }

  bool isAncestor(const struct stat& st) const {
    for (const Level& l : levels_) {
      if (l.id.dev == st.st_dev && l.id.ino == st.st_ino) return true;
    }
    return false;
  }

  // One entry of the top level; a subdirectory to walk becomes the new top.
  void visit(Level& level, const Name& name) {
    if ((flags_ & DirectoryWatcher::kKeepDSStore) == 0 && name.wide == L".DS_Store") return;
    FileInfo entry(level.path.c_str(), name.wide.c_str());
    const int depth = level.depth;
    const int result = filter_ != nullptr ? filter_(entry, depth, userData_) : 3;
    if (result == 0) return;

    struct stat st;
    const bool found = fstatat(level.fd, name.bytes.c_str(), &st, 0) == 0;
    if (!entry.statsRead) {
      entry.statsRead = true;
      entry.exists = found;
      if (found) entry.stats = st;
    }
    const bool isDirectory = found && S_ISDIR(st.st_mode);

    // A subdirectory that cannot be opened is an empty level; one the walk
    // is already inside has none.
    SharedPtr<Snapshot> children;
    int childFd = -1;
    struct stat self;
    if (isDirectory && (result & 2) != 0) {
      children = SharedPtr<Snapshot>(new Snapshot);
      childFd = openat(level.fd, name.bytes.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (childFd >= 0 && fstat(childFd, &self) != 0) {
        close(childFd);
        childFd = -1;
      } else if (childFd >= 0 && isAncestor(self)) {
        close(childFd);
        childFd = -1;
        children = SharedPtr<Snapshot>();
      }
    }
    if ((result & 1) != 0) {
      try {
        DirectoryWatcher::SnapshotEntry& e = (*level.snapshot)[entry.path];
        e.mtime = found ? static_cast<long>(st.st_mtime) : 0;
        e.isDirectory = isDirectory ? 1 : 0;
        e.children = children;
      } catch (...) {
        if (childFd >= 0) close(childFd);
        throw;
      }
    }
    if (childFd >= 0) push(entry.path, childFd, self, children.get(), children, depth + 1);
  }

  DirectoryWatcher::Filter filter_;
  void* userData_;
  unsigned long flags_;
  std::deque<Level> levels_;  // levels never move, so none is copied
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
  const int fd = os.get() != nullptr ? open(os.get(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
  if (fd >= 0) {
    Walk walk(filter, userData, flags);
    walk.run(root, fd, *fresh);
  }
  previous = current;
  current = fresh;
}

int DirectoryWatcher::DoComparison(ComparisonCallback callback, void* data) {
  takeSnapshot();
  return doComparison(current.get(), previous.get(), 0, callback, data);
}

// Both passes keep the levels they are inside on a heap stack, as the walk
// does, so a deep snapshot costs no call stack.
int DirectoryWatcher::doComparison(const Snapshot* now, const Snapshot* before, int depth,
                                   ComparisonCallback callback, void* data) {
  // Two levels being compared, and the event owed to the entry they belong
  // to once everything below it is reported.
  struct Pair {
    const Snapshot* now;
    const Snapshot* before;
    int depth;
    bool removals;  // in the pass over before
    Snapshot::const_iterator at;
    int event;
    const std::wstring* path;
  };
  int reported = 0;
  auto report = [&](int event, const std::wstring& path, int level) {
    reported = 1;
    if (callback != nullptr) callback(event, path.c_str(), level, data);
  };
  std::vector<Pair> stack;
  auto open = [&](const Snapshot* n, const Snapshot* b, int level, int event, const std::wstring* path) {
    if (n == nullptr && b == nullptr) {
      if (event != 0) report(event, *path, level - 1);
      return;
    }
    stack.push_back(Pair{n, b, level, n == nullptr, n != nullptr ? n->begin() : b->begin(), event, path});
  };
  open(now, before, depth, 0, nullptr);
  while (!stack.empty()) {
    Pair& p = stack.back();
    if (!p.removals) {
      if (p.at == p.now->end()) {
        p.removals = true;
        if (p.before != nullptr) p.at = p.before->begin();
        continue;
      }
      const auto& [path, e] = *p.at++;
      const SnapshotEntry* b = nullptr;
      if (p.before != nullptr) {
        auto it = p.before->find(path);
        if (it != p.before->end()) b = &it->second;
      }
      if (b != nullptr) {
        open(e.children.get(), b->children.get(), p.depth + 1, e.mtime != b->mtime ? kModified : 0, &path);
      } else {
        report(kAdded, path, p.depth);
        open(e.children.get(), nullptr, p.depth + 1, 0, nullptr);
      }
      continue;
    }
    if (p.before == nullptr || p.at == p.before->end()) {
      const Pair done = p;
      stack.pop_back();
      if (done.event != 0) report(done.event, *done.path, done.depth - 1);
      continue;
    }
    const auto& [path, b] = *p.at++;
    if (p.now != nullptr && p.now->count(path) != 0) continue;
    open(nullptr, b.children.get(), p.depth + 1, kRemoved, &path);
  }
  return reported;
}

void DirectoryWatcher::IterateOverCurrentSnapshot(IterationCallback callback, void* data) {
  doIterate(current.get(), 0, callback, data);
}

void DirectoryWatcher::doIterate(const Snapshot* snapshot, int depth, IterationCallback callback, void* data) {
  if (snapshot == nullptr || callback == nullptr) return;
  // A level being iterated, and the entry it belongs to, reported after it.
  struct Level {
    const Snapshot* snapshot;
    Snapshot::const_iterator at;
    int depth;
    const Snapshot::value_type* owner;
  };
  std::vector<Level> stack{Level{snapshot, snapshot->begin(), depth, nullptr}};
  while (!stack.empty()) {
    Level& l = stack.back();
    if (l.at == l.snapshot->end()) {
      const Level done = l;
      stack.pop_back();
      if (done.owner != nullptr) callback(done.owner->first.c_str(), done.owner->second.isDirectory, done.depth - 1, data);
      continue;
    }
    const Snapshot::value_type& e = *l.at++;
    const Snapshot* children = e.second.children.get();
    if (children != nullptr) {
      stack.push_back(Level{children, children->begin(), l.depth + 1, &e});
    } else {
      callback(e.first.c_str(), e.second.isDirectory, l.depth, data);
    }
  }
}

// Levels that no one else holds are taken apart one at a time, so a deep
// snapshot is not released one call frame per level. Only when the list of
// levels cannot grow does the rest go the ordinary, recursive way.
DirectoryWatcher::Snapshot::~Snapshot() {
  std::vector<SharedPtr<Snapshot>> pending;
  auto detach = [&pending](Snapshot& s) {
    for (auto& kv : s) {
      if (kv.second.children.get() == nullptr) continue;
      try {
        pending.push_back(kv.second.children);
      } catch (...) {
        return;
      }
      kv.second.children = SharedPtr<Snapshot>();
    }
  };
  detach(*this);
  while (!pending.empty()) {
    SharedPtr<Snapshot> level = pending.back();
    pending.pop_back();
    if (level.use_count() == 1) detach(*level);
  }
}

}  // namespace Util
