// A full field's per-frame graphics-and-sound sync and its effect levels: 48 cars and
// the pace car in mode 1 on flat ground, circling at 80 m/s. Each simulated second has
// 512 frames (the server's target rate), each frame every car's sync and wheel ground
// contacts (what the collision world's frame update does per car), and 40 collision
// ticks of every car's UpdateWheelEffects. Printed: the share of one core of that
// work, of PoseGraphicsAt alone for the same cars and frames (the baseline the sync
// replaced), and their ratio, measured in one run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

#include "bench/circle_cars.h"
#include "race/dynman.h"
#include "tests/race/plane_ground.h"

namespace {

constexpr int kFrames = 512;  // one simulated second
constexpr int kTicks = 40;
constexpr int32_t kCars = 48;

void Field() {
  racetest::BuildPlaneGround(0.0, 0.0, 0.0);
  gDynMan.ResetAllSlots();
  for (int32_t i = 0; i <= kCars; ++i) {
    const int32_t slot = i == kCars ? DynMan::kExtraSlot : i;
    VehicleDynamics& d = gDynMan.slots[slot].dynamics;
    d.SetSlotId(slot);
    d.SetControlMode(1, false);
    circle_cars::PoseCar(slot, 0.0);
    for (AIWheel& w : d.wheels) w.maxForce = 9000.0f, w.gripUse = 0.3f, w.spin = -200.0f;
  }
}

template <bool kFull>
double Share() {
  const auto start = std::chrono::steady_clock::now();
  for (int f = 0; f < kFrames; ++f) {
    const float t = static_cast<float>(f) / kFrames;
    for (int32_t i = 0; i <= kCars; ++i) {
      VehicleDynamics& d = gDynMan.slots[i == kCars ? DynMan::kExtraSlot : i].dynamics;
      if (kFull) {
        d.SyncGraphicsAndSound(t);
        d.UpdateWheelGroundContacts();
        if (f % (kFrames / kTicks) == 0) d.UpdateWheelEffects();
      } else {
        d.PoseGraphicsAt(t);
      }
    }
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_CarSync(benchmark::State& state) {
  Field();
  double full = 0.0, pose = 0.0;
  for (auto _ : state) {
    pose += Share<false>();
    full += Share<true>();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["sync_share"] = full / n;
  state.counters["pose_share"] = pose / n;
  state.counters["ratio"] = pose > 0.0 ? full / pose : 0.0;
  std::printf("sync share of one core %.5f, pose alone %.5f, ratio %.2f\n", full / n, pose / n,
              pose > 0.0 ? full / pose : 0.0);
}
BENCHMARK(BM_CarSync)->Unit(benchmark::kMillisecond);

}  // namespace
