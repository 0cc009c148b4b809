// One 40 Hz tick's snapshot work for 48 cars: pack, compress, expand, push into the
// car's interpolator, predict and apply. "share_of_512Hz_frame" is that tick's time
// over one 1/512 s server frame; "x_of_memcpy" is it over a plain copy of the same 48
// records, measured in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>

#include "net/NetComm.h"
#include "race/dynman.h"
#include "race/event_message.h"
#include "race/vehicle_snapshot.h"
#include "shell/game.h"

namespace {

constexpr int kCars = 48;

void SetUpField() {
  gNetComm.ClearSlotTables();
  gDynMan.ResetAllSlots();
  for (int i = 0; i < kCars; ++i) {
    VehicleDynamics& d = gDynMan.slots[i].dynamics;
    d.SetControlMode(2, false);
    const float p[3] = {10.0f * i, 1.0f, -5.0f * i}, a[3] = {0.01f, 0.3f * i, 0.0f};
    d.SetPose(p, a);
    d.graphics.SetPose(p, a, d.orientation);
    d.velocity[0] = 30.0f;
  }
}

void Tick(float t) {
  EventMessage m, out;
  for (int i = 0; i < kCars; ++i) {
    VehicleSlot& s = gDynMan.slots[i];
    s.PackSnapshot(&m, t);
    m.CompressVehicleState();
    m.ExpandVehicleState();
    gNetComm.StoreVehicleSnapshot(i, m);
    if (gNetComm.PredictRemoteVehicle(i, &out, t + 0.0125f)) s.ApplySnapshot(out, t + 0.0125f);
  }
  benchmark::DoNotOptimize(out.header);
}

double NsPerTick(int ticks) {
  const auto start = std::chrono::steady_clock::now();
  for (int k = 0; k < ticks; ++k) Tick(0.025f * static_cast<float>(k + 1));
  const std::chrono::duration<double, std::nano> spent = std::chrono::steady_clock::now() - start;
  return spent.count() / ticks;
}

double NsPerCopy(int rounds) {
  static EventMessage from[kCars], to[kCars];
  const auto start = std::chrono::steady_clock::now();
  for (int k = 0; k < rounds; ++k) {
    from[k % kCars].word1 = static_cast<uint32_t>(k);
    std::memcpy(static_cast<void*>(to), from, sizeof to);
    benchmark::ClobberMemory();
    benchmark::DoNotOptimize(to[k % kCars].word1);
  }
  const std::chrono::duration<double, std::nano> spent = std::chrono::steady_clock::now() - start;
  return spent.count() / rounds;
}

void BM_SnapshotTick48(benchmark::State& state) {
  SetUpField();
  float t = 0.0f;
  for (auto _ : state) {
    t += 0.025f;
    Tick(t);
  }
  SetUpField();
  const double tick = NsPerTick(2000);
  const double copy = NsPerCopy(20000);
  state.counters["share_of_512Hz_frame"] = tick / (1e9 / 512.0);
  state.counters["x_of_memcpy"] = copy > 0.0 ? tick / copy : 0.0;
}
BENCHMARK(BM_SnapshotTick48);

}  // namespace
