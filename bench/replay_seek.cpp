// Seeking in a replay: recordings of 1 and 30 minutes of 43 cars lapping an oval at
// fidelity 4, made by the recorder over 60 frames a second on a manual clock, then
// played. "SeekAndStep" is the mean cost of `Seek` plus one `PlayStep` to 1,000
// seeded times in each; the figure printed after the table is the 30-minute cost over
// the 1-minute one (goal: below 2; a walk of the chunk index gives about 30).
// "PlaySpeedStep" is one `PlayStep` at play speed, "share_of_frame" its cost over a
// 1/60 s frame.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/rate_reporter.h"
#include "engine/vidman.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "presentation/Replay.h"
#include "bench/circle_cars.h"
#include "race/dynman.h"
#include "race/event_queue.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "shell/scene_list.h"
#include "shell/vehicle_list.h"
#include "tests/support/replay_support.h"

namespace {

constexpr int32_t kCars = 43;
constexpr int32_t kFramesPerSecond = 60;
constexpr int32_t kVisualEvery = 8;  // frames between a car's visual-state events
constexpr int32_t kSeeks = 1000;
constexpr const char* kScene = "TRACKS\\OVAL\\OVAL.SCN";

using circle_cars::PoseCar;

// A scratch game folder with 43 listed cars, entered; "" on failure.
std::string MakeTree() {
  static std::string root;
  if (!root.empty()) return root;
  char folder[] = "/tmp/stellwyn-bench-replay-seek-XXXXXX";
  if (!mkdtemp(folder)) return "";
  for (int32_t i = 0; i < kCars; ++i) {
    const std::string car = "car" + std::to_string(i);
    const std::filesystem::path dir = std::filesystem::path(folder) / "Season04/Vehicles" / car;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    std::ofstream(dir / (car + ".veh")) << "Driver=\"Driver " << i << "\"\n";
  }
  std::filesystem::create_directories(std::string(folder) + "/VCR");
  if (chdir(folder) != 0) return "";
  plat::ClearPathCache();
  root = folder;
  return root;
}

void ListScenesAndCars(const std::string& root) {
  gVehicleList.Scan();
  gSceneList.AddSceneFile(kScene);
  gPlayerFile.sceneFile.Set(kScene);
  gConfig.SetReplayDir((root + "/VCR/").c_str());
  for (int32_t i = 0; i < DynMan::kSlotCount; ++i) gDynMan.slots[i].SetSlotId(i);
}

// Records `minutes` of the field and saves it as REPLAYDIR/<minutes>.Vcr; its path.
std::string Record(int32_t minutes) {
  const std::string root = MakeTree();
  if (root.empty()) return "";
  const std::string path = root + "/VCR/" + std::to_string(minutes) + ".Vcr";
  if (plat::IsRegularFile(path.c_str())) return path;
  plat::ManualClock clock(1000000);
  plat::SetClock(&clock);
  ListScenesAndCars(root);
  gDynMan.ResetAllSlots();
  for (int32_t i = 0; i < DynMan::kSlotCount; ++i) gDynMan.slots[i].SetSlotId(i);
  for (int32_t i = 0; i < kCars; ++i) {
    gDynMan.slots[i].AssignVehicle(i % gVehicleList.Count());
    gDynMan.slots[i].dynamics.SetControlMode(1, false);
    PoseCar(i, 0.0);
  }
  gDynMan.activeCount = kCars;
  gDynMan.BuildActiveList();
  gDynMan.SetPlayerVehicle(0);
  gDynMan.SetCurrentVehicle(0);
  gPlayerFile.replayFidelity.value = 4;
  gPlayerFile.maxReplayLength.value = 360;
  swtest::StartQuickRaceRecording();
  const int64_t frames = static_cast<int64_t>(minutes) * 60 * kFramesPerSecond;
  for (int64_t frame = 0; frame <= frames; ++frame) {
    const double t = static_cast<double>(frame) / kFramesPerSecond;
    gVidMan.raceClock = t;
    for (int32_t i = 0; i < kCars; ++i) PoseCar(i, t);
    gOutgoingQueue.ResetForTest();
    for (int32_t i = static_cast<int32_t>(frame % kVisualEvery); i < kCars; i += kVisualEvery)
      gOutgoingQueue.Post()->EncodeHeader(2, 2, 18, i, EventMessage::FloatBits(static_cast<float>(t)), 0);
    if (frame % kFramesPerSecond == 0)
      gOutgoingQueue.Post()->EncodeHeader(4, 9, 8, 63, EventMessage::FloatBits(static_cast<float>(t)), 0);
    gReplayManager.Record();
    gReplayManager.Update();
    clock.Set(1000000 + (frame + 1) * 1000000 / kFramesPerSecond);
  }
  gGame.phase = Game::kPost;
  gReplayManager.Post();
  gOutgoingQueue.ResetForTest();
  plat::SetClock(nullptr);
  if (!plat::RenameFile(ReplayManager::TrackFileName().c_str(), path.c_str())) return "";
  return path;
}

// Loads `path` for playback as the front end does; false when it is refused.
bool Load(const std::string& path) {
  gDynMan.ResetAllSlots();
  ListScenesAndCars(MakeTree());
  if (!swtest::LoadReplayForPlayback(path.c_str())) return false;
  gGame.phase = Game::kRestart;
  gReplayManager.Restart();
  gGame.phase = Game::kRun;
  gReplayManager.PlayStep();  // the load's rebuild
  gOutgoingQueue.ResetForTest();
  return true;
}

void BM_SeekAndStep(benchmark::State& state) {
  const std::string path = Record(static_cast<int32_t>(state.range(0)));
  if (path.empty() || !Load(path)) {
    state.SkipWithError("no recording to play");
    return;
  }
  gVidMan.frameTime = 1.0 / kFramesPerSecond;
  const float start = gReplayManager.GetStartTime(), length = gReplayManager.GetLength();
  uint32_t seed = 12345u;
  for (auto _ : state) {
    seed = seed * 1664525u + 1013904223u;
    gReplayManager.Seek(start + length * static_cast<float>(seed >> 8) / static_cast<float>(1u << 24));
    gReplayManager.PlayStep();
    state.PauseTiming();
    gOutgoingQueue.ResetForTest();  // the frame's drain
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["length_s"] = length;
  gReplayManager.Exit();
}
BENCHMARK(BM_SeekAndStep)->Arg(1)->Arg(30)->Iterations(kSeeks)->Unit(benchmark::kMicrosecond);

void BM_PlaySpeedStep(benchmark::State& state) {
  const std::string path = Record(1);
  if (path.empty() || !Load(path)) {
    state.SkipWithError("no recording to play");
    return;
  }
  gVidMan.frameTime = 1.0 / kFramesPerSecond;
  gReplayManager.Seek(gReplayManager.GetStartTime() + 1.0f);
  gReplayManager.SetControl(ReplayManager::kPlay);
  std::chrono::duration<double, std::nano> spent{0};
  for (auto _ : state) {
    const auto from = std::chrono::steady_clock::now();
    gReplayManager.PlayStep();
    spent += std::chrono::steady_clock::now() - from;
    state.PauseTiming();
    gOutgoingQueue.ResetForTest();
    state.ResumeTiming();
  }
  state.counters["share_of_frame"] = spent.count() / static_cast<double>(state.iterations()) / (1e9 / kFramesPerSecond);
  gReplayManager.Exit();
}
BENCHMARK(BM_PlaySpeedStep)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double one = reporter.rates["BM_SeekAndStep/1/iterations:1000"];
  const double thirty = reporter.rates["BM_SeekAndStep/30/iterations:1000"];
  if (one > 0 && thirty > 0)
    std::printf("Seek and one PlayStep: %.1f us at 1 minute, %.1f us at 30 minutes: %.2f times (goal below 2)\n",
                1e6 / one, 1e6 / thirty, one / thirty);
  std::error_code ec;
  const std::string root = MakeTree();
  if (!root.empty() && chdir("/") == 0) std::filesystem::remove_all(root, ec);
  return 0;
}
