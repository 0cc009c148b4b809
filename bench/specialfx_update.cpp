// 48 cars emitting smoke into full pools: one reaction update with the flow search
// through the ordered cars (FindNear), beside the same update written plainly,
// every car tested against every particle. Prints both times and their ratio,
// measured in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "bench/wall_clock.h"
#include "engine/scene.h"
#include "engine/vidman.h"
#include "presentation/specialfx.h"
#include "race/vehicle_dynamics.h"
#include "shell/plrfile.h"

namespace {

// Each iteration times the reaction's own Update and then PlainUpdate on the same particles, with
// separate sums for the two. PlainUpdate recomputes size and position from the values a particle
// was born with, so the lifts left by the update before it do not add up. The cars, their points
// and the clock stay fixed during the loop. The settings, reactions and car order are globals, so
// the set-up must come before the loop and the clean-up after it.
constexpr int kCars = VehicleFlowOrder::kMaxCars;
constexpr int kPool = 4096;

using bench_clock::Seconds;

// The plain form: every car against every live particle, as the flow rule reads.
void PlainUpdate(Reaction& r, const float (*points)[3], const VehicleDynamics* const* cars) {
  const SpecialFX& fx = gSpecialFX;
  const float now = SpecialFX::Now();
  // The live list holds indices into the pool, not particles.
  for (int32_t k = 0; k < r.liveCount; ++k) {
    Particle& p = r.pool[static_cast<size_t>(r.live[static_cast<size_t>(k)])];
    const float t = now - p.birth;
    for (int a = 0; a < 3; ++a) {
      p.size[a] = r.scale[a] + r.growth[a] * t * p.growthFactor;
      p.position[a] = p.origin[a] + p.velocity[a] * t;
    }
    for (int c = 0; c < kCars; ++c) {
      // A car does not push its own smoke.
      if (cars[c]->slotId == p.owner) continue;
      // A cheap test on x and z alone, made before the sphere test; height plays no part in it.
      if (std::fabs(points[c][0] - p.position[0]) > fx.flowBox || std::fabs(points[c][2] - p.position[2]) > fx.flowBox)
        continue;
      const float* n = p.normal;
      float d[3];
      // From the centre of the car's flow sphere, flowOffset below its point along the normal, to
      // the particle's base, half its height below its centre.
      for (int a = 0; a < 3; ++a) d[a] = p.position[a] - n[a] * p.size[1] * 0.5f - (points[c][a] - n[a] * fx.flowOffset);
      const float d2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
      if (!(d2 < fx.flowRadius2)) continue;
      const float e = d[0] * n[0] + d[1] * n[1] + d[2] * n[2];
      // How far the base must rise along the normal to reach the sphere's surface. With
      // flowRadius2 = 4, an upright normal and d = (1.2, 0.5, 0), d2 is 1.69 and e is 0.5, so lift
      // = sqrt(4 - 1.44) - 0.5 = 1.1. The next cars in the loop see the lifted position.
      const float lift = std::sqrt(std::max(0.0f, fx.flowRadius2 - (d2 - e * e))) - e;
      if (!(lift > 0.0f)) continue;
      for (int a = 0; a < 3; ++a) p.position[a] += lift * n[a];
      // Takes the rise off the height, by half the height at most, and lowers the centre by half
      // of that so the base stays on the sphere. With height 2 and an upright lift of 0.6, the
      // height becomes 1.4 and the top ends where it began.
      const float g = std::min(p.size[1] * 0.5f, lift * n[1]);
      p.size[1] -= g;
      p.position[1] -= g * 0.5f;
    }
  }
}

void BM_SmokeFlowOrderedVsPlain(benchmark::State& state) {
  gPlayerFile.specialFx.value = 4;
  gPlayerFile.smokeFlow.value = 1;
  VornScene scene;
  scene.flags |= VornScene::kNoDevice;
  Reaction r;
  r.type = Reaction::kTireSmoke;
  r.maxParticles = kPool;
  r.envelope_s[0] = r.envelope_s[1] = r.envelope_s[2] = 100.0f;
  gSpecialFX.reactions = {r};
  gSpecialFX.CreateParticleSystems(&scene);
  // The assignment above copied r, so the particles belong to the global's element and r is of no
  // further use.
  Reaction& smoke = gSpecialFX.reactions[0];
  if (!smoke.Active()) {
    state.SkipWithError("no particle system");
    return;
  }
  // The field strung along a 2 km straight at 45 degrees, each car smoking.
  std::vector<std::unique_ptr<VehicleDynamics>> owned;
  VehicleDynamics* cars[kCars];
  float points[kCars][3];
  for (int c = 0; c < kCars; ++c) {
    owned.push_back(std::make_unique<VehicleDynamics>());
    cars[c] = owned.back().get();
    cars[c]->slotId = c;
    // Equal x and z steps of 30 put neighbours about 42.4 m apart.
    points[c][0] = points[c][2] = 30.0f * static_cast<float>(c);
    points[c][1] = 3.1f;
  }
  gVehicleFlowOrder.SetForTest(cars, points, kCars);
  gVidMan.raceClock = 0.0;
  // Deals the particles out in turn: 4096 over 48 cars gives the first 16 cars 86 each and the
  // others 85, spread from -3 to +3 in x.
  for (int j = 0; j < kPool; ++j) {
    const int c = j % kCars;
    const float p[3] = {points[c][0] + static_cast<float>(j % 7) - 3.0f, 1.0f, points[c][2] - 2.0f};
    const float v[3] = {0.0f, 0.2f, 0.0f};
    smoke.EmitSmoke(p, v, 1.0f, 0xFFFFFF, c, false);
  }
  // Set once after the emission at 0 and not advanced again, so every iteration works on particles
  // of the same age.
  gVidMan.raceClock = 0.5;
  double ordered_s = 0, plain_s = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    smoke.Update();
    ordered_s += Seconds(t0);
    t0 = std::chrono::steady_clock::now();
    PlainUpdate(smoke, points, cars);
    plain_s += Seconds(t0);
    benchmark::ClobberMemory();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["ordered_us"] = ordered_s / n * 1e6;
  state.counters["plain_us"] = plain_s / n * 1e6;
  state.counters["plain_over_ordered"] = ordered_s > 0 ? plain_s / ordered_s : 0;
  // The globals were set up with the local scene, cars and points, so they are cleared before
  // those go out of scope.
  gSpecialFX.Post();
  gVehicleFlowOrder.Clear();
}
BENCHMARK(BM_SmokeFlowOrderedVsPlain)->Unit(benchmark::kMicrosecond)->Iterations(200);

}  // namespace
