// A full field's car sounds: 48 cars, each with five engine layers of its own
// and 40 shared slot sounds on both sides (90 voices a car), on the device's 12
// handles over the null output, driven directly. Times are this thread's CPU time.
//   BM_SoundUpdate512: 512 frames of Sound::Update (one second of server time)
//     with a few requested slots a car, timed beside the layer mixing that same
//     second; prints the share of one core and the ratio to the mixing.
//   BM_ResetField: VehicleSoundSet::Reset of the 48 cars (an event load) beside
//     reading the bytes that round reads from disk alone; prints the ratio.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "audio/device.h"
#include "audio/sound.h"
#include "audio/vehicle_sound.h"
#include "audio/vehicle_sound_file.h"
#include "engine/vidman.h"
#include "platform/audio/audio.h"
#include "platform/audio/wave.h"
#include "race/dynman.h"
#include "race/vehicle_slot.h"
#include "shell/config.h"
#include "shell/vehicle_list.h"

namespace {

constexpr int kCars = 48;
constexpr int kFramesPerSecond = 512;
constexpr int kSharedFirst = vsound::kFirstSlotSound;
constexpr float kRpm = vsound::kRpmToRadPerSec;

bool gReady = false;
std::vector<std::string> gCarFiles;     // read by every Reset round
std::vector<std::string> gSharedFiles;  // read once, held by the field afterwards

bool Tone(const std::string& path, float hz, double seconds) {
  constexpr int kRate = 22050;
  std::vector<int16_t> pcm(static_cast<size_t>(seconds * kRate));
  for (size_t i = 0; i < pcm.size(); ++i)
    pcm[i] = static_cast<int16_t>(8000 * std::sin(static_cast<double>(i) * 2 * 3.14159265 * hz / kRate));
  snd::WaveWriter w;
  return w.Open(path.c_str(), kRate, 16, 1) && w.Write(pcm.data(), pcm.size() * 2) && w.Close();
}

bool WriteText(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && ok;
}

std::string CarName(int c) {
  char b[16];
  std::snprintf(b, sizeof b, "car%02d", c);
  return b;
}

bool MakeTree() {
  char root[] = "/tmp/stellwyn-bench-vsounds-XXXXXX";
  if (!mkdtemp(root) || chdir(root) != 0) return false;
  if (std::system("mkdir -p Audio/Vehicle Season04/Vehicles") != 0) return false;
  std::string defaults;
  for (int s = kSharedFirst; s < vsound::kSlotCount; ++s) {
    const std::string file = "s" + std::to_string(s) + ".wav";
    if (!Tone("Audio/Vehicle/" + file, 200.0f + 10.0f * s, 0.1)) return false;
    gSharedFiles.push_back("Audio/Vehicle/" + file);
    defaults += std::string("VS_INSIDE_") + vsound::SlotKey(s) + "=" + file + "\n";
    defaults += std::string("VS_OUTSIDE_") + vsound::SlotKey(s) + "=" + file + "\n";
  }
  gSharedFiles.push_back("Season04/Vehicles/varnok_sounds.sfx");
  if (!WriteText(gSharedFiles.back(), defaults)) return false;
  for (int c = 0; c < kCars; ++c) {
    const std::string car = CarName(c);
    std::string sfx;
    for (int k = 0; k < vsound::kMaxLayers; ++k) {
      const std::string file = car + "e" + std::to_string(k) + ".wav";
      if (!Tone("Audio/Vehicle/" + file, 80.0f + 3.0f * c + 40.0f * k, 0.25)) return false;
      gCarFiles.push_back("Audio/Vehicle/" + file);
      sfx += std::string("VS_INSIDE_") + vsound::SlotKey(k) + "=" + file + "\n";
      sfx += std::string("VS_OUTSIDE_") + vsound::SlotKey(k) + "=" + file + "\n";
      sfx += "EngineRPMSound=" + std::to_string(k) + "\nMinimumRPM=" + std::to_string(1000 + 1500 * k) +
             "\nMaximumRPM=" + std::to_string(3000 + 1500 * k) + "\nNaturalRPM=" + std::to_string(2000 + 1500 * k) +
             "\n}\n";
    }
    gCarFiles.push_back("Season04/Vehicles/" + car + ".sfx");
    if (!WriteText(gCarFiles.back(), sfx)) return false;
    if (!WriteText("Season04/Vehicles/" + car + ".veh", "Sounds=\"" + car + ".sfx\"\n")) return false;
  }
  return true;
}

void Prepare() {
  static bool done = false;
  if (done) return;
  done = true;
  if (!MakeTree()) return;
  gConfig.SetSeasonDir("Season04\\");
  gConfig.SetVehiclesDir("Vehicles\\");
  if (gVehicleList.Scan() != kCars) return;
  snd::ChooseOutput({snd::OutputKind::Null, "", snd::Pacing::Direct});
  if (gSound.Enter() != 0 || !gSound.Device()) return;
  for (int c = 0; c < kCars; ++c) {
    VehicleSlot& s = gDynMan.slots[c];
    s.SetSlotId(c);
    std::snprintf(s.vehiclePath, sizeof s.vehiclePath, "SEASON04\\VEHICLES\\%s.VEH", CarName(c).c_str());
    s.dynamics.controlMode = 1;
    gDynMan.activeList[c] = &s;
  }
  gDynMan.activeCount = kCars;
  gReady = true;
}

void ResetField() {
  for (int c = 0; c < kCars; ++c) gDynMan.slots[c].dynamics.soundSet.Reset();
}

// The bytes a Reset round reads from disk: each car's file and samples (the
// shared samples stay held by the other cars).
int64_t ReadCarBytes() {
  int64_t total = 0;
  std::vector<char> buf(1 << 16);
  for (const std::string& path : gCarFiles) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) continue;
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0) total += static_cast<int64_t>(n);
    std::fclose(f);
  }
  return total;
}

