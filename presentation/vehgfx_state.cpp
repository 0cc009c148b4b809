// The packed visual state: 18 bytes that carry what a copy of the car needs to show
// its effects, in vehicle-event messages and replays. Little-endian:
//   0..3   u32, one byte per wheel, wheel 0 most significant (byte 3):
//          bits 6-7 effect code / 8 (3 from 24 up), bits 3-5 skid x 7, bits 0-2 soft-skid x 7
//   4..5   u16, one nibble per wheel, wheel 0 most significant: disc glow x 15
//   6      flames x 7 in bits 5-7, black smoke x 7 in bits 2-4, white smoke x 3 in bits 0-1
//   7      the last active emitter's particle count (high nibble) and spread (low), each at most 15
//   8..11  u32 mask of the active emitters (bit n = emitter n)
//   12..17 three i16: the last active emitter's velocity x 64, +-32767 beyond +-511.98 m/s
// Scaled values round half up. Each is clamped to its field before it is placed (NaN
// gives 0), so no level can spill into a neighbour's bits.
#include <cmath>
#include <cstring>

#include "common/byte_order.h"
#include "presentation/vehgfx.h"

namespace {

constexpr float kVelocityLimit_mps = 511.98f;
constexpr int32_t kVelocityCodeLimit = 32767;

// round(value x scale) half up, held to 0..top.
uint32_t Scaled(float value, float scale, uint32_t top) {
  const float v = value * scale;
  if (!(v > 0.0f)) return 0;  // NaN and below zero
  const double r = std::floor(static_cast<double>(v) + 0.5);
  return r >= top ? top : static_cast<uint32_t>(r);
}

int16_t VelocityCode(float v) {
  if (std::isnan(v)) return 0;
  if (v > kVelocityLimit_mps) return kVelocityCodeLimit;
  if (v < -kVelocityLimit_mps) return -kVelocityCodeLimit;
  double r = std::floor(static_cast<double>(v * 64.0f) + 0.5);
  if (r > kVelocityCodeLimit) r = kVelocityCodeLimit;
  if (r < -kVelocityCodeLimit) r = -kVelocityCodeLimit;
  return static_cast<int16_t>(r);
}

uint32_t EffectCodeBits(int32_t code) {
  if (code <= 0) return 0;
  return code >= 24 ? 3u : static_cast<uint32_t>(code / 8);
}

}  // namespace

void VehicleGraphics::PackVisualState() {
  uint32_t wheel_bytes = 0;
  uint32_t glow = 0;
  for (int32_t w = 0; w < 4; ++w) {
    const WheelEffectState& e = wheels[w].effects;
    const uint32_t byte = EffectCodeBits(e.effectCode) << 6 | Scaled(e.skid, 7.0f, 7) << 3 | Scaled(e.softSkid, 7.0f, 7);
    wheel_bytes |= byte << (8 * (3 - w));
    glow |= Scaled(discGlow[w], 15.0f, 15) << (4 * (3 - w));
  }
  WriteU32(visualState, wheel_bytes);
  WriteU16(visualState + 4, glow);
  visualState[6] = static_cast<uint8_t>(Scaled(engineEffects.flames.level, 7.0f, 7) << 5 |
                                        Scaled(engineEffects.blackSmoke.level, 7.0f, 7) << 2 |
                                        Scaled(engineEffects.whiteSmoke.level, 3.0f, 3));
  if (!emitterFlag) return;
  uint32_t mask = 0;
  const Emitter* last = nullptr;
  for (int32_t n = 0; n < kEmitters; ++n) {
    if (emitters[n].particles == 0) continue;
    mask |= 1u << n;
    last = &emitters[n];
  }
  std::memset(visualState + 7, 0, kVisualStateBytes - 7);
  WriteU32(visualState + 8, mask);
  if (!last) return;
  const uint32_t count = last->particles > 15 ? 15u : last->particles;
  const uint32_t spread = last->intensity > 15 ? 15u : last->intensity;
  visualState[7] = static_cast<uint8_t>(count << 4 | spread);
  for (int i = 0; i < 3; ++i)
    WriteU16(visualState + 12 + 2 * i, static_cast<uint16_t>(VelocityCode(last->velocity[i])));
}

void VehicleGraphics::ClearVisualState() { std::memset(visualState, 0, sizeof visualState); }
