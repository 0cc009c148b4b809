// A car's graphics on the server: one sample car set up (template expanded into the
// scratch file, loaded, parts found, bound) beside loading the same expanded text
// alone; and a frame of 49 cars' UpdateInstances beside placing their 49 bodies alone.
// Each run prints its ratio to the baseline measured in the same run.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_tree.h"
#include "common/data_file.h"
#include "engine/engine.h"
#include "engine/instance.h"
#include "engine/scene.h"
#include "engine/vidman.h"
#include "net/NetComm.h"
#include "net/net_comm_impl.h"
#include "presentation/vehgfx.h"
#include "presentation/vehgfx_template.h"
#include "shell/config.h"
#include "shell/vehicle_list.h"

namespace {

// Both benchmarks share one world, which Prepare builds on first use: the sample tree, the
// folders, a headless engine and an empty scene. SetupOneCar builds and releases a car in each
// iteration, then loads the expanded text into the same scene. UpdateFullField builds its cars
// once and poses them anew each frame. In both, the baseline runs while the library's timer is
// paused and is timed by a clock of its own, so the counters come from these sums and not from the
// library's figure.
constexpr int32_t kCars = 49;

// The vehicle is an index into gVehicleList, -1 while none is chosen. The scene is also
// gVidMan.trackScene and stays for the whole run. Callers must check ready before using either.
struct World {
  bool ready = false;
  int32_t vehicle = -1;
  VornScene* scene = nullptr;
};

// Marks itself done before trying, so a failed attempt is not repeated and the second benchmark
// also sees ready as false. It changes the working directory to the sample tree, and the relative
// paths used afterwards depend on that.
World& Prepare() {
  static World w;
  static bool done = false;
  if (done) return w;
  done = true;
  const std::string root = bench_tree::Make("vehgfx", "", true);
  if (root.empty() || chdir(root.c_str()) != 0) {
    std::fprintf(stderr, "vehgfx bench: the sample tree was not made\n");
    return w;
  }
  gConfig.SetSeasonDir("Season04\\");
  gConfig.SetVehiclesDir("Vehicles\\");
  gConfig.SetSaveDir("Save\\");
  ::mkdir("Save", 0755);
  // The server: nothing is painted.
  gNetComm.Impl().dedicatedFlag = true;
  VornEngine* engine = nullptr;
  if (VornEngine::Create(&engine, nullptr, 0, 0, VornEngine::kInitNoDisplay) != 0) {
    std::fprintf(stderr, "vehgfx bench: no engine: %s\n", VornEngine::LastErrorText());
    return w;
  }
  std::fprintf(stderr, "vehgfx bench: %d vehicles\n", static_cast<int>(gVehicleList.Scan()));
  // Takes the first vehicle that names a graphics file; the test on w.vehicle ends the loop once
  // one is found.
  for (int32_t i = 0; i < gVehicleList.Count() && w.vehicle < 0; ++i)
    if (gVehicleList.At(i)->graphicsFile.CStr()[0]) w.vehicle = i;
  w.scene = new VornScene();
  w.scene->flags |= VornScene::kNoDevice;
  VornEngine::LinkScene(w.scene);
  gVidMan.trackScene = w.scene;
  w.ready = w.vehicle >= 0;
  return w;
}

double Since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void SetupOneCar(benchmark::State& state) {
  World& w = Prepare();
  if (!w.ready) {
    state.SkipWithError("no sample tree");
    return;
  }
  // The baseline's text: the car's template expanded once.
  const char* text = "Save\\bench_car.scn";
  // Expanded before the loop so that the baseline's time holds the load alone, while Setup's time
  // includes its own expansion.
  if (!ExpandVehicleSceneTemplate(text, w.vehicle, 0, 1, nullptr)) {
    state.SkipWithError("template did not expand");
    return;
  }
  double setup = 0, load = 0;
  VehicleGraphics g;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    g.Setup(1, 0, w.vehicle, 1);
    setup += Since(t0);
    if (!g.bodyInstance) {
      state.SkipWithError("no car built");
      break;
    }
    state.PauseTiming();
    // The car and the baseline's text both use slot 0 in the same scene, so the car has to go
    // before the text is loaded.
    g.Release();
    t0 = std::chrono::steady_clock::now();
    w.scene->LoadSceneFile(text);
    load += Since(t0);
    // Removes what the load just added, so the next Setup does not find the baseline's car still
    // in the scene.
    w.scene->FreeInstance(w.scene->FindInstance("SLOT000", nullptr), false);
    state.ResumeTiming();
  }
  DeleteFileForced(text);
  const double runs = static_cast<double>(state.iterations());
  state.counters["setup_ms"] = setup / runs * 1e3;
  state.counters["load_ms"] = load / runs * 1e3;
  state.counters["setup_vs_load"] = load > 0 ? setup / load : 0;
}

