// effect_levels_probe: a remote car's effect levels from received visual states, for
// outside checks. Each input line is 18 bytes in hex; each output line is, per wheel,
// "skid soft-skid tyre-smoke dust effect-code glow", then the three exhaust levels,
// then per emitter that fires "k particles intensity vx vy vz" ("error <line>" for a
// line it cannot read).
#include <cstdio>
#include <cstring>

#include "race/contact_calls.h"
#include "race/dynman.h"
#include "race/vehicle_fx_calls.h"
#include "tools/probe_text.h"

namespace {

bool ReadHex(const char* line, uint8_t out[VehicleDynamics::kVisualStateBytes]) {
  for (int i = 0; i < VehicleDynamics::kVisualStateBytes; ++i) {
    unsigned v = 0;
    if (std::sscanf(line + 2 * i, "%2x", &v) != 1) return false;
    out[i] = static_cast<uint8_t>(v);
  }
  return true;
}

}  // namespace

int main() {
  VehicleDynamics& d = gDynMan.slots[0].dynamics;
  d.SetSlotId(0);
  d.SetControlMode(2, false);
  probe_text::ForEachInputLine([](const char* line, int number) {
    VehicleDynamics& d = gDynMan.slots[0].dynamics;
    if (std::strlen(line) < 2 * VehicleDynamics::kVisualStateBytes || !ReadHex(line, d.receivedVisualState)) {
      std::printf("error %d\n", number);
      return;
    }
    contacts::gCalls.Clear();
    d.UpdateWheelEffects();
    for (int w = 0; w < 4; ++w) {
      const WheelEffectState& e = d.graphics.wheels[w].effects;
      std::printf("%.9g %.9g %.9g %.9g %d %.9g ", e.skid, e.softSkid, e.tyreSmoke, e.dust, e.effectCode,
                  d.graphics.discGlow[w]);
    }
    const EngineEffectState& fx = d.graphics.engineEffects;
    std::printf("%.9g %.9g %.9g", fx.whiteSmoke.level, fx.blackSmoke.level, fx.flames.level);
    for (int32_t i = 0; i < contacts::gCalls.Kept(); ++i) {
      const contacts::Call& c = contacts::gCalls.At(i);
      if (std::strcmp(c.name, "Reaction::EmitMoving") != 0) continue;
      std::printf(" %d %.9g %.9g %.9g %.9g %.9g", c.a, c.x, c.y, c.w[0], c.w[1], c.w[2]);
    }
    std::printf("\n");
  });
  return 0;
}
