// CuDictGet over 100,000 keys, every key looked up once per iteration in a
// shuffled order, paired with std::unordered_map<std::wstring, std::wstring>
// on the same keys (a hash map, where CuDict is a sorted tree: the ratio is
// reported, there is no target).

#include <algorithm>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include <benchmark/benchmark.h>

#include "cu.h"

namespace {

constexpr int kKeys = 100000;

const std::vector<std::wstring>& Keys() {
  static const std::vector<std::wstring> keys = [] {
    std::vector<std::wstring> k;
    for (int i = 0; i < kKeys; ++i) k.push_back(L"X-Header-Field-" + std::to_wstring(i * 7919 % 1000003));
    return k;
  }();
  return keys;
}

std::vector<const std::wstring*> Shuffled() {
  std::vector<const std::wstring*> order;
  for (const std::wstring& k : Keys()) order.push_back(&k);
  std::shuffle(order.begin(), order.end(), std::mt19937(11));
  return order;
}

void BM_CuDictGet(benchmark::State& state) {
  CuDict* d = CuDictNew(state.range(0));
  for (const std::wstring& k : Keys()) CuDictSet(d, k.c_str(), L"value");
  const std::vector<const std::wstring*> order = Shuffled();
  for (auto _ : state) {
    for (const std::wstring* k : order) benchmark::DoNotOptimize(CuDictGet(d, k->c_str()));
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
  CuDictKill(d);
}

void BM_UnorderedMapFind(benchmark::State& state) {
  std::unordered_map<std::wstring, std::wstring> m;
  for (const std::wstring& k : Keys()) m.emplace(k, L"value");
  const std::vector<const std::wstring*> order = Shuffled();
  for (auto _ : state) {
    for (const std::wstring* k : order) benchmark::DoNotOptimize(m.find(*k)->second.c_str());
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}

// Argument: the case flag of the dictionary (0 sensitive, 1 insensitive).
BENCHMARK(BM_CuDictGet)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnorderedMapFind)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
