// Trees deeper than any whole path can name, and the tools to test walks
// over them: a chain of directories made one level at a time through
// descriptors, its iterative removal, and a thread with a host's small stack.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

namespace test_support {

// Makes depth nested directories, each named name, below the existing
// directory parent; the deepest one also gets an empty file named leaf when
// leaf is not empty. False when any step fails.
inline bool MakeDirectoryChain(const std::string& parent, const std::string& name, int depth,
                               const std::string& leaf = "") {
  int fd = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  for (int i = 0; i < depth; ++i) {
    const int next = mkdirat(fd, name.c_str(), 0755) == 0
                         ? openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                         : -1;
    close(fd);
    if (next < 0) return false;
    fd = next;
  }
  bool ok = true;
  if (!leaf.empty()) {
    const int f = openat(fd, leaf.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
    ok = f >= 0;
    if (ok) close(f);
  }
  close(fd);
  return ok;
}

// Removes the directory at path with everything below it, however deep:
// it goes down with openat and back up through "..", holding one descriptor
// and a list of names, never a whole path and never one stack frame per
// level. Links are removed, not followed. False when something stays.
inline bool RemoveTree(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  std::vector<std::string> names;  // the way down from path
  for (;;) {
    const int scan = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    DIR* dir = scan >= 0 ? fdopendir(scan) : nullptr;
    if (dir == nullptr) {
      if (scan >= 0) close(scan);
      close(fd);
      return false;
    }
    rewinddir(dir);
    std::string down;
    while (dirent* e = readdir(dir)) {
      if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
      struct stat st;
      if (fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (!S_ISDIR(st.st_mode)) {
        unlinkat(fd, e->d_name, 0);
      } else if (unlinkat(fd, e->d_name, AT_REMOVEDIR) != 0) {
        down = e->d_name;
        break;
      }
    }
    closedir(dir);
    if (!down.empty()) {
      fchmodat(fd, down.c_str(), 0700, 0);
      const int child = openat(fd, down.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child < 0) break;
      close(fd);
      fd = child;
      names.push_back(down);
      continue;
    }
    // This directory is empty now: climb and remove it.
    if (names.empty()) break;
    const int parent = openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(fd);
    fd = parent;
    if (fd < 0 || unlinkat(fd, names.back().c_str(), AT_REMOVEDIR) != 0) break;
    names.pop_back();
  }
  if (fd >= 0) close(fd);
  return names.empty() && rmdir(path.c_str()) == 0;
}

// Runs work on a new thread with the given stack size and waits for it;
// false when the thread cannot be started.
inline bool RunOnSmallStack(size_t stackBytes, const std::function<void()>& work) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  pthread_attr_setstacksize(&attr, stackBytes);
  pthread_t thread;
  auto body = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  const bool started = pthread_create(&thread, &attr, body, const_cast<std::function<void()>*>(&work)) == 0;
  pthread_attr_destroy(&attr);
  if (started) pthread_join(thread, nullptr);
  return started;
}

// A host may call on a thread of 512 KiB, of which a walk of any depth may
// need a few dozen KiB: the deep tests give it 64 KiB.
constexpr size_t kSmallStack = 64 * 1024;

// Raises this process's limit of open descriptors to at least wanted when
// the hard limit allows; true when the soft limit is then at least wanted.
inline bool AllowDescriptors(rlim_t wanted) {
  struct rlimit r;
  if (getrlimit(RLIMIT_NOFILE, &r) != 0) return false;
  if (r.rlim_cur >= wanted) return true;
  if (r.rlim_max != RLIM_INFINITY && r.rlim_max < wanted) return false;
  r.rlim_cur = wanted;
  return setrlimit(RLIMIT_NOFILE, &r) == 0;
}

}  // namespace test_support
