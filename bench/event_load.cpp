// An event's load must cost no more than a small multiple of reading its bytes:
// trackgen's sample oval and a track of about 100,000 triangles (35.5 km, seven
// triangles per 5 m) go through VidMan::Init, the loading screen's end and Post;
// each run prints its seconds beside the time to read the same MAS archive's bytes
// (the baseline, measured in the same run).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/wall_clock.h"
#include "engine/engine.h"
#include "engine/mas.h"
#include "engine/scene.h"
#include "engine/vidman.h"
#include "platform/clock.h"
#include "shell/config.h"
#include "shell/plrfile.h"
#include "shell/scene_list.h"

namespace {

std::string ToolsDir() {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) std::abort();
  std::string path(self, static_cast<size_t>(n));
  return path.substr(0, path.find_last_of('/')) + "/../tools/";
}

using bench_clock::Seconds;

void LoadEvent(benchmark::State& state) {
  char dir[] = "/tmp/stellwyn-bench-event-XXXXXX";
  if (!mkdtemp(dir)) std::abort();
  const std::string root = dir;
  const std::string extra = state.range(0) ? " --length 35500" : "";
  const std::string command = "mkdir -p '" + root + "/Season04/Tracks/Oval' && '" + ToolsDir() + "trackgen' '" + root +
                              "/Season04/Tracks/Oval' --name OVAL" + extra + " >/dev/null";
  if (std::system(command.c_str()) != 0) {
    state.SkipWithError("trackgen failed");
    return;
  }
  char* home = getcwd(nullptr, 0);
  if (!home || chdir(root.c_str()) != 0) std::abort();
  gConfig.SetSeasonDir("Season04\\");
  gConfig.SetTracksDir("Tracks\\");
  gConfig.SetOptionsDir("Options\\");
  gConfig.SetVehiclesDir("Vehicles\\");
  gPlayerFile.sceneFile.Set("Season04\\Tracks\\Oval\\OVAL.SCN");
  gPlayerFile.sceneDescription.Set("OVAL");
  gSceneList.AddSceneFile("Season04\\Tracks\\Oval\\OVAL.SCN");
  plat::SetManualTimersForTest(true);  // the ticks' work is not the load's
  if (VornEngine::Create(&gVidMan.engine, nullptr, 0, 0, 0) != 0) std::abort();
  gVidMan.SelectDisplayDevice(0);
  gConfig.windowedMode = true;
  if (gVidMan.SelectDisplayMode(800, 600, 8, 60) != 0 || gVidMan.ApplyDisplayMode(gVidMan.modeIndex) != 0) std::abort();

  double load = 0, read = 0;
  int triangles = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    if (gVidMan.Init() != 0) {
      state.SkipWithError(VornEngine::LastErrorText());
      break;
    }
    triangles = gVidMan.trackScene->triangle_count;
    gVidMan.KillLoadingTimer();
    gVidMan.ShowLoadingScreen(false, 120.0);
    gVidMan.Post();
    load += Seconds(t0);
    state.PauseTiming();
    // Baseline: the archive's bytes, every entry read and unpacked.
    t0 = std::chrono::steady_clock::now();
    VornMasFile archive;
    std::vector<uint8_t> bytes;
    if (archive.Open("Season04/Tracks/Oval/OVAL.MAS") != 0) std::abort();
    for (int i = 0; i < archive.Count(); ++i) archive.ReadEntry(archive.Entry(i).name, bytes);
    benchmark::DoNotOptimize(bytes.data());
    read += Seconds(t0);
    state.ResumeTiming();
  }
  gVidMan.ResetForTest();
  VornEngine::ResetForTest();
  plat::SetManualTimersForTest(false);
  if (chdir(home) != 0) std::abort();
  std::free(home);
  std::system(("rm -rf '" + root + "'").c_str());
  const double runs = static_cast<double>(state.iterations());
  state.counters["triangles"] = triangles;
  state.counters["load_s"] = load / runs;
  state.counters["archive_read_s"] = read / runs;
  state.counters["load_vs_read"] = read > 0 ? load / read : 0;
}

// 0: the sample oval; 1: about 100,000 triangles.
BENCHMARK(LoadEvent)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
