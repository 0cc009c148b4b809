// The calls the car's effect levels make into the surface reactions and special
// effects (special-effects issue: each call is noted in contacts::gCalls, nothing is
// drawn; a surface has an active reaction only when a test says so).
#pragma once
#include <cstdint>

struct TerrainSurface;
struct WheelEffectState;

namespace vfx {
// Surfaces that answer HasActiveReaction with true (tests set them; none by default).
void SetActiveReaction(const TerrainSurface* surface, bool active);
bool HasActiveReaction(const TerrainSurface* surface);
void EmitWheelEffects(const TerrainSurface* surface, const WheelEffectState& record, float time, const float point[3],
                      const float velocity[3], int32_t slot);
void LayTireMarks(const TerrainSurface* surface, const WheelEffectState& record, const float point[3], int32_t slot);
// True when any of the three levels asks for an effect.
bool HasContactEffects(const float levels[3]);
void EmitContactEffects(const float levels[3], float time, const float point[3], const float velocity[3],
                        int32_t slot);
// Emitter k's moving reaction with a particle count and intensity (0..15 each).
void EmitMoving(int32_t emitter, int32_t particles, int32_t intensity, const float point[3], const float velocity[3],
                int32_t slot);
void ResetForTest();
}  // namespace vfx
