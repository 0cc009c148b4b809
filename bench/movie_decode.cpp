// Decoding the 100 frames of a 640 x 480 moving picture through the movie layer
// (frame step and rectangle bookkeeping included, no copy out), beside zlib's
// uncompress of the same frames' packed pixel bytes alone. Prints the ratio of
// the two measured in the same run; goal: decoding costs little more than inflating.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/rate_reporter.h"
#include "platform/byte_order.h"
#include "platform/movie.h"
#include "platform/movie_file.h"

namespace {

constexpr uint32_t kW = 640, kH = 480, kFrames = 100;

struct Packed {
  std::vector<uint8_t> bytes;
  size_t raw_size = 0;
};

std::vector<uint8_t> g_movie;
std::vector<Packed> g_packed;

// A gradient with a fine texture, a square crossing it and, every 25 frames, a key frame.
void Build() {
  if (!g_movie.empty()) return;
  movie::Writer w;
  if (!w.Begin(kW, kH, 25000, nullptr)) std::abort();
  std::vector<uint8_t> pic(kW * kH * 3);
  for (uint32_t f = 0; f < kFrames; ++f) {
    for (uint32_t y = 0; y < kH; ++y)
      for (uint32_t x = 0; x < kW; ++x) {
        uint8_t* p = &pic[(y * kW + x) * 3];
        const bool square = x >= 4 * f && x < 4 * f + 120 && y >= 2 * f && y < 2 * f + 120;
        p[0] = square ? 30 : static_cast<uint8_t>(x / 3 + ((x * 7 + y * 13) & 7));
        p[1] = square ? 200 : static_cast<uint8_t>(y / 2 + ((x ^ y) & 3));
        p[2] = square ? 250 : static_cast<uint8_t>((x + y) / 5);
      }
    if (!w.AddFrame(pic.data(), f % 25 == 0, true, nullptr)) std::abort();
  }
  if (!w.Finish(g_movie, nullptr)) std::abort();
  // The packed pixel streams of every frame, from the layout.
  size_t pos = movie::kHeaderBytes;
  for (uint32_t f = 0; f < kFrames; ++f) {
    const uint32_t s = plat::U32(&g_movie[pos]);
    const uint8_t* body = &g_movie[pos + 4];
    const int rects = body[0];
    size_t raw = 0;
    for (int r = 0; r < rects; ++r) raw += size_t{plat::U16(body + 2 + 8 * r + 4)} * plat::U16(body + 2 + 8 * r + 6) * 3;
    const size_t head = 2 + 8 * static_cast<size_t>(rects);
    if (raw) g_packed.push_back({std::vector<uint8_t>(body + head, body + s), raw});
    pos += 4 + s;
  }
}

void Decode(benchmark::State& state) {
  Build();
  for (auto _ : state) {
    plat::Movie* m = plat::MovieOpenMemory(g_movie.data(), g_movie.size(), plat::kMovieFromMemory);
    for (uint32_t f = 0; f < kFrames; ++f) {
      plat::MovieDoFrame(m);
      plat::MovieNextFrame(m);
      plat::MovieGetRects(m, 0);
    }
    benchmark::DoNotOptimize(m->rect_count);
    plat::MovieClose(m);
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
}

void Inflate(benchmark::State& state) {
  Build();
  std::vector<uint8_t> out(kW * kH * 3 * 8);
  for (auto _ : state) {
    for (const Packed& p : g_packed) {
      uLongf n = static_cast<uLongf>(p.raw_size);
      if (uncompress(out.data(), &n, p.bytes.data(), static_cast<uLong>(p.bytes.size())) != Z_OK) std::abort();
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
}

BENCHMARK(Decode)->Unit(benchmark::kMillisecond);
BENCHMARK(Inflate)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double decode = reporter.rates["Decode"], inflate = reporter.rates["Inflate"];
  if (decode > 0 && inflate > 0)
    std::printf("movie decode / zlib inflate time for %u frames of %ux%u: %.2f (goal <= 1.5)\n", kFrames, kW, kH,
                inflate / decode);
  return 0;
}
