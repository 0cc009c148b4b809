// The car model's calls into the surface reactions and special effects. Each call
// makes its particles and is noted in contacts::gCalls, where tests see what the car
// asked for without reading pools.
#pragma once
#include <cstdint>

struct TerrainSurface;
struct WheelEffectState;
struct EngineEffectState;
struct HatCell;

namespace vfx {
// False for a null surface.
bool HasActiveReaction(const TerrainSurface* surface, const WheelEffectState& record);
void EmitWheelEffects(const TerrainSurface* surface, WheelEffectState& record, float time, const float point[3],
                      const float velocity[3], const HatCell* cell, int32_t slot);
void LayTireMarks(const TerrainSurface* surface, WheelEffectState& record, const float point[3],
                  const float normal[3], int32_t slot);
bool HasEngineEffects(const EngineEffectState& levels);
void EmitEngineEffects(EngineEffectState& levels, float time, const float point[3], const float velocity[3],
                       int32_t slot);
// Emitter k of a remote car: `particles` sparks spread by `intensity` (0..15 each)
// into the special effects' spark reaction, when there is one.
void EmitMoving(int32_t emitter, int32_t particles, int32_t intensity, const float point[3], const float velocity[3],
                int32_t slot);
}  // namespace vfx
