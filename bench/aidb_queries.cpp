// Nearest-waypoint queries on a 20,000-waypoint track: queries per second of the
// indexed queries beside the plain scan of every waypoint, in the same run, and
// their ratio. Three kinds: no hint, the previous answer as hint along a lap, and
// the nearest waypoint of the main path.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "ai/ai_db.h"
#include "ai/aiw_writer.h"
#include "bench/rate_reporter.h"
#include "tests/ai/long_track.h"
#include "tests/ai/reference_queries.h"

namespace {

// Times the waypoint database's indexed queries against plain scans that answer the same
// questions. Each benchmark hands a small lambda to Run, which has Prepare load the track and fill
// the shared point list, then asks one query per iteration and offers the answer back as the next
// hint. The index and scan versions walk the same points in the same order, so their rates can be
// compared; main pairs them by benchmark name.
std::vector<std::array<float, 3>> gPoints;  // along the lap, beside the line

// The benchmark library may call a function several times while it settles the iteration count;
// the flag keeps a repeat call from reloading the track and appending the points again.
void Prepare() {
  static bool done = false;
  if (done) return;
  done = true;
  const std::string path = "/tmp/stellwyn-bench-aiw-" + std::to_string(getpid()) + ".aiw";
  const std::string text = WriteAiw(aitest::LongTrack(20000, 200));
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  gAIDatabase.LoadFile(path.c_str());
  std::remove(path.c_str());
  gAIDatabase.Restart();
  // Steps of 7 give 2858 points. The sideways offset stays within -5 to 5: i = 7 gives 7 - 5 = 2,
  // i = 14 gives 3 - 5 = -2.
  for (int i = 0; i < 20000; i += 7) {
    const Waypoint& w = gAIDatabase.waypoints[i];
    const float side = static_cast<float>((i % 11) - 5);
    gPoints.push_back({w.pos[0] + side * w.perp[0], w.pos[1] + 0.3f, w.pos[2] + side * w.perp[2]});
  }
}

template <typename Query>
void Run(benchmark::State& state, Query query) {
  Prepare();
  size_t i = 0;
  // Null for the first query, so a hinted run starts without a hint.
  Waypoint* previous = nullptr;
  for (auto _ : state) {
    previous = query(gPoints[i].data(), previous);
    benchmark::DoNotOptimize(previous);
    if (++i == gPoints.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}

void NoHintIndex(benchmark::State& s) {
  Run(s, [](const float* p, Waypoint*) { return gAIDatabase.NearestWaypoint(p, nullptr); });
}
void NoHintScan(benchmark::State& s) {
  Run(s, [](const float* p, Waypoint*) { return aitest::ReferenceNearestWaypoint(gAIDatabase, p, nullptr); });
}
void HintIndex(benchmark::State& s) {
  Run(s, [](const float* p, Waypoint* h) { return gAIDatabase.NearestWaypoint(p, h); });
}
void HintScan(benchmark::State& s) {
  Run(s, [](const float* p, Waypoint* h) { return aitest::ReferenceNearestWaypoint(gAIDatabase, p, h); });
}
void OnPathIndex(benchmark::State& s) {
  Run(s, [](const float* p, Waypoint*) { return gAIDatabase.NearestWaypointOnPath(p, 0); });
}
void OnPathScan(benchmark::State& s) {
  Run(s, [](const float* p, Waypoint*) { return aitest::ReferenceNearestWaypointOnPath(gAIDatabase, p, 0); });
}

BENCHMARK(NoHintIndex);
BENCHMARK(NoHintScan);
BENCHMARK(HintIndex);
BENCHMARK(HintScan);
BENCHMARK(OnPathIndex);
BENCHMARK(OnPathScan);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The keys are the benchmark function names, so renaming a function must be matched here. The
  // check on scan also keeps the division defined.
  for (const char* kind : {"NoHint", "Hint", "OnPath"}) {
    const double index = reporter.rates[std::string(kind) + "Index"];
    const double scan = reporter.rates[std::string(kind) + "Scan"];
    if (scan > 0)
      std::printf("%-7s index %.0f queries/s, scan %.0f queries/s: %.1f times the scan\n", kind, index, scan,
                  index / scan);
  }
  return 0;
}
