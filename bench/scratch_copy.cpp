// The loading tick's work on the server: CopyToScratchSurface of an 800 x 600
// picture onto the 800 x 600 screen of the headless device (copy into the
// scratch texture and the stretched quad's draw), beside a memcpy of the
// screen's bytes. Prints the ratio of the two measured in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/rate_reporter.h"
#include "engine/bitmap.h"
#include "engine/device.h"
#include "engine/engine.h"
#include "frontend/scratch.h"

namespace {

constexpr int kW = 800, kH = 600;
VornEngine* g_engine = nullptr;
VornBitmap* g_picture = nullptr;

void Open() {
  if (g_engine) return;
  if (VornEngine::Create(&g_engine, nullptr, 0, 0, 0) != 0 ||
      VornEngine::SetDisplayMode(0, kW, kH, 8, 0x1, 0) != 0 || !gVornDevice.ScreenBitmap())
    std::abort();
  CreateScratchSurfaces();
  if (VornEngine::CreateBitmap(&g_picture, kW, kH, 8, VornBitmap::kSurface) != 0) std::abort();
  for (int y = 0; y < kH; y += 8)
    for (int x = 0; x < kW; x += 8)
      g_picture->FillRect(x, y, 8, 8, 0xFF000000u | static_cast<uint32_t>(x * 7 + y * 13) * 2654435761u >> 8);
}

void Copy(benchmark::State& state) {
  Open();
  VornBitmap* screen = gVornDevice.ScreenBitmap();
  for (auto _ : state) CopyToScratchSurface(g_picture, 0, 0, kW, kH, screen, 0, 0, kW, kH, -1, -1, -1, -1);
  state.SetItemsProcessed(state.iterations());
}

void Memcpy(benchmark::State& state) {
  std::vector<uint8_t> from(static_cast<size_t>(kW) * kH * 4, 1), to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(Copy)->Unit(benchmark::kMillisecond);
BENCHMARK(Memcpy)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double copy = reporter.rates["Copy"], plain = reporter.rates["Memcpy"];
  if (copy > 0 && plain > 0)
    std::printf("scratch copy of %dx%d / memcpy of the screen's bytes, time: %.1f\n", kW, kH, plain / copy);
  return 0;
}
