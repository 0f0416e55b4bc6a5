// The file search over a tree of 100,000 files against find(1); a watcher
// snapshot and comparison of the same tree against a Python os.scandir walk
// that stats every entry; the blocking queue's round trip between two
// threads against a plain std::mutex and std::condition_variable queue.
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "cu.h"
#include "util.h"
#include "util_streams.h"

extern char** environ;

namespace {

constexpr int kDirs = 100;
constexpr int kFilesPerDir = 1000;

// 100 folders of 1,000 files each, half of them *.txt; removed at exit.
const std::string& Tree() {
  static std::string root;
  if (!root.empty()) return root;
  char dir[] = "/tmp/files_bench_XXXXXX";
  if (mkdtemp(dir) == nullptr) abort();
  root = dir;
  for (int d = 0; d < kDirs; ++d) {
    const std::string sub = root + "/dir" + std::to_string(d);
    mkdir(sub.c_str(), 0755);
    for (int f = 0; f < kFilesPerDir; ++f) {
      const std::string file = sub + "/file" + std::to_string(f) + (f % 2 ? ".dat" : ".txt");
      close(open(file.c_str(), O_CREAT | O_WRONLY, 0644));
    }
  }
  atexit([] {
    const char* argv[] = {"/usr/bin/rm", "-rf", root.c_str(), nullptr};
    pid_t pid;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) == 0)
      waitpid(pid, nullptr, 0);
  });
  return root;
}

// Runs argv and returns what it printed, read through a pipe.
std::string RunAndCapture(const std::vector<std::string>& args) {
  int fds[2];
  if (pipe(fds) != 0) abort();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) abort();
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  std::string out;
  char buf[65536];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  return out;
}

std::wstring WideTree() { return std::wstring(Tree().begin(), Tree().end()); }

void BM_CuFindFirstFile(benchmark::State& state) {
  const std::wstring root = WideTree();
  for (auto _ : state) {
    CuFindHandle* h = nullptr;
    long n = 0;
    if (CuFindFirstFile(&h, root.c_str(), L"*.txt", 1, 0)) {
      do ++n;
      while (CuFindNextFile(&h));
      CuFindClose(&h);
    }
    if (n != kDirs * kFilesPerDir / 2) state.SkipWithError("wrong count");
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_CuFindFirstFile)->Unit(benchmark::kMillisecond);

void BM_Anchor_Find(benchmark::State& state) {
  const std::string root = Tree();
  for (auto _ : state) {
    benchmark::DoNotOptimize(RunAndCapture({"/usr/bin/find", root, "-type", "f", "-name", "*.txt"}).size());
  }
}
BENCHMARK(BM_Anchor_Find)->Unit(benchmark::kMillisecond);

void BM_WatcherSnapshotAndCompare(benchmark::State& state) {
  const std::wstring root = WideTree();
  Util::DirectoryWatcher w(root.c_str(), nullptr, nullptr, Util::DirectoryWatcher::kNoInitialSnapshot);
  w.DoComparison(nullptr, nullptr);
  for (auto _ : state) benchmark::DoNotOptimize(w.DoComparison(nullptr, nullptr));
}
BENCHMARK(BM_WatcherSnapshotAndCompare)->Unit(benchmark::kMillisecond);

// Python's own walk: os.scandir with a stat of every entry into nested
// dictionaries, compared with the walk before as the watcher does. The
// script times one walk and comparison itself, after a first walk, so the
// interpreter's start is not counted.
void BM_Anchor_PythonScandir(benchmark::State& state) {
  const char* script =
      "import os, sys, time\n"
      "def snap(d):\n"
      "    out = {}\n"
      "    for e in os.scandir(d):\n"
      "        st = e.stat()\n"
      "        kids = snap(e.path) if e.is_dir() else None\n"
      "        out[e.path] = (st.st_mtime_ns // 1000000000, kids)\n"
      "    return out\n"
      "def same(a, b):\n"
      "    return a.keys() == b.keys() and all(a[k][0] == b[k][0] and (a[k][1] is None or same(a[k][1], b[k][1])) for k in a)\n"
      "a = snap(sys.argv[1])\n"
      "t = time.perf_counter(); b = snap(sys.argv[1]); same(a, b); t = time.perf_counter() - t\n"
      "print(t)\n";
  const std::string root = Tree();
  for (auto _ : state) {
    const std::string out = RunAndCapture({"/usr/bin/python3", "-c", script, root});
    state.SetIterationTime(strtod(out.c_str(), nullptr));
  }
}
BENCHMARK(BM_Anchor_PythonScandir)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same round trip over two queues of either kind: the main thread hands
// an item to the echo thread and waits for it to come back.
class PlainQueue {
 public:
  void add(void* p) {
    {
      std::lock_guard<std::mutex> g(m_);
      items_.push_back(p);
    }
    cv_.notify_one();
  }
  void* remove() {
    std::unique_lock<std::mutex> g(m_);
    cv_.wait(g, [&] { return !items_.empty(); });
    void* p = items_.front();
    items_.pop_front();
    return p;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<void*> items_;
};

template <class Queue>
void RoundTrip(benchmark::State& state) {
  Queue there, back;
  int stop = 0, token = 0;
  std::thread echo([&] {
    for (;;) {
      void* p = there.remove();
      if (p == &stop) return;
      back.add(p);
    }
  });
  for (auto _ : state) {
    there.add(&token);
    benchmark::DoNotOptimize(back.remove());
  }
  there.add(&stop);
  echo.join();
}

void BM_BlockingQueueRoundTrip(benchmark::State& state) { RoundTrip<BlockingQueue>(state); }
BENCHMARK(BM_BlockingQueueRoundTrip)->UseRealTime();

void BM_Anchor_MutexConditionQueueRoundTrip(benchmark::State& state) { RoundTrip<PlainQueue>(state); }
BENCHMARK(BM_Anchor_MutexConditionQueueRoundTrip)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
