// A 100 MB GET from nginx and a 100 MB FTP download from vsftpd, each paired
// with curl doing the same on the same server, and 10,000 small GETs on one
// kept-alive connection against curl fetching the same 10,000 locators in
// one run (which keeps its connection alive too). Read the pairs as ratios;
// curl's times include starting the process (a few milliseconds).

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "servers.h"
#include "util.h"
#include "util_net.h"

namespace {

// The large file's exact size, 104,857,600 bytes. It must match the 100 blocks of 1 MiB that Peers
// writes, since BM_HttpGet100MB compares the received count with it for equality.
constexpr long kLargeBytes = 100L << 20;
// Sets both the length of the keep-alive loop and the number of entries in curl's config, so the
// two rows do equal work per iteration.
constexpr int kSmallRequests = 10000;

// The servers and their content, made once and removed at exit.
struct Peers {
  std::string dir;
  std::string root;
  std::unique_ptr<test_support::NginxServer> nginx;
  std::unique_ptr<test_support::VsftpdServer> vsftpd;
  std::string curlConfig;

  // The order matters: the content exists before the servers start, and the curl config comes last
  // because its locators need nginx's port.
  Peers() {
    char tmp[] = "/tmp/net_clients_bench_XXXXXX";
    if (mkdtemp(tmp) == nullptr) abort();
    dir = tmp;
    root = dir + "/root";
    mkdir(root.c_str(), 0755);
    std::string block(1 << 20, '\0');
    // Keeps the low byte of the sum: i = 7 gives 917 + 1 = 918, stored as 150. Without the i / 7
    // term the pattern would repeat every 256 bytes.
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131 + i / 7);
    FILE* f = fopen((root + "/large.bin").c_str(), "wb");
    for (int i = 0; i < 100; ++i) fwrite(block.data(), 1, block.size(), f);
    fclose(f);
    test_support::WriteFile(root + "/small.txt", std::string(200, 's'));
    nginx.reset(new test_support::NginxServer(dir, root));
    vsftpd.reset(new test_support::VsftpdServer(dir, root));
    if (!nginx->Start() || !vsftpd->Start()) abort();
    curlConfig = dir + "/small.curl";
    std::string config;
    for (int i = 0; i < kSmallRequests; ++i) {
      // curl pairs each output with a url in turn, so every locator needs its own output line to
      // have its body discarded.
      config += "url = \"http://127.0.0.1:" + std::to_string(nginx->port()) + "/small.txt\"\noutput = \"/dev/null\"\n";
    }
    test_support::WriteFile(curlConfig, config);
  }
  // The servers are destroyed explicitly because members otherwise outlive the destructor's body,
  // and the directory they were given would be deleted first.
  ~Peers() {
    nginx.reset();
    vsftpd.reset();
    test_support::RunProgram({"/usr/bin/rm", "-rf", dir});
  }
};

Peers& peers() {
  static Peers p;
  return p;
}

void Curl(benchmark::State& state, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"/usr/bin/curl", "-s"};
  argv.insert(argv.end(), args.begin(), args.end());
  if (test_support::RunProgram(argv).status != 0) state.SkipWithError("curl failed");
}

// The bytes a body procedure has seen; it only counts them, as curl writes
// them to /dev/null.
long gReceived = 0;

void Count(Util::HttpClient*, long, const unsigned char* data, long n, void**) {
  if (data != nullptr) gReceived += n;
}

void BM_HttpGet100MB(benchmark::State& state) {
  // Calling peers() before the loop keeps the first-use setup out of the timing.
  const long port = peers().nginx->port();
  for (auto _ : state) {
    // The count is compared per transfer; without the reset a second good GET would end at
    // 209,715,200 and be reported as failed.
    gReceived = 0;
    Util::HttpClient client(Count, nullptr);
    if (!client.Transact(L"127.0.0.1", port, L"/large.bin", 0) || gReceived != kLargeBytes) {
      state.SkipWithError("GET failed");
    }
  }
  state.SetBytesProcessed(state.iterations() * kLargeBytes);
}

void BM_HttpGet100MB_Curl(benchmark::State& state) {
  const std::string url = "http://127.0.0.1:" + std::to_string(peers().nginx->port()) + "/large.bin";
  for (auto _ : state) Curl(state, {"-o", "/dev/null", url});
  state.SetBytesProcessed(state.iterations() * kLargeBytes);
}

void BM_FtpGet100MB(benchmark::State& state) {
  const long port = peers().vsftpd->port();
  // Widening byte by byte works because the directory name is plain ASCII. The download lands
  // inside that directory and goes away with it.
  const std::wstring local = std::wstring(peers().dir.begin(), peers().dir.end()) + L"/ftp.out";
  Util::FtpClient ftp;
  for (auto _ : state) {
    ftp.GetTransaction(L"127.0.0.1", port, nullptr, nullptr, local.c_str(), L"large.bin", nullptr, nullptr);
  }
  state.SetBytesProcessed(state.iterations() * kLargeBytes);
}

void BM_FtpGet100MB_Curl(benchmark::State& state) {
  const std::string url = "ftp://127.0.0.1:" + std::to_string(peers().vsftpd->port()) + "/large.bin";
  const std::string out = peers().dir + "/ftp-curl.out";
  // -P makes curl use active mode, where the server opens the data connection, and --disable-eprt
  // makes it send PORT instead of EPRT. The body goes to a real file.
  for (auto _ : state) Curl(state, {"-P", "127.0.0.1", "--disable-eprt", "-o", out, url});
  state.SetBytesProcessed(state.iterations() * kLargeBytes);
}

void BM_HttpSmallGets10000(benchmark::State& state) {
  const long port = peers().nginx->port();
  for (auto _ : state) {
    Util::HttpClient client(nullptr, nullptr);
    client.SetRequestHeader(Util::HttpHeader::Connection, L"keep-alive");
    // Opened once per iteration, so the cost of connecting is spread over all 10,000 requests.
    Util::BufferedSocket connection(Util::ConnectorSocket().Connect("127.0.0.1", port, Util::TypeAscii));
    for (int i = 0; i < kSmallRequests; ++i) {
      if (!client.Transact(connection, false, L"127.0.0.1", port, L"/small.txt", 0)) {
        state.SkipWithError("GET failed");
        // Later requests would share the connection on which this one failed, so the loop stops
        // here.
        break;
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * kSmallRequests);
}

void BM_HttpSmallGets10000_Curl(benchmark::State& state) {
  for (auto _ : state) Curl(state, {"--config", peers().curlConfig});
  state.SetItemsProcessed(state.iterations() * kSmallRequests);
}

}  // namespace

// Real time is used throughout because the servers and curl work in other processes, whose CPU
// time this process's own clock would miss.
BENCHMARK(BM_HttpGet100MB)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_HttpGet100MB_Curl)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_FtpGet100MB)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_FtpGet100MB_Curl)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_HttpSmallGets10000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_HttpSmallGets10000_Curl)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

BENCHMARK_MAIN();
