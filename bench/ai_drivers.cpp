// 43 computer-driven sample cars and the pace car on the generated oval, stepped by
// the race field in 1/40-s frames: once under the car model's pursuit driver (the
// baseline), once under their own drivers (the cars in state 5, the pace car in
// state 15). Prints the wall seconds per simulated second of each (a share of one
// core) and their ratio (goal: at most 1.5), with the braking walk's mean and
// largest steps per call.
#include <benchmark/benchmark.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>

#include "ai/steward.h"
#include "bench/bench_tree.h"
#include "tools/ai_lap_probe/oval_run.h"

namespace {

constexpr int kCars = 43;
constexpr int32_t kPace = DynMan::kExtraSlot;
constexpr int kFrames = 40 * 30;  // 30 simulated seconds

struct Spot {
  float pos[3], ori[3];
};
Spot gSpots[DynMan::kSlotCount];

int32_t SlotOf(int n) { return n == kCars ? kPace : n; }

// Every car back on its spot at rest, engine running; with `drivers` its driver
// started (the pace car paced at the formation speed), else parked.
void Line(bool drivers) {
  gVidMan.raceClock = 0.0;
  gDynMan.SyncPhysicsTicks(0.0);
  for (int n = 0; n <= kCars; ++n) {
    const int32_t slot = SlotOf(n);
    VehicleSlot& s = gDynMan.slots[slot];
    ovalrun::OvalWorld::Place(s.dynamics, gSpots[slot].pos, gSpots[slot].ori);
    s.dynamics.throttle = s.dynamics.brake = s.dynamics.steering = 0.0f;
    s.driver.Init(true);
    s.driver.Reset();
    ovalrun::OvalWorld::Start(slot);
    if (!drivers) continue;
    s.driver.speedWalk.walkStepsTotal = s.driver.speedWalk.walkCalls = 0;
    s.driver.speedWalk.walkStepsMax = 0;
    if (slot == kPace) {
      s.driver.states.speedLimit = gSteward.formationSpeed;
      s.driver.states.aiState = 15;
    } else {
      s.driver.states.aiState = 5;
    }
  }
}

// Wall seconds for kFrames frames.
double Run(bool drivers) {
  Line(drivers);
  const auto start = std::chrono::steady_clock::now();
  for (int f = 0; f < kFrames; ++f) {
    if (!drivers)
      for (int n = 0; n <= kCars; ++n) ovalrun::Pursue(gDynMan.slots[SlotOf(n)], 40.0f);
    ovalrun::OvalWorld::Frame();
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // How far the field got: its mean speed at the end, printed beside the times.
  double sum = 0.0;
  for (int n = 0; n <= kCars; ++n) {
    const VehicleDynamics& c = gDynMan.slots[SlotOf(n)].dynamics;
    sum += std::sqrt(c.velocity[0] * c.velocity[0] + c.velocity[1] * c.velocity[1] + c.velocity[2] * c.velocity[2]);
  }
  std::printf("%s: mean speed after %.0f s: %.1f m/s\n", drivers ? "own drivers" : "pursuit driver",
              kFrames * ovalrun::kFrame, sum / (kCars + 1));
  return wall;
}

void BM_DriversAgainstPursuit(benchmark::State& state) {
  const std::string root = bench_tree::Make("drivers", "", true);
  ovalrun::Seed(3);
  ovalrun::OvalWorld world;
  std::string error;
  if (root.empty() || !world.Open(root, error)) {
    state.SkipWithError(("the oval could not be made: " + error).c_str());
    return;
  }
  for (int n = 0; n <= kCars && error.empty(); ++n) {
    const int32_t slot = SlotOf(n);
    Spot& s = gSpots[slot];
    // The pace car ahead of the field on the main path.
    const bool ok = slot == kPace ? gAIDatabase.GridSpot(0, s.pos, s.ori) : gAIDatabase.GridSpot(slot, s.pos, s.ori);
    if (slot == kPace) s.pos[2] += 60.0f;
    if (!ok || !world.AddCar(slot, s.pos, s.ori, slot == kPace ? 43 : slot, error)) error = error.empty() ? "no spot" : error;
  }
  if (!error.empty()) {
    state.SkipWithError(error.c_str());
    return;
  }
  double pursuit = 0, drivers = 0;
  for (auto _ : state) {
    pursuit = Run(false);
    drivers = Run(true);
  }
  double steps = 0, calls = 0, largest = 0;
  for (int n = 0; n <= kCars; ++n) {
    const AIDriver& d = gDynMan.slots[SlotOf(n)].driver;
    steps += static_cast<double>(d.speedWalk.walkStepsTotal);
    calls += static_cast<double>(d.speedWalk.walkCalls);
    largest = d.speedWalk.walkStepsMax > largest ? d.speedWalk.walkStepsMax : largest;
  }
  const double sim = kFrames * ovalrun::kFrame;
  const double base = pursuit / sim, own = drivers / sim;
  state.counters["pursuit_wall_per_sim"] = base;
  state.counters["drivers_wall_per_sim"] = own;
  state.counters["ratio"] = own / base;
  state.counters["walk_steps_mean"] = calls > 0 ? steps / calls : 0.0;
  state.counters["walk_steps_max"] = largest;
  std::printf("pursuit driver: %.4f wall s per simulated s; own drivers: %.4f; ratio %.3f (goal <= 1.5); "
              "braking walk %.1f steps per call, at most %.0f\n",
              base, own, own / base, calls > 0 ? steps / calls : 0.0, largest);
  world.Close();
  if (std::system(("rm -rf '" + root + "'").c_str()) != 0) std::perror(root.c_str());
}
BENCHMARK(BM_DriversAgainstPursuit)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
