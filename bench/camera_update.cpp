// One drawn frame of the camera manager on trackgen's oval with the sample cameras
// (the save folder's "Cams.cam" and the oval's own file), in automatic trackside
// mode with a car lapping through the trackside cameras' activation points, beside
// one Camera::Track of an on-board camera measured in the same run. Prints the
// frame's cost as a multiple of that Track.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_tree.h"
#include "bench/wall_clock.h"
#include "engine/engine.h"
#include "engine/scene.h"
#include "engine/vidman.h"
#include "engine/view.h"
#include "platform/clock.h"
#include "presentation/camera.h"
#include "presentation/camera_manager.h"
#include "race/dynman.h"
#include "shell/plrfile.h"

namespace {

// Measures what a camera manager update costs per frame, in units of a single camera's Track call.
// The benchmark builds a track in a temporary folder, loads its scene and cameras, and registers
// one car in the global race state. Each iteration moves that car a step along a path through the
// trackside activation points, then times the manager's Update and the roof camera's Track
// separately on the same car state. The globals and the working folder are put back at the end.
constexpr int kStepsPerLap = 240;
constexpr float kFrame_s = 1.0f / 60.0f;

using bench_clock::Seconds;

// The car's path: straight runs between successive activation points, round the lap.
void PointOnLap(const std::vector<std::array<float, 3>>& points, int step, float out[3]) {
  // Each leg gets an equal share of the steps, whatever its length. With 6 points, step 100 gives
  // 100 / 240 * 6 = 2.5, halfway from point 2 to point 3; the last leg leads back to point 0.
  const int n = static_cast<int>(points.size());
  const float at = static_cast<float>(step % kStepsPerLap) / kStepsPerLap * static_cast<float>(n);
  const int i = static_cast<int>(at) % n;
  const float u = at - std::floor(at);
  for (int k = 0; k < 3; ++k) out[k] = points[i][k] + u * (points[(i + 1) % n][k] - points[i][k]);
}

void BM_CameraFrameOverTrack(benchmark::State& state) {
  const std::string root = bench_tree::Make("cameras", "", false);
  if (root.empty()) {
    state.SkipWithError("trackgen failed");
    return;
  }
  // The scene and the track's camera file are opened by bare name, so the working folder must be
  // the track's. getcwd allocates the old path here, and it is freed after the return to it.
  char* home = getcwd(nullptr, 0);
  if (!home || chdir((root + "/Season04/Tracks/Oval").c_str()) != 0) std::abort();
  plat::ManualClock clock(1'000'000);
  plat::SetClock(&clock);
  VornEngine::ResetForTest();
  VornEngine* engine = nullptr;
  VornScene* scene = nullptr;
  CameraManager& m = gCameraManager;
  m.ResetForTest();
  // The chain stops at the first step that fails, so the scene is loaded only once the engine and
  // display mode are set up.
  if (VornEngine::Create(&engine, nullptr, 0, 0, 0) != 0 || VornEngine::SetDisplayMode(0, 800, 600, 8, 0x1, 0) != 0 ||
      VornEngine::LoadScene(&scene, "Oval.scn", 0) != 0 || !scene) {
    state.SkipWithError(VornEngine::LastErrorText());
  } else if (!m.ReadCameraFile(SW_SOURCE_DIR "/data/sample/Save/Cams.cam") || !m.ReadCameraFile("Oval.CAM") ||
             !scene->FindView("MAINVIEW")) {
    state.SkipWithError("no sample cameras or no MAINVIEW");
  } else {
    gVidMan.trackScene = scene;
    m.mainView = scene->FindView("MAINVIEW");
    m.mainView->SetActive(true);
    gPlayerFile.noPlayer = 1;
    VehicleSlot& car = gDynMan.slots[0];
    car.SetSlotId(0);
    car.flags = VehicleSlot::kActive | VehicleSlot::kOnTrack | VehicleSlot::kLive;
    car.scoring.position = 1;
    gDynMan.activeList[0] = &car;
    gDynMan.activeCount = 1;
    // The same slot serves as the active, player and current car; the teardown clears these
    // pointers again.
    gDynMan.playerSlot = gDynMan.currentSlot = &car;
    gVidMan.frameTime = gVidMan.frameStep = kFrame_s;
    std::vector<std::array<float, 3>> lap;
    for (int32_t i = 0; i < m.Count(); ++i) {
      float at[3];
      if (m.At(i)->InGroup("Trackside") && m.At(i)->GetActivationLocation(at)) lap.push_back({at[0], at[1], at[2]});
    }
    Camera* roof = m.FindByName("RoofCam");
    // Two points are the least that make a path: with one, the car would stand still with zero
    // velocity.
    if (lap.size() < 2 || !roof || !m.SelectByGroup("Trackside", 0)) {
      state.SkipWithError("no trackside cameras");
    } else {
      double frame_s = 0, track_s = 0;
      int step = 0, changes = 0;
      const Camera* last = m.GetCurrent();
      for (auto _ : state) {
        float p[3], next[3];
        PointOnLap(lap, step, p);
        PointOnLap(lap, step + 1, next);
        ++step;
        for (int k = 0; k < 3; ++k) {
          car.dynamics.position[k] = p[k];
          // Velocity is the distance to the next step over the frame time, so it agrees with the
          // positions the car will really take.
          car.dynamics.velocity[k] = (next[k] - p[k]) / kFrame_s;
        }
        // Heading 0 points along -z: a move of (0, -1) in x and z gives 0, and (-1, 0) gives a
        // quarter turn, pi/2.
        car.dynamics.angles[1] = std::atan2(-(next[0] - p[0]), -(next[2] - p[2]));
        auto t0 = std::chrono::steady_clock::now();
        m.Update();
        frame_s += Seconds(t0);
        // Counts camera switches, reported below so that a reader can tell whether the lap made
        // the manager change cameras.
        changes += m.GetCurrent() != last ? 1 : 0;
        last = m.GetCurrent();
        t0 = std::chrono::steady_clock::now();
        roof->Track(car.dynamics.position, car.dynamics.angles, car.dynamics.velocity, kFrame_s, kFrame_s);
        track_s += Seconds(t0);
        clock.Advance(16'667);
        benchmark::ClobberMemory();
      }
      const double n = static_cast<double>(state.iterations());
      state.counters["frame_us"] = frame_s / n * 1e6;
      state.counters["track_us"] = track_s / n * 1e6;
      state.counters["frame_over_track"] = track_s > 0 ? frame_s / track_s : 0;
      state.counters["camera_changes"] = changes;
    }
  }
  // Failed setups past the first check come through here too. Pointers to the scene and car are
  // dropped before the scene is freed, and the clock is uninstalled because it is a local of this
  // function.
  m.ResetForTest();
  gDynMan.activeList[0] = nullptr;
  gDynMan.activeCount = 0;
  gDynMan.playerSlot = gDynMan.currentSlot = nullptr;
  gVidMan.trackScene = nullptr;
  if (scene) VornEngine::FreeScene(scene);
  VornEngine::ResetForTest();
  plat::SetClock(nullptr);
  if (chdir(home) != 0) std::abort();
  std::free(home);
  std::system(("rm -rf '" + root + "'").c_str());
}
// 2400 iterations are ten laps of 240 steps. A fixed count also spares the library's trial runs,
// each of which would build the track anew.
BENCHMARK(BM_CameraFrameOverTrack)->Unit(benchmark::kMicrosecond)->Iterations(2400);

}  // namespace
