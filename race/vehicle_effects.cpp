// Each car's effect levels once per collision tick: from the high-detail model for the
// local player's car, from the simplified model for a computer-driven car, and from the
// received visual state for remote and replayed cars.
#include <algorithm>
#include <cmath>

#include "ai/waypoint.h"
#include "ai/weather.h"
#include "common/byte_order.h"
#include "presentation/Replay.h"
#include "race/dynman.h"
#include "race/field_vec.h"
#include "race/htree.h"
#include "race/step_probe.h"
#include "race/vehicle_dynamics.h"
#include "race/vehicle_fx_calls.h"
#include "race/vehicle_slot.h"
#include "race/visual_state.h"
#include "vehicle/hdvehicle.h"

namespace {

// The simplified model's sliding force (N) where skids start and the span to full.
constexpr float kSkidForce = 8500.0f, kSkidSpan = 7000.0f;
// softSkid rises from 0 at this force to 1 at twice it, so 2625 N gives 0.5.
constexpr float kSmokeForce = 1750.0f;
// A new skid starts just above zero, since zero means "not skidding" in UpdateWheelEffects, and
// then gains at most 0.125 a tick, so a full level takes eight more ticks.
constexpr float kSkidStart = 0.00001f, kSkidRamp = 0.125f;
constexpr int32_t kComputerParticles = 20;
// smokeLevels' mark for an exhaust that follows the engine's load.
constexpr float kLoadSmoke = -789.0f;

// The local point is turned into world axes before the car's position is added; the other order
// would rotate the position too.
FieldVec WorldPoint(const VehicleDynamics& d, const float local[3]) {
  return ToWorld(d.orientation, FieldVec::Of(local)) + FieldVec::Of(d.position);
}

// Ground under a world point: its cell and height, the query's cell cache in `q`.
const HatCell* GroundBelow(const FieldVec& p, HatQuery& q) {
  q.x = p[0];
  q.y = p[1];
  q.z = p[2];
  q.maxRise = 0.0;
  q.best = 1e37;
  return gHeightTree.QueryGroundHeight(q);
}

// softSkid, wetSkid and effectCode stay as they are, so a wet wheel can still show them.
void ClearWet(WheelEffectState& e) { e.skid = e.tyreSmoke = e.dust = 0.0f; }

}  // namespace

namespace visual_state {

// The first word has one byte per wheel, wheel 0 in the highest. The second has the disc glow
// nibbles in its low half, then the exhaust byte, then particles and intensity. The emitter mask
// and three 16-bit velocities follow.
void Decode(const uint8_t b[kBytes], Levels* out) {
  Levels& l = *out;
  l = Levels{};
  const uint32_t wheels = ReadU32(b);
  const uint32_t second = ReadU32(b + 4);
  for (int32_t w = 0; w < 4; ++w) {
    const uint32_t byte = wheels >> (8 * (3 - w)) & 0xFFu;
    // A wheel byte of 0xAB splits into 2, 5 and 3: effectCode 16, skid 5/7 and softSkid 3/7.
    l.skid[w] = static_cast<float>(byte >> 3 & 7u) / 7.0f;
    l.softSkid[w] = static_cast<float>(byte & 7u) / 7.0f;
    l.tyreSmoke[w] = l.softSkid[w];
    l.dust[w] = l.skid[w];
    l.effectCode[w] = static_cast<int32_t>(byte >> 6) * 8;
    l.discGlow[w] = static_cast<float>(second >> (4 * (3 - w)) & 15u) / 15.0f;
  }
  // White smoke has two bits and the other two levels three bits each, hence the different
  // divisors: 0xB6 gives 2/3, 5/7 and 5/7.
  const uint32_t exhaust = second >> 16 & 0xFFu;
  l.exhaust[0] = static_cast<float>(exhaust & 3u) / 3.0f;
  l.exhaust[1] = static_cast<float>(exhaust >> 2 & 7u) / 7.0f;
  l.exhaust[2] = static_cast<float>(exhaust >> 5 & 7u) / 7.0f;
  const uint32_t top = second >> 24;
  l.particles = static_cast<int32_t>(top >> 4);
  l.intensity = static_cast<int32_t>(top & 15u);
  l.emitterMask = ReadU32(b + 8) & kEmitterMask;
  // Signed steps of 1/64, so 0xFFC0 reads as -64 and gives -1.0.
  for (int i = 0; i < 3; ++i)
    l.emitterVelocity[i] = static_cast<float>(static_cast<int16_t>(ReadU16(b + 12 + 2 * i))) / 64.0f;
}

}  // namespace visual_state

