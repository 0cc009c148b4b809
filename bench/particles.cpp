// Particle systems are drawn every frame and created at every event load: a
// list-mode draw of 2,000 live upright billboards (rasterising off) beside a
// memcpy of the same vertex bytes, and twenty systems created in trackgen's
// track of about 100,000 triangles beside one preparation of that scene. Each
// run prints its ratio to the baseline measured in the same run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_tree.h"
#include "bench/smoke.h"
#include "bench/wall_clock.h"
#include "engine/engine.h"
#include "engine/particles.h"
#include "engine/scene.h"
#include "engine/view.h"

namespace {

using bench_clock::Seconds;

// Laid out further down as 50 columns by 40 rows, each particle a quad of four vertices, so one
// draw handles 8,000 vertices.
constexpr int kLive = 2000;

// Both sides are timed by hand inside the same iteration, draw first and copy second, and the sums
// become the counters. The time the framework prints for this benchmark covers the two together,
// so only the counters tell them apart.
void BM_ListDrawVsMemcpy(benchmark::State& state) {
  VornEngine::ResetForTest();
  VornEngine* engine = nullptr;
  if (VornEngine::Create(&engine, nullptr, 0, 0, 0) != 0 || VornEngine::SetDisplayMode(0, 640, 480, 8, 0x1, 0) != 0) {
    state.SkipWithError("no headless device");
    return;
  }
  gVornDevice.Device()->SetRasterise(false);
  {
    // The scene lives in an inner block so that it is destroyed before the engine reset that
    // follows the block.
    VornScene scene;
    VornEngine::LinkScene(&scene);
    VornParticleDesc d;
    d.name = "DUST";
    d.flags = VornParticleSystem::kQuads | VornParticleSystem::kUprightBillboard;
    d.count = kLive;
    VornParticleSystem* p = nullptr;
    VornView* view = nullptr;
    if (scene.CreateParticleSystem(&p, d) != 0 || !p || scene.CreateView(&view, "V") != 0 || !view) {
      state.SkipWithError(VornEngine::LastErrorText());
      return;
    }
    scene.AddView(view);
    view->SetPositionOrientation(0, 2, 0, 0.1f, 0.7f, 0);
    view->SetActive(true);
    for (int j = 0; j < kLive; ++j) {
      // Column j % 50 and row j / 50: particle 0 sits at (0, 1, 0), particle 51 at (1, 1, 1) and
      // the last, 1999, at (49, 1, 39).
      p->SetParticlePosition(j, static_cast<float>(j % 50), 1, static_cast<float>(j / 50));
      p->EmitParticle(j);
    }
    const size_t bytes = static_cast<size_t>(kLive) * 4 * VornParticleSystem::kVertexBytes;
    // Filling both buffers here touches their memory before the clock starts, so the copy does not
    // pay for first use of the pages.
    std::vector<uint8_t> from(bytes, 0x5A), to(bytes);
    double draw_s = 0, copy_s = 0;
    for (auto _ : state) {
      auto t0 = std::chrono::steady_clock::now();
      p->Draw(&scene, view);
      draw_s += Seconds(t0);
      t0 = std::chrono::steady_clock::now();
      std::memcpy(to.data(), from.data(), bytes);
      // Nothing reads the copied bytes, so without these two barriers the compiler could drop the
      // memcpy and leave the ratio without a baseline.
      benchmark::DoNotOptimize(to.data());
      benchmark::ClobberMemory();
      copy_s += Seconds(t0);
      // The log is cleared after both clocks have been read, so the work counts in neither sum,
      // and the pause keeps it out of the framework's time too.
      state.PauseTiming();
      gVornDevice.Device()->ClearDrawLog();
      state.ResumeTiming();
    }
    state.counters["draw_us"] = draw_s / static_cast<double>(state.iterations()) * 1e6;
    state.counters["memcpy_us"] = copy_s / static_cast<double>(state.iterations()) * 1e6;
    state.counters["draw_over_memcpy"] = copy_s > 0 ? draw_s / copy_s : 0;
    scene.FreeContents();
  }
  VornEngine::ResetForTest();
}
BENCHMARK(BM_ListDrawVsMemcpy)->Unit(benchmark::kMicrosecond)->Iterations(SmokeOr(1, 2000));

void BM_CreateSystemsVsPrepare(benchmark::State& state) {
  const std::string tools = bench_tree::ToolsDir();
  // A writable array rather than a string literal, because mkdtemp replaces the trailing X
  // characters in place.
  char dir[] = "/tmp/stellwyn-bench-particles-XXXXXX";
  if (tools.empty() || !mkdtemp(dir)) {
    state.SkipWithError("no scratch folder");
    return;
  }
  const std::string root = dir;
  const std::string command = "mkdir '" + root + "/Oval' && '" + tools + "trackgen' '" + root + "/Oval' --length " +
                              SmokeOr("400", "35500") + " > /dev/null";
  char home[4096];
  // The working folder is saved before the change into the scratch folder; the relative search
  // path below depends on that change, and the cleanup needs the saved path to get back.
  if (std::system(command.c_str()) != 0 || !getcwd(home, sizeof home) || chdir(root.c_str()) != 0) {
    state.SkipWithError("trackgen failed");
    return;
  }
  double load_s = 0, prepare_s = 0, create_s = 0, instances = 0;
  int runs = 0;
  for (auto _ : state) {
    VornEngine::ResetForTest();
    VornEngine::AddSearchPath("OVAL\\");
    VornScene* scene = nullptr;
    auto t0 = std::chrono::steady_clock::now();
    if (VornEngine::LoadScene(&scene, "OVAL.SCN", VornScene::kNoDevice) != 0) {
      state.SkipWithError(VornEngine::LastErrorText());
      // Leaves the loop rather than the function, so the folder is still restored and the scratch
      // track removed.
      break;
    }
    load_s += Seconds(t0);
    instances = scene->GetInstanceCount();
    t0 = std::chrono::steady_clock::now();
    if (scene->Prepare() != 0) state.SkipWithError("prepare failed");
    prepare_s += Seconds(t0);
    t0 = std::chrono::steady_clock::now();
    for (int k = 0; k < 20; ++k) {
      VornParticleDesc d;
      d.name = "FX" + std::to_string(k);
      // Odd k gets slot mode and even k does not: ten systems of each sort, all with distinct
      // names.
      d.flags = VornParticleSystem::kQuads | (k % 2 ? VornParticleSystem::kSlotMode : 0);
      d.count = 64;
      VornParticleSystem* p = nullptr;
      if (scene->CreateParticleSystem(&p, d) != 0) state.SkipWithError(VornEngine::LastErrorText());
    }
    create_s += Seconds(t0);
    // Counts only the passes that got beyond loading; it is the divisor of the means below, and
    // zero ends the function before they are computed.
    ++runs;
    VornEngine::FreeScene(scene);
  }
  // Step out of the scratch folder before deleting it, so the process is not left in a folder that
  // no longer exists.
  if (chdir(home) != 0) state.SkipWithError("cannot return to the working folder");
  VornEngine::ResetForTest();
  if (std::system(("rm -rf '" + root + "'").c_str()) != 0) state.SkipWithError("cannot remove the track");
  if (runs == 0) return;
  state.counters["instances"] = instances;
  state.counters["load_ms"] = load_s / runs * 1e3;
  state.counters["prepare_ms"] = prepare_s / runs * 1e3;
  state.counters["create20_ms"] = create_s / runs * 1e3;
  // Both sums cover the same passes, so the count cancels: this is all twenty creations against
  // one preparation.
  state.counters["create20_over_prepare"] = prepare_s > 0 ? create_s / prepare_s : 0;
}
BENCHMARK(BM_CreateSystemsVsPrepare)->Unit(benchmark::kMillisecond)->Iterations(SmokeOr(1, 3));

}  // namespace
