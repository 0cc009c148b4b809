// Body deformation on the sample car: one impact; one late impact with 20 events
// held (a full rebuild of the car's parts); 100 late impacts arriving in one frame
// (still one rebuild). Each prints its time and its ratio to the single impact,
// measured in the same run.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_tree.h"
#include "engine/engine.h"
#include "engine/scene.h"
#include "engine/vidman.h"
#include "net/NetComm.h"
#include "net/net_comm_impl.h"
#include "presentation/vehgfx.h"
#include "shell/config.h"
#include "shell/vehicle_list.h"

namespace {

struct World {
  bool ready = false;
  VehicleGraphics car;
};

World& Prepare() {
  static World w;
  static bool done = false;
  if (done) return w;
  done = true;
  const std::string root = bench_tree::Make("deform", "", true);
  if (root.empty() || chdir(root.c_str()) != 0) {
    std::fprintf(stderr, "deform bench: the sample tree was not made\n");
    return w;
  }
  gConfig.SetSeasonDir("Season04\\");
  gConfig.SetVehiclesDir("Vehicles\\");
  gConfig.SetSaveDir("Save\\");
  ::mkdir("Save", 0755);
  gNetComm.Impl().dedicatedFlag = true;
  VornEngine* engine = nullptr;
  if (VornEngine::Create(&engine, nullptr, 0, 0, VornEngine::kInitNoDisplay) != 0) return w;
  gVehicleList.Scan();
  int32_t vehicle = -1;
  for (int32_t i = 0; i < gVehicleList.Count() && vehicle < 0; ++i)
    if (gVehicleList.At(i)->graphicsFile.CStr()[0]) vehicle = i;
  auto* scene = new VornScene();
  scene->flags |= VornScene::kNoDevice;
  VornEngine::LinkScene(scene);
  gVidMan.trackScene = scene;
  if (vehicle >= 0) w.car.Setup(1, 0, vehicle, 1);
  w.ready = !w.car.deformParts.empty();
  return w;
}

double Since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// An impact on the left side, its place moving along the car with n.
void Impact(VehicleGraphics& g, float t, int n) {
  const float point[3] = {1.0f, 0.8f, -2.0f + 0.2f * static_cast<float>(n % 20)};
  const float vector[3] = {-0.08f, 0.0f, 0.01f};
  g.ApplyImpact(t, point, vector);
}

// Times each kind of work over the same iterations and prints them beside the
// single impact's.
void Rewind(benchmark::State& state) {
  World& w = Prepare();
  if (!w.ready) {
    state.SkipWithError("no sample car with deformable parts");
    return;
  }
  VehicleGraphics& g = w.car;
  double single = 0, rebuild = 0, burst = 0;
  // Twenty impacts held (times 1..20), untimed.
  auto hold20 = [&] {
    state.PauseTiming();
    g.RepairAll();
    for (int n = 0; n < 20; ++n) Impact(g, static_cast<float>(n + 1), n);
    state.ResumeTiming();
  };
  for (auto _ : state) {
    g.RepairAll();
    auto t0 = std::chrono::steady_clock::now();
    Impact(g, 1.0f, 0);
    g.SettleDeformation();
    single += Since(t0);

    hold20();
    t0 = std::chrono::steady_clock::now();
    Impact(g, 0.5f, 7);
    g.SettleDeformation();
    rebuild += Since(t0);

    hold20();
    t0 = std::chrono::steady_clock::now();
    for (int n = 0; n < 100; ++n) Impact(g, 0.1f * static_cast<float>(n) + 0.05f, n);
    g.SettleDeformation();
    burst += Since(t0);
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["impact_us"] = single / runs * 1e6;
  state.counters["late_rebuild_us"] = rebuild / runs * 1e6;
  state.counters["late_100_us"] = burst / runs * 1e6;
  state.counters["rebuild_vs_impact"] = single > 0 ? rebuild / single : 0;
  state.counters["late_100_vs_impact"] = single > 0 ? burst / single : 0;
}

BENCHMARK(Rewind)->Unit(benchmark::kMicrosecond)->Iterations(50);

}  // namespace