// Equal wetness on and off the path needs no waypoint search. Without a waypoint the car counts as
// off the path.
float VehicleDynamics::WetnessAtCar() {
  const float on = gWeatherMan.onPathWetness, off = gWeatherMan.offPathWetness;
  if (on == off) return on;
  const Waypoint* wp = NearestWaypoint();
  if (!wp) return off;
  const FieldVec L = FieldVec::Of(wp->perp);
  // Both positions are projected on the waypoint's perp, so distance along the track drops out. A
  // car 3 to the side with wetLateral at 1 is 2 from the line.
  const float d = std::fabs(Dot(FieldVec::Of(position), L) - (Dot(FieldVec::Of(wp->pos), L) + wp->wetLateral));
  return gWeatherMan.WetnessByLineDistance(d);
}

// Each level is taken as given unless it holds the load mark, which is replaced by a value from
// throttle and revs.
void VehicleDynamics::UpdateExhaustEffects() {
  float* out[3] = {&graphics.engineEffects.whiteSmoke.level, &graphics.engineEffects.blackSmoke.level,
                   &graphics.engineEffects.flames.level};
  for (int i = 0; i < 3; ++i) {
    float v = smokeLevels[i];
    if (v == kLoadSmoke) {
      // The cube keeps smoke low until the revs are high: full throttle gives 0.0625 at half the
      // limit and 0.5 at the limit. A limit of zero gives none.
      const float r = revLimit > 0.0f ? engineSpeed / revLimit : 0.0f;
      v = 0.5f * throttle * r * r * r;
    }
    *out[i] = std::isfinite(v) ? v : 0.0f;
  }
}

