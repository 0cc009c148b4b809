// The run's display mode for programs that drive the game's phases on the headless
// device: the adapter's 32-bit mode of the asked size, applied in memory.
#pragma once
#include <cstdint>
#include <cstdio>

#include "engine/vidman.h"

namespace harness {

// 0 when applied; 1 (said on the error stream) when the adapter has no such mode.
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

}  // namespace harness
