// The packed visual state against bytes typed from its layout: field placement,
// round half up, the caps that keep a level in its own bits, and which emitter's
// values bytes 7-17 carry and for how long.
#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "presentation/vehgfx.h"
#include "tools/probe_text.h"

namespace {

using G = VehicleGraphics;

// Packs before it reads, so the digits show the current state; 18 bytes give 36 digits, two per
// byte in memory order.
std::string Packed(G& g) {
  g.PackVisualState();
  return probe_text::Hex(g.visualState, G::kVisualStateBytes);
}

// Raises the one flag the car's emitters share, so a case that wants the values ignored has to
// clear it afterwards.
void Emit(G& g, int n, uint8_t particles, uint8_t spread, float vx, float vy, float vz) {
  g.emitters[n].particles = particles;
  g.emitters[n].intensity = spread;
  g.emitters[n].velocity[0] = vx, g.emitters[n].velocity[1] = vy, g.emitters[n].velocity[2] = vz;
  g.emitterFlag = true;
}

// Wheels 0 to 3 sit in bytes 3 down to 0, with the class from effectCode in bits 6-7, skid in bits
// 3-5 and soft-skid in bits 0-2. Skid 0.5 x 7 = 3.5 rounds up to 4, so class 2, skid 4 and
// soft-skid 7 make a7.
TEST(VisualState, FieldsAgainstTypedBytes) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    const char* what;
    std::function<void(G&)> set;
    std::string hex;  // bytes 0..17
  } cases[] = {
      {"nothing", [](G&) {}, "000000000000000000000000000000000000"},
      {"code 17, skid 0.5, soft-skid 1 on wheel 0 (byte 3)",
       [](G& g) { g.wheels[0].effects.effectCode = 17, g.wheels[0].effects.skid = 0.5f, g.wheels[0].effects.softSkid = 1; },
       "000000a70000000000000000000000000000"},
      {"code 40 on wheel 1 gives 3", [](G& g) { g.wheels[1].effects.effectCode = 40; },
       "0000c0000000000000000000000000000000"},
      {"code 24 on wheel 3 gives 3, 23 on wheel 2 gives 2",
       [](G& g) { g.wheels[3].effects.effectCode = 24, g.wheels[2].effects.effectCode = 23; },
       "c0800000" "0000" "00" + std::string(22, '0')},
      {"levels past 1, NaN and below 0 stay in their bits",
       [nan](G& g) {
         // Skid 5 is held at 7 and the NaN becomes 0, which leaves 38 in byte 3.
         g.wheels[0].effects.skid = 5.0f, g.wheels[0].effects.softSkid = nan;
         g.wheels[1].effects.softSkid = -3.0f, g.wheels[1].effects.effectCode = -9;
         g.discGlow[1] = 40.0f, g.discGlow[2] = nan;
         g.engineEffects.whiteSmoke.level = 9.0f, g.engineEffects.blackSmoke.level = nan;
       },
       "00000038" "000f" "03" + std::string(22, '0')},
      {"disc glow: wheel 0 high nibble of byte 5, 0.5 rounds up to 8",
       [](G& g) { g.discGlow[0] = 1.0f, g.discGlow[3] = 0.5f; }, "00000000" "08f0" "00" + std::string(22, '0')},
      {"a float product of exactly 4.5 rounds up, not to even", [](G& g) { g.wheels[2].effects.skid = 9.0f / 14.0f; },
       "00280000" "0000" "00" + std::string(22, '0')},
      {"flames 1, black 0.5, white 1", [](G& g) {
         g.engineEffects.flames.level = 1, g.engineEffects.blackSmoke.level = 0.5f, g.engineEffects.whiteSmoke.level = 1;
       }, "00000000" "0000" "f3" + std::string(22, '0')},
      {"emitters without the active flag leave bytes 7-17", [](G& g) {
         Emit(g, 3, 8, 8, 1, 1, 1);
         g.emitterFlag = false;
       }, "000000000000000000000000000000000000"},
      {"the last active emitter wins; counts capped at 15", [](G& g) {
         // Emitter 2 still sets bit 2 of the mask in bytes 8-11 (low byte first), though byte 7
         // and the velocity come from emitter 14.
         Emit(g, 2, 8, 8, 1, 1, 1);
         // Velocities are signed 16-bit counts of 1/64 m/s, low byte first: 1.5 gives 96 (6000),
         // -0.5 gives -32 (e0ff), and 0.0078125 gives 0.5, rounded up to 1.
         Emit(g, 14, 20, 3, 1.5f, -0.5f, 0.0078125f);
       }, "00000000000000f3" "04400000" "6000e0ff0100"},
      {"600 m/s and -600 m/s", [](G& g) { Emit(g, 0, 1, 1, 600.0f, -600.0f, 511.98f); },
       "0000000000000011" "01000000" "ff7f0180ff7f"},
      {"NaN velocity packs as 0", [nan](G& g) { Emit(g, 16, 1, 0, nan, -0.0078125f, 0); },
       "0000000000000010" "00000100" "0000000000" "00"},
  };
  for (const auto& k : cases) {
    // A new object per case, because emitter bytes outlive the call that packed them.
    G g;
    k.set(g);
    EXPECT_EQ(Packed(g), k.hex) << k.what;
  }
}

TEST(VisualState, EmitterBytesLastUntilTheReset) {
  G g;
  Emit(g, 5, 4, 2, 0, 2, 0);
  const std::string active = Packed(g);
  EXPECT_EQ(active, "0000000000000042" "20000000" "000080000000");
  // The contacts clear the flag and the counts the next frame: the bytes stay.
  g.emitterFlag = false;
  g.emitters[5].particles = 0;
  g.wheels[0].effects.softSkid = 1;
  // Eight digits are the four wheel bytes: these are packed afresh while the rest must match the
  // earlier string.
  EXPECT_EQ(Packed(g), "00000007" + active.substr(8));
  g.Reset(false);
  EXPECT_EQ(probe_text::Hex(g.visualState, G::kVisualStateBytes), std::string(36, '0'));
  // The wheel's soft-skid survives Reset(false) and packs again as 7; the emitter bytes stay 0
  // because the flag is still down.
  EXPECT_EQ(Packed(g), "000000070000" + std::string(24, '0'));
}

}  // namespace
