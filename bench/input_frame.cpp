// HWInput::Update, the input manager's Run frame: on the null layer (the server's
// frame: no device, every control off) and on the scripted layer with a keyboard, two
// controllers and all 61 controls bound. Each is printed beside a baseline measured in
// the same run: copying the frame's 256 + 2 x 80 state bytes and touching 61 floats.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "bench/rate_reporter.h"
#include "engine/vidman.h"
#include "platform/input/scripted_layer.h"
#include "shell/game.h"
#include "shell/hwinput.h"
#include "shell/plrfile.h"

namespace {

void Start(HWInput::LayerMaker maker) {
  gHWInput.ResetForTest();
  gHWInput.layerForTest = std::move(maker);
  gGame.phase = Game::kSetup;
  gHWInput.Setup();
  gHWInput.Init();
  gHWInput.Restart();
  gGame.phase = Game::kRun;
  gVidMan.frameTime = 1.0 / 60.0;
}

void Baseline(benchmark::State& state) {
  uint8_t from[256 + 2 * 80] = {}, to[sizeof from];
  float values[HWInput::kControlCount] = {};
  for (auto _ : state) {
    benchmark::DoNotOptimize(from);
    std::memcpy(to, from, sizeof to);
    for (float& v : values) v = v * 0.5f + static_cast<float>(to[0]);
    benchmark::DoNotOptimize(to);
    benchmark::DoNotOptimize(values);
  }
  state.SetItemsProcessed(state.iterations());
}

void ServerFrame(benchmark::State& state) {
  Start([](int32_t&) { return plat::input::MakeNullLayer(); });
  for (auto _ : state) gHWInput.Update();
  state.SetItemsProcessed(state.iterations());
}

void DeviceFrame(benchmark::State& state) {
  auto script = std::make_shared<plat::input::Script>();
  const int32_t kb = script->AddKeyboard("Keyboard");
  const int32_t pad1 = script->AddController("Pad 1", 4), pad2 = script->AddController("Pad 2", 4);
  // Every control bound: keys, buttons, hat directions and half axes of both pads.
  for (int32_t i = 0; i < HWInput::kControlCount; ++i) {
    const int32_t ids[] = {1 + i % 12, 13 + i % 16, 30 + i % 12, 42 + i % 16, 70 + i % 32};
    if (i % 6 == 5) gPlayerFile.controls[i].Set(0, 16 + i);
    else gPlayerFile.controls[i].Set(1, ids[i % 5]);
  }
  for (int32_t k = 16; k < 50; k += 3) script->Dev(kb).keys[k] = 0x80;
  for (int32_t p : {pad1, pad2}) {
    for (int32_t a = 0; a < plat::input::kAxes; ++a) script->Dev(p).state.axes[a] = 20000 + 5000 * a;
    for (int32_t b = 0; b < 16; b += 2) script->Dev(p).state.buttons[b] = 0x80;
  }
  Start([script](int32_t&) { return plat::input::MakeScriptedLayer(script); });
  for (auto _ : state) gHWInput.Update();
  state.SetItemsProcessed(state.iterations());
  gPlayerFile.settings.ResetAll();
}

BENCHMARK(Baseline);
BENCHMARK(ServerFrame);
BENCHMARK(DeviceFrame);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  gPlayerFile.RegisterSettings();
  RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double base = reporter.rates["Baseline"];
  for (const char* name : {"ServerFrame", "DeviceFrame"}) {
    const double rate = reporter.rates[name];
    if (!(rate > 0) || !(base > 0)) continue;
    std::printf("%-12s %.1f ns per frame, %.2f times the baseline's %.1f ns\n", name, 1e9 / rate, base / rate,
                1e9 / base);
  }
  gHWInput.ResetForTest();
  return 0;
}
