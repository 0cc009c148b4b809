/*
 * Passes the car's effect requests on to the track surface or to gSpecialFX, and writes them to
 * contacts::gCalls on the way. The emitting calls are noted before they are forwarded, while the
 * two yes/no questions leave no note. A null surface ends a surface call before its note, but
 * EmitMoving is noted even when there is no spark reaction.
 */
#include "race/vehicle_fx_calls.h"

#include "presentation/specialfx.h"
#include "presentation/vehgfx_effects.h"
#include "race/contact_calls.h"

namespace vfx {

bool HasActiveReaction(const TerrainSurface* surface, const WheelEffectState& record) {
  return surface && surface->HasActiveReaction(record);
}

void EmitWheelEffects(const TerrainSurface* surface, WheelEffectState& record, float time, const float point[3],
                      const float velocity[3], const HatCell* cell, int32_t slot) {
  if (!surface) return;
  contacts::gCalls.Note("TerrainSurface::EmitWheelEffects", slot, 0, time, record.spray, point, velocity);
  surface->EmitWheelEffects(record, time, point, velocity, cell, slot);
}

void LayTireMarks(const TerrainSurface* surface, WheelEffectState& record, const float point[3],
                  const float normal[3], int32_t slot) {
  if (!surface) return;
  // Marks have no time or level, so zeros fill those places, and the normal goes where the other
  // notes have a velocity. The slot goes to the note alone.
  contacts::gCalls.Note("TerrainSurface::LayTireMarks", slot, 0, 0.0f, 0.0f, point, normal);
  surface->LayTireMarks(record, point, normal);
}

bool HasEngineEffects(const EngineEffectState& levels) { return SpecialFX::HasEngineEffects(levels); }

void EmitEngineEffects(EngineEffectState& levels, float time, const float point[3], const float velocity[3],
                       int32_t slot) {
  // Of the three exhaust levels, the note holds white smoke.
  contacts::gCalls.Note("SpecialFX::EmitEngineEffects", slot, 0, time, levels.whiteSmoke.level, point, velocity);
  gSpecialFX.EmitEngineEffects(levels, time, point, velocity, slot);
}

void EmitMoving(int32_t emitter, int32_t particles, int32_t intensity, const float point[3], const float velocity[3],
                int32_t slot) {
  // The emitter's index is used for the note and does not reach the reaction.
  contacts::gCalls.Note("Reaction::EmitMoving", slot, emitter, static_cast<float>(particles),
                        static_cast<float>(intensity), point, velocity);
  if (Reaction* spark = gSpecialFX.spark) spark->EmitMoving(point, particles, velocity, intensity, nullptr, 0xFFFFFFu, 0.0f);
}

}  // namespace vfx
