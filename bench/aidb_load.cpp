// Loading a waypoint file and starting a session on it (the start alone, and the
// speed profile) must take time linear in the file: generated tracks of 1k, 10k and 60k
// waypoints, each with a long pit lane whose every waypoint a main waypoint links
// to, and runs of coincident waypoints. Prints the time per waypoint of each size and
// the ratio largest/smallest (goal: at most 2).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "ai/ai_car_model.h"
#include "ai/ai_db.h"
#include "ai/aiw_writer.h"
#include "bench/rate_reporter.h"
#include "race/vehicle_dynamics.h"
#include "tests/ai/analytic_ground.h"

namespace {

constexpr int kSizes[] = {1000, 10000, 60000};

// A wavy loop (3/5 of the waypoints, 2.5 m apart; every 50th repeated 9 more
// times in place, and one place held by a run of 1/20 of them) and beside it a
// pit lane (2/5), each lane waypoint linked from the main waypoint abreast of it.
AiwDescription Track(int total) {
  AiwDescription d;
  const double kPi = 3.14159265358979323846;
  const int lane = total * 2 / 5;
  const int main_count = total - lane;
  std::vector<int> place;  // each main waypoint's position along the loop
  for (int p = 0; static_cast<int>(place.size()) < main_count; ++p) {
    const int repeats = p == 5 ? total / 20 : p % 50 == 0 ? 10 : 1;
    for (int k = 0; k < repeats && static_cast<int>(place.size()) < main_count; ++k) place.push_back(p);
  }
  const int positions = place.back() + 1;
  const double lap = 2.5 * positions;
  d.lapLength = static_cast<float>(lap);
  d.sector1Length = static_cast<float>(lap / 3);
  d.sector2Length = static_cast<float>(2 * lap / 3);
  const double big = lap / (2 * kPi);
  auto fill = [&](Waypoint& w, double s, double lateral, float half_width) {
    auto centre = [&](double at, double out[3]) {
      const double t = at / lap * 2 * kPi;
      const double r = big * (1 + 0.08 * std::sin(7 * t));
      out[0] = r * std::cos(t);
      out[1] = 0;
      out[2] = 0.7 * r * std::sin(t);
    };
    double a[3], b[3];
    centre(s, a);
    centre(s + 0.5, b);
    double dx = b[0] - a[0], dz = b[2] - a[2];
    const double l = std::hypot(dx, dz);
    w.perp[0] = static_cast<float>(dz / l);
    w.perp[2] = static_cast<float>(-dx / l);
    w.normal[1] = 1;
    for (int k = 0; k < 3; ++k) w.pos[k] = static_cast<float>(a[k] + lateral * w.perp[k]);
    for (float& x : w.width) x = half_width;
    w.drivableWidth[0] = w.drivableWidth[1] = half_width;
    w.lapDistance = static_cast<float>(s);
  };
  // Main waypoint i lies at place[i]; the lane's j-th waypoint beside place 20 + j.
  std::vector<int> first_at(positions, -1);
  for (int i = 0; i < main_count; ++i)
    if (first_at[place[i]] < 0) first_at[place[i]] = i;
  for (int i = 0; i < main_count; ++i) {
    Waypoint w;
    fill(w, 2.5 * place[i], 0, 7.0f);
    w.branchId = 0;
    w.linkIndex[0] = (i + main_count - 1) % main_count;
    w.linkIndex[1] = (i + 1) % main_count;
    const int j = place[i] - 20;
    w.linkIndex[2] = j >= 0 && j < lane - 1 && first_at[place[i]] == i ? main_count + j : -1;
    d.waypoints.push_back(w);
  }
  for (int j = 0; j < lane; ++j) {
    Waypoint w;
    fill(w, 2.5 * (20 + j), -9.0, 2.0f);
    w.branchId = 1;
    w.linkIndex[0] = j == 0 ? first_at[19] : main_count + j - 1;
    w.linkIndex[1] = j == lane - 1 ? first_at[std::min(20 + lane, positions - 1)] : main_count + j + 1;
    d.waypoints.push_back(w);
  }
  return d;
}

std::map<int, std::string> gPaths;

const std::string& PathFor(int total) {
  std::string& path = gPaths[total];
  if (path.empty()) {
    path = "/tmp/stellwyn-bench-aidb-load-" + std::to_string(getpid()) + "-" + std::to_string(total) + ".aiw";
    const std::string text = WriteAiw(Track(total));
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  return path;
}

void LoadAndRestart(benchmark::State& state) {
  const int total = static_cast<int>(state.range(0));
  const std::string& path = PathFor(total);
  for (auto _ : state) {
    gAIDatabase.ResetForTest();
    if (!gAIDatabase.LoadFile(path.c_str())) {
      state.SkipWithError("the generated file did not load");
      return;
    }
    gAIDatabase.Restart();
    benchmark::DoNotOptimize(gAIDatabase.waypoints.data());
  }
  state.SetItemsProcessed(state.iterations() * total);
}

// Restart alone: what every session start pays again.
void Restart(benchmark::State& state) {
  const int total = static_cast<int>(state.range(0));
  gAIDatabase.ResetForTest();
  if (!gAIDatabase.LoadFile(PathFor(total).c_str())) {
    state.SkipWithError("the generated file did not load");
    return;
  }
  for (auto _ : state) {
    gAIDatabase.Restart();
    benchmark::DoNotOptimize(gAIDatabase.waypoints.data());
  }
  state.SetItemsProcessed(state.iterations() * total);
}

void SpeedProfile(benchmark::State& state) {
  const int total = static_cast<int>(state.range(0));
  gAIDatabase.ResetForTest();
  if (!gAIDatabase.LoadFile(PathFor(total).c_str())) {
    state.SkipWithError("the generated file did not load");
    return;
  }
  gAIDatabase.Restart();
  aitest::FlatGround ground(0.0f);
  gAIDatabase.SetGround(&ground);
  ConstantGripModel model(1.1f, 9.0f, 3.0f, 85.0f);
  VehicleDynamics car;
  car.aiModel = &model;
  for (auto _ : state) {
    gAIDatabase.ComputeSpeedProfile(car);
    benchmark::DoNotOptimize(gAIDatabase.idealLapTime);
  }
  gAIDatabase.SetGround(nullptr);
  state.SetItemsProcessed(state.iterations() * total);
}

BENCHMARK(LoadAndRestart)->Arg(kSizes[0])->Arg(kSizes[1])->Arg(kSizes[2])->Unit(benchmark::kMillisecond);
BENCHMARK(Restart)->Arg(kSizes[0])->Arg(kSizes[1])->Arg(kSizes[2])->Unit(benchmark::kMillisecond);
BENCHMARK(SpeedProfile)->Arg(kSizes[0])->Arg(kSizes[1])->Arg(kSizes[2])->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* kind : {"LoadAndRestart", "Restart", "SpeedProfile"}) {
    double first = 0, last = 0;
    for (int size : kSizes) {
      const double rate = reporter.rates[std::string(kind) + "/" + std::to_string(size)];
      if (!(rate > 0)) continue;
      const double us = 1e6 / rate;
      std::printf("%-14s %6d waypoints: %.3f us per waypoint\n", kind, size, us);
      if (first == 0) first = us;
      last = us;
    }
    if (first > 0) std::printf("%-14s largest/smallest time per waypoint: %.2f (goal <= 2)\n", kind, last / first);
  }
  for (const auto& [size, path] : gPaths) std::remove(path.c_str());
  return 0;
}
