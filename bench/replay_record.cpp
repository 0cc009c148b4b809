// The replay recorder's cost on a server: 43 cars lapping an oval at race speeds, a
// visual-state event per car every 0.125 s and a race-control message a second, in
// 1/512 s frames on a manual clock; `Record` and `Update` every frame over 10 minutes
// of race. "share_of_frame" is the mean recording cost per frame over one 1/512 s
// frame (goal: at most 0.02); "x_of_copy" is it over a plain copy of the same frames'
// messages, measured in the same run. "tmp_bytes_per_car_min" and
// "vcr_bytes_per_car_min" are the recording file's and the saved replay's sizes per
// car and minute of race.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/vidman.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "presentation/Replay.h"
#include "bench/circle_cars.h"
#include "bench/smoke.h"
#include "race/dynman.h"
#include "race/event_queue.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/plrfile.h"

namespace {

constexpr int32_t kCars = 43;
constexpr int32_t kFramesPerSecond = 512;
const int64_t kFrames = SmokeOr(10LL, 10LL * 60) * kFramesPerSecond;
constexpr int32_t kVisualEvery = kFramesPerSecond / 8;  // 0.125 s

using circle_cars::PoseCar;

void SetUpField() {
  gDynMan.ResetAllSlots();
  for (int32_t i = 0; i < kCars; ++i) {
    gDynMan.slots[i].dynamics.SetControlMode(1, false);
    PoseCar(i, 0.0);
  }
  gDynMan.activeCount = kCars;
  gDynMan.BuildActiveList();
}

// The messages one frame puts on the outgoing queue.
int32_t QueueFrame(int64_t frame, float t, EventMessage* copy_to) {
  gOutgoingQueue.ResetForTest();
  int32_t n = 0;
  const int32_t phase = static_cast<int32_t>(frame % kVisualEvery);
  for (int32_t i = phase; i < kCars; i += kVisualEvery) {
    EventMessage* m = gOutgoingQueue.Post();
    m->EncodeHeader(2, 2, 18, i, EventMessage::FloatBits(t), 0);
    if (copy_to) copy_to[n] = *m;
    ++n;
  }
  if (frame % kFramesPerSecond == 0) {
    EventMessage* m = gOutgoingQueue.Post();
    m->EncodeHeader(4, 9, 8, 63, EventMessage::FloatBits(t), 0);
    if (copy_to) copy_to[n] = *m;
    ++n;
  }
  return n;
}

struct Figures {
  double recordNs = 0.0;  // per frame, Record and Update
  double copyNs = 0.0;    // per frame, a plain copy of the frame's messages
  int64_t tmpBytes = 0;
  int64_t vcrBytes = 0;
};

Figures RecordRace(int32_t fidelity, const std::string& folder) {
  Figures f;
  plat::ManualClock clock(1000000);
  plat::SetClock(&clock);
  gConfig.SetReplayDir((folder + "/").c_str());
  gPlayerFile.recordReplays.value = 1;
  gPlayerFile.replayFidelity.value = fidelity;
  gPlayerFile.maxReplayLength.value = 360;
  gPlayerFile.settingsType.value = PlayerFile::kQuick;
  SetUpField();
  gReplayManager.Setup();
  gReplayManager.Init();
  gGame.phase = Game::kRestart;
  gReplayManager.Restart();
  gGame.phase = Game::kRun;
  std::vector<EventMessage> copy_from(kCars + 1), copy_to(kCars + 1);
  std::chrono::duration<double, std::nano> record{0}, copy{0};
  for (int64_t frame = 0; frame < kFrames; ++frame) {
    const double t = static_cast<double>(frame) / kFramesPerSecond;
    gVidMan.raceClock = t;
    for (int32_t i = 0; i < kCars; ++i) PoseCar(i, t);
    const int32_t n = QueueFrame(frame, static_cast<float>(t), copy_from.data());
    auto start = std::chrono::steady_clock::now();
    gReplayManager.Record();
    gReplayManager.Update();
    auto mid = std::chrono::steady_clock::now();
    std::memcpy(static_cast<void*>(copy_to.data()), copy_from.data(), sizeof(EventMessage) * static_cast<size_t>(n));
    benchmark::ClobberMemory();
    record += mid - start;
    copy += std::chrono::steady_clock::now() - mid;
    clock.Set(1000000 + (frame + 1) * 1000000 / kFramesPerSecond);
  }
  VcrRecorder& vcr = gReplayManager.vcr;
  vcr.ThinAndFlush();
  f.tmpBytes = vcr.temp.Tell();
  gGame.phase = Game::kPost;
  gReplayManager.Post();
  plat::DirEntry info;
  if (plat::GetFileInfo(ReplayManager::TrackFileName().c_str(), info)) f.vcrBytes = info.size_bytes;
  plat::RemoveFile(ReplayManager::TrackFileName().c_str());
  f.recordNs = record.count() / static_cast<double>(kFrames);
  f.copyNs = copy.count() / static_cast<double>(kFrames);
  plat::SetClock(nullptr);
  return f;
}

void BM_ReplayRecord43Cars(benchmark::State& state) {
  const int32_t fidelity = static_cast<int32_t>(state.range(0));
  char folder[] = "/tmp/sw_replay_bench_XXXXXX";
  if (!mkdtemp(folder)) {
    state.SkipWithError("no scratch folder");
    return;
  }
  Figures f;
  for (auto _ : state) f = RecordRace(fidelity, folder);
  std::remove((std::string(folder) + "/__vcr.tmp").c_str());
  rmdir(folder);
  const double car_minutes = kCars * static_cast<double>(kFrames) / kFramesPerSecond / 60.0;
  state.counters["share_of_frame"] = f.recordNs / (1e9 / kFramesPerSecond);
  state.counters["x_of_copy"] = f.copyNs > 0.0 ? f.recordNs / f.copyNs : 0.0;
  state.counters["tmp_bytes_per_car_min"] = static_cast<double>(f.tmpBytes) / car_minutes;
  state.counters["vcr_bytes_per_car_min"] = static_cast<double>(f.vcrBytes) / car_minutes;
}
BENCHMARK(BM_ReplayRecord43Cars)->Arg(4)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
