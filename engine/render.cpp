/*
 * Builds gamma ramps of 768 entries, the same 256 values three times over, and passes them to the
 * engine to set at once or fade between. The identity ramp is always laid down before the wanted
 * type, so an unknown type ends up as identity and not as uninitialised memory.
 */
#include "engine/render.h"

#include <algorithm>
#include <cmath>

#include "common/trace.h"
#include "engine/engine.h"

Render gRender;

void Render::BuildGammaRamp(int type, uint16_t ramp[768]) {
  if (!ramp || type < 0 || type > 10) return;
  // Types 3-6 divide whole numbers; 7-10 raise i / 256 (a real division) to a
  // single-precision exponent.
  static constexpr float kExponents[4] = {0.3636f, 0.303f, 0.2597f, 0.2272f};
  for (int i = 0; i < 256; ++i) {
    long v = 0;
    switch (type) {
      case 0: v = 0; break;
      case 1: v = 60000; break;
      case 2: v = i * 256L; break;
      // Whole-number division makes the steps: i = 200 gives 1 * 32768, and anything below 128
      // gives 0.
      case 3: v = (i / 128) * 32768L; break;
      case 4: v = (i / 64) * 16384L; break;
      case 5: v = (i / 32) * 8192L; break;
      case 6: v = (i / 16) * 4096L; break;
      default:
        // The curve is cut to a whole number before the last multiplication, so the low byte stays
        // 0: type 7 at i = 64 gives about 154.6, then 154 * 256 = 39424.
        v = static_cast<long>(std::pow(i / 256.0, static_cast<double>(kExponents[type - 7])) * 256.0) * 256L;
        break;
    }
    const uint16_t value = static_cast<uint16_t>(std::min(v, 65535L));
    ramp[i] = ramp[256 + i] = ramp[512 + i] = value;
  }
}

void Render::ApplyGammaEffect(int type) {
  uint16_t ramp[768];
  BuildGammaRamp(2, ramp);
  BuildGammaRamp(type, ramp);
  VornEngine::SetGammaRamp(ramp);
}

void Render::FadeGammaEffect(int from_type, int to_type, float seconds, bool wait) {
  if (fadeProbe) fadeProbe(from_type, to_type, seconds, wait);
  uint16_t from[768], to[768];
  BuildGammaRamp(2, from);
  BuildGammaRamp(2, to);
  BuildGammaRamp(from_type, from);
  BuildGammaRamp(to_type, to);
  VornEngine::FadeGamma(from, to, seconds, wait);
}

void Render::Init() { SW_TRACE(2, "Entered Render::Init()"); }
void Render::Restart() { SW_TRACE(2, "Entered Render::Restart()"); }
void Render::Post() { SW_TRACE(2, "Entered Render::Post()"); }
