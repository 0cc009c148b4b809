// Acquire+release of a pooled packet at pool sizes 16, 10k and 100k. The cost must
// not grow with the pool: "x_of_16" is each size's time per pair divided by the
// 16-object pool's, measured in the same run; all three should stay within 2x.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

#include "net/transport/block_pool.h"
#include "net/transport/packet.h"

namespace {
// Nanoseconds per acquire+release on a pool of `size` free packets.
double NsPerPair(int32_t size, int32_t pairs) {
  BlockPool<TransportPacket> pool(size, 4);
  const auto start = std::chrono::steady_clock::now();
  for (int32_t i = 0; i < pairs; ++i) {
    TransportPacket* p = pool.Take();
    benchmark::DoNotOptimize(p);
    pool.GiveBack(p);
  }
  const std::chrono::duration<double, std::nano> spent = std::chrono::steady_clock::now() - start;
  return spent.count() / pairs;
}

void BM_PoolAcquireRelease(benchmark::State& state) {
  const int32_t size = static_cast<int32_t>(state.range(0));
  BlockPool<TransportPacket> pool(size, 4);
  for (auto _ : state) {
    TransportPacket* p = pool.Take();
    benchmark::DoNotOptimize(p);
    pool.GiveBack(p);
  }
  state.counters["pool_objects"] = size;
  // Both sides timed here, one after the other, so machine load hits them alike.
  const double base = NsPerPair(16, 200000);
  const double here = NsPerPair(size, 200000);
  state.counters["x_of_16"] = base > 0.0 ? here / base : 0.0;
}
BENCHMARK(BM_PoolAcquireRelease)->Arg(16)->Arg(10000)->Arg(100000);
}  // namespace
