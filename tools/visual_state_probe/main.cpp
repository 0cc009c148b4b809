// visual_state_probe: a car's packed visual state from levels on text lines, for
// outside checks. Each line, on a car fresh from its reset:
//   <code skid soft-skid glow> x4 wheels, flames black white, active flag, n,
//   then n emitters as <index particles spread vx vy vz>
// prints the 18 bytes in hex, or "error <line>" for a line it cannot read.
#include <cstdio>

#include "presentation/vehgfx.h"
#include "tools/probe_text.h"

namespace {

constexpr int kHead = 16 + 3 + 2;
constexpr int kMaxEmitters = VehicleGraphics::kEmitters;

bool Fill(const char* line, VehicleGraphics& g) {
  double head[kHead];
  if (!probe_text::ReadNumbers(line, head, kHead)) return false;
  for (int w = 0; w < 4; ++w) {
    g.wheels[w].effects.effectCode = static_cast<int32_t>(head[4 * w]);
    g.wheels[w].effects.skid = static_cast<float>(head[4 * w + 1]);
    g.wheels[w].effects.softSkid = static_cast<float>(head[4 * w + 2]);
    g.discGlow[w] = static_cast<float>(head[4 * w + 3]);
  }
  g.engineEffects.flames.level = static_cast<float>(head[16]);
  g.engineEffects.blackSmoke.level = static_cast<float>(head[17]);
  g.engineEffects.whiteSmoke.level = static_cast<float>(head[18]);
  g.emitterFlag = head[19] != 0.0;
  const int n = static_cast<int>(head[20]);
  if (n < 0 || n > kMaxEmitters) return false;
  double all[kHead + 6 * kMaxEmitters];
  if (!probe_text::ReadNumbers(line, all, kHead + 6 * n)) return false;
  for (int k = 0; k < n; ++k) {
    const double* e = all + kHead + 6 * k;
    const int index = static_cast<int>(e[0]);
    if (index < 0 || index >= kMaxEmitters || e[1] < 0 || e[1] > 255 || e[2] < 0 || e[2] > 255) return false;
    VehicleGraphics::Emitter& m = g.emitters[index];
    m.particles = static_cast<uint8_t>(e[1]);
    m.intensity = static_cast<uint8_t>(e[2]);
    for (int i = 0; i < 3; ++i) m.velocity[i] = static_cast<float>(e[3 + i]);
  }
  return true;
}

}  // namespace

int main() {
  probe_text::ForEachInputLine([](const char* line, int number) {
    VehicleGraphics g;
    g.Reset(false);
    if (!Fill(line, g)) {
      std::printf("error %d\n", number);
      return;
    }
    g.PackVisualState();
    std::printf("%s\n", probe_text::Hex(g.visualState, VehicleGraphics::kVisualStateBytes).c_str());
  });
  return 0;
}