// This thread's CPU time: other developers' load on the machine does not count.
double Now() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void BM_ResetField(benchmark::State& state) {
  Prepare();
  if (!gReady) return state.SkipWithError("no sound tree or device");
  ResetField();  // the first load reads the shared samples too
  double reset_s = 0, read_s = 0;
  for (auto _ : state) {
    double t0 = Now();
    ResetField();
    reset_s += Now() - t0;
    t0 = Now();
    benchmark::DoNotOptimize(ReadCarBytes());
    read_s += Now() - t0;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["reset_ms"] = reset_s / n * 1e3;
  state.counters["read_bytes_alone_ms"] = read_s / n * 1e3;
  state.counters["ratio_to_reading"] = reset_s / read_s;
}
BENCHMARK(BM_ResetField)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SoundUpdate512(benchmark::State& state) {
  Prepare();
  if (!gReady) return state.SkipWithError("no sound tree or device");
  ResetField();
  auto* device = static_cast<SndAudioDevice*>(gSound.Device());
  const snd::Driver driver = device->DigitalDriver();
  const int rate = snd::DriverRate(driver);
  if (rate <= 0) return state.SkipWithError("no driver rate");
  gVidMan.frameStep = 1.0 / kFramesPerSecond;
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const float velocity[3] = {0, 0, 60};
  // Loops and one-shots the cars ask for each frame.
  std::vector<int32_t> asked;
  for (int32_t s = kSharedFirst; s < vsound::kSlotCount && asked.size() < 3; ++s)
    if (vsound::SlotLoops(s)) asked.push_back(s);
  double update_s = 0, mix_s = 0, server_s = 0;
  int64_t frame = 0;
  for (auto _ : state) {
    for (int f = 0; f < kFramesPerSecond; ++f, ++frame) {
      for (int c = 0; c < kCars; ++c) {
        VehicleSoundSet& set = gDynMan.slots[c].dynamics.soundSet;
        const float pos[3] = {static_cast<float>(c % 8) * 6.0f, 0.0f, static_cast<float>(c / 8) * 10.0f};
        // Engine speed sweeps every band, crossfades included.
        const float rpm = 1500.0f + static_cast<float>((frame * 7 + c * 211) % 7000);
        set.SetState(pos, identity, velocity, rpm * kRpm, 0.8f);
        for (int32_t s : asked) set.TriggerSound(s, 1, 0.6f, 1.0f);
        if ((frame + c) % 64 == 0) set.PlayShiftUp();
      }
      double t0 = Now();
      gSound.Update();
      update_s += Now() - t0;
      t0 = Now();
      snd::RenderFrames(driver, rate / kFramesPerSecond);
      mix_s += Now() - t0;
    }
    server_s += 1.0;
  }
  state.counters["update_core_share"] = update_s / server_s;
  state.counters["mix_core_share"] = mix_s / server_s;
  state.counters["ratio_to_mixing"] = update_s / mix_s;
}
BENCHMARK(BM_SoundUpdate512)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
