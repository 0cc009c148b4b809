// The 18-byte visual state a remote or replayed car last received, read back into
// the levels its graphics show. Words are little-endian and assembled byte by byte.
#pragma once
#include <cstdint>

namespace visual_state {

constexpr int32_t kBytes = 18;
// Emitter records a mask bit may name; higher bits from a peer are ignored.
constexpr uint32_t kEmitterMask = (1u << 17) - 1;

struct Levels {
  // Per wheel (wheel 0 from the first word's top byte).
  float skid[4] = {}, softSkid[4] = {}, tyreSmoke[4] = {}, dust[4] = {};
  int32_t effectCode[4] = {};
  float discGlow[4] = {};
  // White smoke, black smoke, flames.
  float exhaust[3] = {};
  int32_t particles = 0, intensity = 0;
  uint32_t emitterMask = 0;
  float emitterVelocity[3] = {};
};

// Every level lands in 0..1 whatever the bytes.
void Decode(const uint8_t bytes[kBytes], Levels* out);

}  // namespace visual_state
