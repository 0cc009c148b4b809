// 43 computer-driven sample cars and the pace car on the generated oval, stepped by
// the race field in 1/40-s frames: once under the car model's pursuit driver (the
// baseline), once under their own drivers (the cars in state 5, the pace car in
// state 15). Prints the wall seconds per simulated second of each (a share of one
// core) and their ratio (goal: at most 1.5), with the braking walk's mean and
// largest steps per call.
//
// Then races under green (tools/ai_lap_probe/oval_race.h: from the grid with a
// rolling start at 20 m/s), the cars' database "Speed" spread from 60 (front) to 100
// (back): 20 cars for 50 laps, printing the wall seconds per simulated second (goal:
// at most 0.3 of one core) and the traffic steps' time (neighbour search, and the
// analysis with its relations; the line-up speed runs only in the line-up states) as
// a share of the AI tick (goal: at most a quarter), timed on every tenth frame; and
// 12 cars for 10 laps with failures on, printing what a race should show (the test
// OvalRace asserts it): passes held for a lap (at least 10), every car's laps (10),
// damage level 2 or recovery modes (none), ticks with the track-order ring out of
// lap-distance order (none) and AI-to-AI contacts, with each car's laps and final
// driver state.
#include <benchmark/benchmark.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ai/steward.h"
#include "ai/traffic_ring.h"
#include "bench/bench_tree.h"
#include "bench/smoke.h"
#include "common/key_tree.h"
#include "race/step_probe.h"
#include "tools/ai_lap_probe/oval_race.h"
#include "tools/ai_lap_probe/oval_run.h"

namespace {

constexpr int kCars = 43;
constexpr int32_t kPace = DynMan::kExtraSlot;
const int kFrames = SmokeOr(40, 40 * 30);  // 30 simulated seconds (1 in a smoke run)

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

// ---- Races under green ----

using Clock = std::chrono::steady_clock;

// Splits the AI tick by the step notes: from a car's "AIDriver::Update" to the next
// car's is its tick (the last car's is dropped: the collision step follows it
// unnoted); within it, from "AIDriver::FindNeighbours" to the speed target's note and
// from "AIDriver::AnalyseTraffic" to the lateral smoothing's is traffic.
struct TickSplit {
  double tick = 0.0, traffic = 0.0;
  int64_t ticks = 0;
  Clock::time_point last{}, tickStart{};
  bool inTick = false, inTraffic = false;
  double pendingTraffic = 0.0;

  void Note(const char* name) {
    const Clock::time_point now = Clock::now();
    if (inTraffic) pendingTraffic += std::chrono::duration<double>(now - last).count();
    last = now;
    if (std::strcmp(name, "AIDriver::ComputeSpeedTarget") == 0 || std::strcmp(name, "AIDriver::SmoothLateral") == 0)
      inTraffic = false;
    if (std::strcmp(name, "AIDriver::FindNeighbours") == 0 || std::strcmp(name, "AIDriver::AnalyseTraffic") == 0)
      inTraffic = true;
    const bool next_car = std::strcmp(name, "AIDriver::Update") == 0;
    if (next_car || std::strcmp(name, "HDVehicle::ClearExternalForces") == 0) {
      if (inTick && next_car) {
        tick += std::chrono::duration<double>(now - tickStart).count();
        traffic += pendingTraffic;
        ++ticks;
      }
      inTick = next_car;
      inTraffic = false;
      pendingTraffic = 0.0;
      tickStart = now;
    }
  }
  void EndFrame() { inTick = inTraffic = false; }
};

void BM_TwentyCarRace(benchmark::State& state) {
  const std::string root = bench_tree::Make("race", "", true);
  ovalrun::RaceStats r;
  TickSplit split;
  // Timed on every tenth frame.
  auto around = [&split](int64_t frame, bool after) {
    if (frame % 10 != 0) return;
    if (!after) {
      race::SetStepProbe([&split](const char* name, int32_t) { split.Note(name); });
      return;
    }
    race::SetStepProbe(nullptr);
    split.EndFrame();
  };
  for (auto _ : state) r = ovalrun::Race(root, SmokeOr(6, 20), SmokeOr(1, 50), false, around);
  const double core = r.simulated > 0.0 ? r.wall / r.simulated : 0.0;
  const double share = split.tick > 0.0 ? split.traffic / split.tick : 0.0;
  state.counters["wall_per_sim"] = core;
  state.counters["traffic_share"] = share;
  ovalrun::PrintRace("20 cars, 50 laps", r);
  std::printf("20 cars: %.4f wall s per simulated s (goal <= 0.30); traffic %.1f %% of the AI tick (goal <= 25 %%) "
              "over %lld timed car ticks of %.2f us\n",
              core, 100.0 * share, static_cast<long long>(split.ticks),
              split.ticks ? 1e6 * split.tick / static_cast<double>(split.ticks) : 0.0);
  if (std::system(("rm -rf '" + root + "'").c_str()) != 0) std::perror(root.c_str());
}
BENCHMARK(BM_TwentyCarRace)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_TwelveCarRace(benchmark::State& state) {
  const std::string root = bench_tree::Make("race12", "", true);
  ovalrun::RaceStats r;
  // The test's seed (tests/ai/oval_race_test.cpp says why that one).
  for (auto _ : state) r = ovalrun::Race(root, SmokeOr(6, 12), SmokeOr(1, 10), true, nullptr, 11);
  state.counters["passes"] = r.passes;
  ovalrun::PrintRace("12 cars, 10 laps", r);
  const bool met = r.passes >= 10 && r.fewestLaps >= 10 && r.damaged == 0 && r.recovering == 0 && r.misorderedTicks == 0;
  std::printf("12 cars, 10 laps: %s\n", met ? "as a race should be" : "NOT as a race should be");
  if (std::system(("rm -rf '" + root + "'").c_str()) != 0) std::perror(root.c_str());
}
BENCHMARK(BM_TwelveCarRace)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
