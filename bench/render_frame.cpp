// A frame with nothing moved must cost a small fraction of the first, which
// lights and uploads every surface: trackgen's track of about 100,000 triangles
// rendered through MAINVIEW with rasterising off (the engine alone), printing
// the second frame over the first measured in the same run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "bench/bench_tree.h"
#include "bench/smoke.h"
#include "bench/wall_clock.h"
#include "engine/device.h"
#include "engine/engine.h"
#include "engine/scene.h"
#include "engine/view.h"
#include "platform/clock.h"
#include "platform/gfx/gfx.h"

namespace {

using bench_clock::Seconds;

// Each iteration resets the engine, loads the scene afresh and renders it twice, so the first
// render starts with nothing prepared and the second finds the scene unchanged. The two are timed
// by hand into `first` and `second`, since the library's own timer lumps them together.
void RenderFrame(benchmark::State& state) {
  const std::string root = bench_tree::Make("render", SmokeOr("", "--length 35500"), false);
  if (root.empty()) {
    state.SkipWithError("trackgen failed");
    return;
  }
  // The scene is opened by a relative name, so the process moves into the track's folder. getcwd
  // allocates `home`, which is freed below.
  char* home = getcwd(nullptr, 0);
  if (!home || chdir((root + "/Season04/Tracks/Oval").c_str()) != 0) std::abort();
  plat::ManualClock clock(1'000'000);
  plat::SetClock(&clock);
  double first = 0, second = 0;
  long triangles = 0;
  for (auto _ : state) {
    state.PauseTiming();
    VornEngine::ResetForTest();
    VornEngine* engine = nullptr;
    VornScene* scene = nullptr;
    if (VornEngine::Create(&engine, nullptr, 0, 0, 0) != 0 || VornEngine::SetDisplayMode(0, 800, 600, 8, 0x1, 0) != 0 ||
        VornEngine::LoadScene(&scene, "Oval.scn", 0) != 0 || !scene) {
      state.SkipWithError(VornEngine::LastErrorText());
      break;
    }
    VornView* view = scene->FindView("MAINVIEW");
    if (!view) {
      state.SkipWithError("no MAINVIEW");
      break;
    }
    view->SetPosition(0, -40, 200);
    view->SetOrientation(0.25f, 0, 0);
    view->SetActive(true);
    gVornDevice.Device()->SetRasterise(false);
    // Emptied here and read before the second render, so the triangle count covers the first frame
    // alone.
    gVornDevice.Device()->ClearDrawLog();
    state.ResumeTiming();
    auto t0 = std::chrono::steady_clock::now();
    VornEngine::RenderAllScenes();
    first += Seconds(t0);
    state.PauseTiming();
    triangles = 0;
    for (const gfx::DrawRecord& r : gVornDevice.Device()->draw_log())
      if (r.call == gfx::Call::DrawIndexed) triangles += r.c;
    state.ResumeTiming();
    // About 1/60 s in microseconds: time passes between the frames, but nothing in the scene is
    // moved.
    clock.Advance(16'667);
    t0 = std::chrono::steady_clock::now();
    VornEngine::RenderAllScenes();
    second += Seconds(t0);
    state.PauseTiming();
    VornEngine::FreeScene(scene);
    VornEngine::ResetForTest();
    state.ResumeTiming();
  }
  // `clock` is a local, so it must be detached before the function returns. A failed load breaks
  // out of the loop and still reaches this cleanup.
  plat::SetClock(nullptr);
  if (chdir(home) != 0) std::abort();
  std::free(home);
  std::system(("rm -rf '" + root + "'").c_str());
  const double runs = static_cast<double>(state.iterations());
  state.counters["triangles"] = static_cast<double>(triangles);
  state.counters["first_ms"] = first / runs * 1e3;
  state.counters["second_ms"] = second / runs * 1e3;
  // Both are sums over all iterations, so the run count cancels: 0.4 s and 0.02 s give 0.05.
  state.counters["second_vs_first"] = first > 0 ? second / first : 0;
}

BENCHMARK(RenderFrame)->Unit(benchmark::kMillisecond)->Iterations(SmokeOr(1, 3));

}  // namespace