// The branch for controlMode fills the levels and sends out the effects, and sets `spray` when a
// wheel counts as touching the ground. The body spray at the end is shared by all branches; an
// unknown mode returns before it.
void VehicleDynamics::UpdateWheelEffects() {
  race::NoteStep("VehicleDynamics::UpdateWheelEffects", slotId);
  const VehicleSlot* slot = slotId >= 0 && slotId < DynMan::kSlotCount ? &gDynMan.slots[slotId] : nullptr;
  if (!slot || !slot->HasFlag(VehicleSlot::kOnTrack)) return;
  const float w = WetnessAtCar();
  bool spray = false;
  float time = lastStepTime;

  if (controlMode == 0) {
    if (gHDVehicle.Built()) {
      gHDVehicle.UpdateWheelEffects(graphics, *this);
      for (const HDCorner& c : gHDVehicle.corners) spray = spray || c.maxFriction > 0.0;
    }
    if (graphics.emitterFlag) graphics.UpdateEmitters(orientation, position, nullptr);
  } else if (controlMode == 1) {
    for (int32_t i = 0; i < 4; ++i) {
      AIWheel& a = wheels[i];
      WheelEffectState& e = graphics.wheels[i].effects;
      // Force beyond the grip in use: gripUse 0.2 of 15000 N leaves 12000 N, which makes the skid
      // target (12000 - 8500) / 7000 = 0.5.
      const float f = (1.0f - a.gripUse) * a.maxForce;
      // Written as a negated test so that a NaN force also ends the skid.
      if (!(f > kSkidForce)) {
        e.skid = 0.0f;
      } else if (e.skid == 0.0f) {
        e.skid = kSkidStart;
      } else {
        // The step limit holds back a rise only; when the target drops below the current level,
        // the skid follows it at once.
        const float target = std::min((f - kSkidForce) / kSkidSpan, 1.0f);
        e.skid = std::min(e.skid + kSkidRamp, target);
      }
      e.softSkid = f > 2.0f * kSmokeForce ? 1.0f : f > kSmokeForce ? (f - kSmokeForce) / kSmokeForce : 0.0f;
      e.tyreSmoke = e.skid;
      e.dust = e.softSkid;
      e.effectCode = kComputerParticles;
      e.spray = 0.0f;
      e.wetSkid = 0.0f;
      // A wheel with no available force is taken as off the ground and throws no water. `spray` is
      // set on dry ground too, and the test of w at the end decides.
      if (a.maxForce > 0.0f) {
        e.wetSkid = w;
        spray = true;
      }
      // On a dry track wetSkid is 0 here and the dry levels stay. On a wet one they are cleared
      // before the surface sees them.
      if (e.wetSkid > 0.0f) ClearWet(e);
      const TerrainSurface* surface = a.groundCellCache ? a.groundCellCache->surface : nullptr;
      if (surface && vfx::HasActiveReaction(surface, e)) {
        const FieldVec r = FieldVec::Of(a.position);
        const FieldVec centre = WorldPoint(*this, a.position);
        // The wheel's own velocity: the car's plus the turning part, angular velocity cross arm,
        // summed in car axes and then turned into world axes.
        const FieldVec v = ToWorld(orientation, FieldVec::Of(localVelocity) + Cross(FieldVec::Of(angularVelocity), r));
        vfx::EmitWheelEffects(surface, e, time, centre.data(), v.data(), a.groundCellCache, slotId);
      }
    }
    UpdateExhaustEffects();
    EngineEffectState& fx = graphics.engineEffects;
    if (vfx::HasEngineEffects(fx))
      vfx::EmitEngineEffects(fx, time, WorldPoint(*this, exhaustPoint).data(), velocity, slotId);
    if (graphics.emitterFlag) graphics.UpdateEmitters(orientation, position, nullptr);
  } else if (controlMode == 2 || controlMode == 3) {
    // A replay runs on its own clock, so its effects must not take the simulation's step time.
    if (controlMode == 3) time = gReplayManager.GetTime();
    visual_state::Levels l;
    visual_state::Decode(receivedVisualState, &l);
    for (int32_t i = 0; i < 4; ++i) {
      WheelEffectState& e = graphics.wheels[i].effects;
      e.skid = l.skid[i];
      e.softSkid = l.softSkid[i];
      e.tyreSmoke = l.tyreSmoke[i];
      e.dust = l.dust[i];
      e.effectCode = l.effectCode[i];
      e.spray = 0.0f;
      e.wetSkid = 0.0f;
      graphics.discGlow[i] = l.discGlow[i];
      const FieldVec centre = WorldPoint(*this, wheels[i].position);
      HatQuery q;
      const HatCell* cell = GroundBelow(centre, q);
      // No wheel forces are read here, so contact is judged by height: a centre 0.30 above the
      // ground with radius 0.33 touches. q.height is read only after a cell was found.
      if (cell && centre[1] - static_cast<float>(q.height) <= wheels[i].radius) {
        e.wetSkid = w;
        spray = true;
      }
      if (e.wetSkid > 0.0f) ClearWet(e);
      if (cell && cell->surface) vfx::EmitWheelEffects(cell->surface, e, time, centre.data(), velocity, cell, slotId);
    }
    EngineEffectState& fx = graphics.engineEffects;
    fx.whiteSmoke.level = l.exhaust[0];
    fx.blackSmoke.level = l.exhaust[1];
    fx.flames.level = l.exhaust[2];
    if (vfx::HasEngineEffects(fx))
      vfx::EmitEngineEffects(fx, time, WorldPoint(*this, exhaustPoint).data(), velocity, slotId);
    for (int32_t k = 0; k < VehicleGraphics::kEmitters; ++k) {
      // Bit k of the mask switches emitter k; all emitters share the same particle count,
      // intensity and velocity.
      if (!(l.emitterMask >> k & 1u)) continue;
      const FieldVec p = WorldPoint(*this, graphics.emitters[k].point);
      vfx::EmitMoving(k, l.particles, l.intensity, p.data(), l.emitterVelocity, slotId);
    }
  } else {
    return;
  }

  if (w > 0.0f && spray) {
    WheelEffectState& body = graphics.bodySpray;
    // The other levels are zeroed so that this record asks the surface for spray alone.
    body.skid = body.softSkid = body.wetSkid = body.tyreSmoke = body.dust = 0.0f;
    body.spray = w;
    const FieldVec p = WorldPoint(*this, wheelCentreMean);
    HatQuery q;
    if (const HatCell* cell = GroundBelow(p, q))
      if (cell->surface) vfx::EmitWheelEffects(cell->surface, body, time, p.data(), velocity, cell, slotId);
  }
}
