// The player's high-detail car: one tick of the sample car at rest on flat ground at
// 160 and 320 Hz, in simulated seconds per wall second, beside the bare constraint
// solve and force application pairs the same ticks make (two per sub-step; a car at
// rest takes one sub-step a tick), and beside the library's whole step pair (both
// solves, the predictor, the corrector and the closing law the pair holds each row
// to), undone after each run. The shares of the tick spent in the solve pairs and in
// what the step pair adds to them (the closing law's moves, through the midpoint's
// factors, mostly) print after the table.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_tree.h"
#include "bench/rate_reporter.h"
#include "race/dynman.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "shell/vehicle_list.h"
#include "tests/race/plane_ground.h"
#include "vehicle/hdvehicle.h"
#include "vehicle/tire_manager.h"

namespace {

std::string gRoot;

bool Fail(const char* what) {
  std::fprintf(stderr, "hd_tick: %s failed\n", what);
  return false;
}

// The sample car built as the player's car at the rate's Half Rate, dropped from 1 cm
// and settled for 7 s; false when the tree or the build failed.
bool SettledCar(int32_t hz, double* time) {
  if (gRoot.empty()) {
    gRoot = bench_tree::Make("hdtick", "", true);
    if (gRoot.empty()) return Fail("the generated tree");
    // The cars' entries come with the sample data, their files from the generator.
    const std::string copy = "cp -Rn '" SW_SOURCE_DIR "/data/sample/Season04/Vehicles/.' '" + gRoot + "/Season04/Vehicles/'";
    if (std::system(copy.c_str()) != 0 || chdir(gRoot.c_str()) != 0) return Fail("the sample cars");
    if (!gPlayerFile.IsRegistered()) gPlayerFile.RegisterSettings();
    gConfig.SetSeasonDir("Season04\\");
    gConfig.SetVehiclesDir("Vehicles\\");
    gGame.sessionType = 0;
    if (!gTireManager.LoadBrands()) return Fail("no tyre brands");
    if (gVehicleList.Scan() < 1) return Fail("no vehicles");
    racetest::BuildPlaneGround(0, 0, 0);
  }
  gPlayerFile.halfRate.value = hz == 160 ? 1 : 0;
  gDynMan.ResetAllSlots();
  VehicleSlot& s = gDynMan.slots[0];
  if (!s.AssignVehicle(0)) return Fail("AssignVehicle");
  std::snprintf(s.setupPath, sizeof s.setupPath, "%s", "SEASON04\\VEHICLES\\STELLWYN\\ai.svm");
  HDVehicle& h = gHDVehicle;
  h.Build(0);
  if (!h.Built()) return Fail("Build");
  double low = 1e9;
  for (const HDCorner& c : h.corners) low = std::min(low, c.wheel->position.y - c.radius);
  const double up[3] = {0, 0.01 - low, 0};
  h.Translate(up);
  int32_t k = 1;
  for (; k <= 7 * hz; ++k) h.Step(static_cast<double>(k) / hz);
  *time = static_cast<double>(k - 1) / hz;
  return true;
}

void BM_Tick(benchmark::State& state) {
  const int32_t hz = static_cast<int32_t>(state.range(0));
  double t = 0;
  if (!SettledCar(hz, &t)) {
    state.SkipWithError("the sample car could not be built");
    return;
  }
  HDVehicle& h = gHDVehicle;
  for (auto _ : state) {
    t += 1.0 / hz;
    h.Step(t);
    benchmark::DoNotOptimize(h.body->position);
  }
  state.counters["items_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()) / hz, benchmark::Counter::kIsRate);
}

// The tick's two solve-and-apply pairs alone, or the library's whole step pair around
// them, undone after each run.
void RunModelPairs(benchmark::State& state, bool wholeStep) {
  const int32_t hz = static_cast<int32_t>(state.range(0));
  double t = 0;
  if (!SettledCar(hz, &t)) {
    state.SkipWithError("the sample car could not be built");
    return;
  }
  PModel& m = gHDVehicle.model;
  const double h = 1.0 / hz;
  for (auto _ : state) {
    for (int pair = 0; pair < 2; ++pair) {
      m.Solve();
      m.ApplyConstraintForces();
      if (!wholeStep) continue;
      if (pair == 0)
        m.IntegrateAll(h / 2);
      else
        m.RestepAll(h);
    }
    if (wholeStep) m.RestoreAll();
    benchmark::DoNotOptimize(m.bodies[0].force);
  }
  state.counters["items_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()) / hz, benchmark::Counter::kIsRate);
}

void BM_SolvePairs(benchmark::State& state) { RunModelPairs(state, false); }
void BM_StepPair(benchmark::State& state) { RunModelPairs(state, true); }

BENCHMARK(BM_Tick)->Arg(160)->Arg(320);
BENCHMARK(BM_SolvePairs)->Arg(160)->Arg(320);
BENCHMARK(BM_StepPair)->Arg(160)->Arg(320);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (int hz : {160, 320}) {
    const std::string n = std::to_string(hz);
    const double tick = reporter.rates["BM_Tick/" + n], pairs = reporter.rates["BM_SolvePairs/" + n];
    const double step = reporter.rates["BM_StepPair/" + n];
    if (tick > 0 && pairs > 0 && step > 0)
      std::printf(
          "%d Hz: %.1f simulated s per wall s; the solve pairs take %.0f %% of a tick, the step pair's own "
          "work beyond them (the closing law's mostly) %.0f %%\n",
          hz, tick, 100.0 * tick / pairs, 100.0 * (tick / step - tick / pairs));
  }
  benchmark::Shutdown();
  if (!gRoot.empty() && std::system(("rm -rf '" + gRoot + "'").c_str()) != 0) std::perror(gRoot.c_str());
  return 0;
}
