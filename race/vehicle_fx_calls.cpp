#include "race/vehicle_fx_calls.h"

#include "race/contact_calls.h"

namespace vfx {
namespace {

constexpr int32_t kActiveKept = 8;
const TerrainSurface* gActive[kActiveKept] = {};

}  // namespace

void SetActiveReaction(const TerrainSurface* surface, bool active) {
  for (const TerrainSurface*& s : gActive)
    if (s == surface) s = nullptr;
  if (!active || !surface) return;
  for (const TerrainSurface*& s : gActive)
    if (!s) {
      s = surface;
      return;
    }
}

bool HasActiveReaction(const TerrainSurface* surface) {
  if (!surface) return false;
  for (const TerrainSurface* s : gActive)
    if (s == surface) return true;
  return false;
}

void EmitWheelEffects(const TerrainSurface*, const WheelEffectState&, float time, const float point[3],
                      const float velocity[3], int32_t slot) {
  contacts::gCalls.Note("TerrainSurface::EmitWheelEffects", slot, 0, time, 0.0f, point, velocity);
}

void LayTireMarks(const TerrainSurface*, const WheelEffectState&, const float point[3], int32_t slot) {
  contacts::gCalls.Note("TerrainSurface::LayTireMarks", slot, 0, 0.0f, 0.0f, point);
}

bool HasContactEffects(const float levels[3]) { return levels[0] > 0.0f || levels[1] > 0.0f || levels[2] > 0.0f; }

void EmitContactEffects(const float levels[3], float time, const float point[3], const float velocity[3],
                        int32_t slot) {
  contacts::gCalls.Note("SpecialFX::EmitContactEffects", slot, 0, time, levels[0], point, velocity);
}

void EmitMoving(int32_t emitter, int32_t particles, int32_t intensity, const float point[3], const float velocity[3],
                int32_t slot) {
  contacts::gCalls.Note("Reaction::EmitMoving", slot, emitter, static_cast<float>(particles),
                        static_cast<float>(intensity), point, velocity);
}

void ResetForTest() {
  for (const TerrainSurface*& s : gActive) s = nullptr;
}

}  // namespace vfx
