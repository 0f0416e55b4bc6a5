// Messages in bulk. 100 MB of block parameters through Message::Send and
// Message::Receive over a loopback TCP connection, paired with a raw
// send/recv loop of the same bytes; and 100,000 small messages of five
// string parameters written to a memory stream and read back (compare with
// messages_ref_bench.py, the Python reference on the same messages).

#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "util_net.h"

namespace {

constexpr long kBlockBytes = 4L << 20;
constexpr int kBlocks = 25;  // 100 MB per iteration
constexpr int kSmallMessages = 100000;

struct Loopback {
  Loopback() : listener("127.0.0.1", 0, 1) {
    std::thread t([this] { accepted.reset(new Util::Socket(listener.Accept(Util::TypeUTF8))); });
    client.reset(new Util::Socket(Util::ConnectorSocket().Connect("127.0.0.1", listener.socket.GetLocalPort(),
                                                                  Util::TypeUTF8)));
    t.join();
  }
  Util::ListenerSocket listener;
  std::unique_ptr<Util::Socket> client, accepted;
};

void BM_MessageBlocksOverLoopback(benchmark::State& state) {
  Loopback link;
  std::string block(static_cast<size_t>(kBlockBytes), 'x');
  Util::Message out(L"Data", 1, 0);
  out.AddBlockParam(L"block", block.data(), kBlockBytes);
  for (auto _ : state) {
    std::thread sender([&] {
      Util::BufferedSocket bs(*link.client);
      for (int i = 0; i < kBlocks; ++i) out.Send(&bs);
    });
    Util::BufferedSocket in(*link.accepted);
    for (int i = 0; i < kBlocks; ++i) {
      Util::Message m(&in);
      long size = 0;
      benchmark::DoNotOptimize(m.GetParamAsBlock(L"block", size));
      if (size != kBlockBytes) state.SkipWithError("short block");
    }
    sender.join();
  }
  state.SetBytesProcessed(state.iterations() * kBlocks * kBlockBytes);
}
BENCHMARK(BM_MessageBlocksOverLoopback)->Unit(benchmark::kMillisecond)->UseRealTime();

// The anchor: the same bytes with plain send and recv in 64 KiB pieces.
void BM_RawLoopback(benchmark::State& state) {
  Loopback link;
  const long total = kBlocks * kBlockBytes;
  std::vector<char> buf(65536, 'x'), in(65536);
  for (auto _ : state) {
    std::thread sender([&] {
      for (long sent = 0; sent < total;) {
        ssize_t n = send(link.client->fd, buf.data(), buf.size(), MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += n;
      }
    });
    for (long got = 0; got < total;) {
      ssize_t n = recv(link.accepted->fd, in.data(), in.size(), 0);
      if (n <= 0) break;
      got += n;
    }
    sender.join();
  }
  state.SetBytesProcessed(state.iterations() * total);
}
BENCHMARK(BM_RawLoopback)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SmallMessagesThroughMemory(benchmark::State& state) {
  std::vector<Util::Message> messages;
  for (int i = 0; i < kSmallMessages; ++i) {
    Util::Message m(L"Update", 1, 0);
    m.AddParam(L"id", std::to_wstring(i).c_str());
    m.AddParam(L"name", L"item");
    m.AddParam(L"path", L"/data/a\\b");
    m.AddParam(L"state", L"ready\nnext");
    m.AddParam(L"value", L"3.25");
    messages.push_back(m);
  }
  for (auto _ : state) {
    Util::MemStream mem(Util::MemStream::ReadWrite, Util::TypeUTF8);
    {
      Util::StreamBuffer out(mem);
      for (const Util::Message& m : messages) m.Send(&out);
    }
    mem.Seek(0, 0);
    Util::StreamBuffer in(mem);
    for (int i = 0; i < kSmallMessages; ++i) {
      Util::Message m(&in);
      benchmark::DoNotOptimize(m.params.size());
    }
  }
  state.SetItemsProcessed(state.iterations() * kSmallMessages);
}
BENCHMARK(BM_SmallMessagesThroughMemory)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
