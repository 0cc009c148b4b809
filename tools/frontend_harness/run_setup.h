// What programs that drive the game's phases on the headless device set up: the
// display mode and a scripted keyboard in place of the input devices.
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>

#include "engine/vidman.h"
#include "platform/input/scripted_layer.h"
#include "shell/hwinput.h"

namespace harness {

// The adapter's 32-bit mode of the asked size, applied in memory: 0 when applied;
// 1 (said on the error stream) when the adapter has no such mode.
inline int32_t ApplyMode(int32_t width, int32_t height) {
  for (int32_t m = 0; m < gVidMan.GetModeCount(); ++m) {
    int32_t w = 0, h = 0, format = 0, rate = 0;
    gVidMan.GetModeInfo(m, &w, &h, &format, &rate);
    if (w != width || h != height || format != 8) continue;
    if (gVidMan.SelectDisplayMode(w, h, format, rate) != 0) break;
    return gVidMan.ApplyDisplayMode(gVidMan.modeIndex);
  }
  std::fprintf(stderr, "the adapter has no 32-bit %dx%d mode\n", width, height);
  return 1;
}

// The input manager opens a script holding one keyboard of this name.
inline std::shared_ptr<plat::input::Script> UseScriptedKeyboard(const char* name) {
  auto input = std::make_shared<plat::input::Script>();
  input->AddKeyboard(name);
  gHWInput.layerForTest = [input](int32_t& failure) {
    failure = 0;
    return plat::input::MakeScriptedLayer(input);
  };
  return input;
}

}  // namespace harness