void UpdateFullField(benchmark::State& state) {
  World& w = Prepare();
  if (!w.ready) {
    state.SkipWithError("no sample tree");
    return;
  }
  // Sized in one step, so no car moves in memory after its Setup.
  std::vector<VehicleGraphics> cars(kCars);
  for (int32_t s = 0; s < kCars; ++s) {
    cars[static_cast<size_t>(s)].Setup(1, s, w.vehicle, s == 0 ? 0 : 1);
    if (!cars[static_cast<size_t>(s)].bodyInstance) {
      state.SkipWithError("no car built");
      return;
    }
  }
  double update = 0, place = 0;
  int frame = 0;
  // Takes everything from the frame number and the slot, so both timed loops of a frame set
  // identical poses. At frame 100, t is 1: car 2 stands at x = 12, z = 20 with its wheels turned
  // by 30. Wheels 0 and 1 get the 0.05 and the other two 0.
  auto pose = [&](VehicleGraphics& g, int32_t s) {
    const float t = 0.01f * static_cast<float>(frame);
    const float p[3] = {static_cast<float>(s) * 6.0f, 0.3f, 20.0f * t};
    const float a[3] = {0.01f * std::sin(t), 0.2f * t, 0.0f};
    const float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    g.SetPose(p, a, m);
    for (int32_t k = 0; k < 4; ++k) g.SetWheelPose(k, 0.01f * std::sin(t + k), 30.0f * t, k < 2 ? 0.05f : 0.0f);
    g.rawSteer = 0.1f * std::sin(t);
    g.discGlow[s % 4] = 0.5f;
  };
  for (auto _ : state) {
    ++frame;
    auto t0 = std::chrono::steady_clock::now();
    for (int32_t s = 0; s < kCars; ++s) {
      pose(cars[static_cast<size_t>(s)], s);
      cars[static_cast<size_t>(s)].UpdateInstances();
    }
    update += Since(t0);
    state.PauseTiming();
    t0 = std::chrono::steady_clock::now();
    for (int32_t s = 0; s < kCars; ++s) {
      // Posed again although nothing has changed, so that both sums carry the same posing cost and
      // differ only in UpdateInstances against SetInstancePose.
      pose(cars[static_cast<size_t>(s)], s);
      cars[static_cast<size_t>(s)].SetInstancePose();
    }
    place += Since(t0);
    state.ResumeTiming();
  }
  // Takes the cars out of the shared scene, which outlives this function.
  for (VehicleGraphics& g : cars) g.Release();
  const double runs = static_cast<double>(state.iterations());
  // Seconds summed over all frames become microseconds per frame of the whole field: 0.05 s over
  // 500 frames is 100.
  state.counters["update_us"] = update / runs * 1e6;
  state.counters["place_us"] = place / runs * 1e6;
  state.counters["update_vs_place"] = place > 0 ? update / place : 0;
}

BENCHMARK(SetupOneCar)->Unit(benchmark::kMillisecond)->Iterations(20);
// With a fixed count the library makes no trial runs to find one, so the 49 cars are not built
// again for each trial.
BENCHMARK(UpdateFullField)->Unit(benchmark::kMicrosecond)->Iterations(500);

}  // namespace
