// Contact damage of a car driven here: engine failure, aero damage and the dent event,
// bent wheels and cut tyres, and wings, body parts and wheels torn off to fly as loose
// objects of the collision world.
//
// Dent event 2/7, payload 10 bytes:
//   0  s8 x3  contact point x 0.5, y x 2/3, z x 2/7 (car axes), each x 127
//   3  s8 x3  impulse direction x sqrt(min(a x VertMult, 1)), each x 127
//   6  f32    the car's step time
// A byte's value is clamped to -1..1 in floating point first; NaN gives 0.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "common/byte_order.h"
#include "common/random.h"
#include "common/trace.h"
#include "engine/vidman.h"
#include "frontend/options.h"
#include "race/collision_body.h"
#include "race/collision_world.h"
#include "race/contact_calls.h"
#include "race/dynman.h"
#include "race/event_message.h"
#include "race/event_queue.h"
#include "race/step_probe.h"
#include "race/vehicle_dynamics.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "vehicle/hdvehicle.h"

namespace {

constexpr int32_t kWheels = VehicleGraphics::kWheelParts, kFrontWing = VehicleGraphics::kFrontWingPart;
constexpr int32_t kFirstBodyPart = VehicleGraphics::kFirstBodyPart, kBodyParts = VehicleGraphics::kBodyParts;
constexpr int32_t kParts = VehicleGraphics::kParts;
constexpr int32_t kDentSubtype = 7, kDentBytes = 10;
// The scoring record's out reason for a lost wheel.
constexpr int32_t kWheelLostReason = 6;

bool IsLocalPlayersCar(const VehicleDynamics& car) {
  const VehicleSlot* p = gDynMan.PlayerEntry();
  return gDynMan.HasPlayerVehicle() && p && &p->dynamics == &car;
}

float Square(float x) { return x * x; }

// drivetrain 0 drives the rear wheels (2, 3), 1 all four, 2 the front (0, 1).
bool DrivenWheel(int32_t drivetrain, int32_t k) {
  if (drivetrain == 1) return true;
  return drivetrain == 2 ? k < 2 : k >= 2;
}

int8_t DentByte(float v) {
  if (!(v == v)) return 0;
  if (v > 1.0f) return 127;
  if (v < -1.0f) return -127;
  return static_cast<int8_t>(std::nearbyint(v * 127.0f));
}

bool PositiveFinite(float x) { return std::isfinite(x) && x > 0.0f; }

// A part's loose-object values from the damage file; unusable ones would give the
// body a zero or NaN mass, inertia or stiffness, so the defaults stand in.
LooseObjectParams PartParams(const VehicleDynamics& car, const PartBody& b, int32_t part) {
  LooseObjectParams p;
  const bool usable = PositiveFinite(b.mass) && PositiveFinite(b.inertia[0]) && PositiveFinite(b.inertia[1]) &&
                      PositiveFinite(b.inertia[2]) && PositiveFinite(b.collParams[0]) &&
                      std::isfinite(b.collParams[1]) && std::isfinite(b.collParams[2]);
  if (!usable) {
    // A part comes off at most once until it is repaired: the line cannot repeat per tick.
    SW_TRACE(1, "Vehicle file \"%s\": part %d has a mass, inertia or contact value that is not usable; defaults used",
             car.vehicleFileName ? car.vehicleFileName : "", part);
    return p;
  }
  p.mass = b.mass;
  for (int i = 0; i < 3; ++i) p.inertia[i] = b.inertia[i];
  p.stiffness = b.collParams[0];
  p.damping = b.collParams[1];
  p.friction = b.collParams[2];
  return p;
}

// Where a torn-off part starts: at its mount point, jittered, thrown up at about 5 m/s;
// a body part keeps 0.3 of the car's velocity on top.
ObjectPoseRecord FlyOffPose(const VehicleDynamics& car, const float mount[3], bool body_part) {
  ObjectPoseRecord pose;
  pose.time = car.lastStepTime;
  const float* R = car.orientation;
  float s[3];
  for (float& x : s) x = Random::NextSigned();
  for (int i = 0; i < 3; ++i)
    pose.position[i] = car.position[i] + (R[3 * i] * mount[0] + R[3 * i + 1] * mount[1] + R[3 * i + 2] * mount[2]) +
                       0.2f * s[i];
  for (int i = 0; i < 3; ++i) pose.angles[i] = car.angles[i];
  for (float& x : s) x = Random::NextSigned();
  pose.velocity[0] = 2.0f * s[0];
  pose.velocity[1] = 2.0f * s[1] + 5.0f;
  pose.velocity[2] = 2.0f * s[2];
  if (body_part)
    for (int i = 0; i < 3; ++i) pose.velocity[i] += 0.3f * car.velocity[i];
  return pose;
}

void PostDentEvent(const VehicleDynamics& car, const float P[3], const float Jl[3], float J, float a) {
  EventMessage* m = gOutgoingQueue.Post();
  if (!m->EncodeHeader(event::kVehicleEvent, kDentSubtype, kDentBytes, car.slotId,
                       EventMessage::FloatBits(static_cast<float>(gVidMan.raceClock)), event::kOrdinary))
    return;
  std::memset(m->payload, 0, kDentBytes);
  m->payload[0] = static_cast<uint8_t>(DentByte(P[0] * 0.5f));
  m->payload[1] = static_cast<uint8_t>(DentByte(P[1] * (2.0f / 3.0f)));
  m->payload[2] = static_cast<uint8_t>(DentByte(P[2] * (2.0f / 7.0f)));
  // A zero impulse (a negative AeroMin lets one through) has no direction.
  const float s = std::sqrt(std::min(a * car.damageParts.vertMult, 1.0f));
  for (int i = 0; i < 3; ++i) m->payload[3 + i] = static_cast<uint8_t>(J != 0.0f ? DentByte(Jl[i] * s / J) : 0);
  WriteF32(m->payload + 6, car.lastStepTime);
}

}  // namespace

void VehicleDynamics::ApplyContactDamage(const FieldVec& P, const FieldVec& Jl, const ContactRecord& c) {
  contacts::gCalls.Note("VehicleDynamics::ApplyContactDamage", slotId, c.otherKind, c.impulse, 0.0f, P.data(),
                        Jl.data());
  // Only the car's own simulator damages it.
  if (controlMode == 2) return;
  const bool local = IsLocalPlayersCar(*this);
  if (local && (gHDVehicle.invulnerability || (pitState.standIns.inStall && gHDVehicle.autopit))) return;
  if (controlMode == 1 && (gGame.racePhase == 1 || gGame.racePhase == 3)) return;

  const PhysicalParts& d = damageParts;
  // The pair's second car holds the impulse with the opposite sign: the damage
  // takes its size, the dent its direction on this car.
  const float J = std::fabs(c.impulse);
  const float D = static_cast<float>(gPlayerFile.damageMultiplier.value) * J * 0.01f;
  const float r2 = Square(std::min(D * d.radiusMult + d.radiusAdd, d.radiusMax));

  if (D > d.engine) FailEngine();

  if (J > d.aeroMin) {
    const float a = std::min(D * d.aeroDiv, 1.0f);
    if (P[2] < -1.0f) {
      AddBodyAeroDamage(a);
    } else {
      AddRearWingAeroDamage(a);
    }
    PostDentEvent(*this, P.data(), Jl.data(), J, a);
    pitState.SetDamageRepairable(true);
  }

  // Wings: the offset across the car is not counted.
  for (int32_t w = 0; w < 2; ++w) {
    const int32_t part = kFrontWing + w;
    if (!graphics.PartAttached(part)) continue;
    const float* mount = w == 0 ? d.frontWingPos : d.rearWingPos;
    const float d2 = Square(P[1] - mount[1]) + Square(P[2] - mount[2]);
    if (!(d2 < r2)) continue;
    const float detach = w == 0 ? d.frontWingDetach : d.rearWingDetach;
    const float chance = w == 0 ? d.frontWingRandom : d.rearWingRandom;
    if (!((1.0f - d2 / r2) * D > detach) || !(Random::Uniform() < chance)) continue;
    DetachPart(part);
    gCollisionWorld.DetachVehiclePart(CollisionBodyKind::Wing, PartParams(*this, w == 0 ? d.frontWing : d.rearWing, part),
                                      slotId, w, FlyOffPose(*this, mount, false));
  }

  for (int32_t k = 0; k < kBodyParts; ++k) {
    const int32_t part = kFirstBodyPart + k;
    if (!graphics.PartAttached(part)) continue;
    const float* mount = d.partPos[k];
    const float d2 = Square(P[0] - mount[0]) + Square(P[1] - mount[1]) + Square(P[2] - mount[2]);
    if (!(d2 < r2)) continue;
    if (!((1.0f - d2 / r2) * D > d.partDetach[k]) || !(Random::Uniform() < d.partRandom[k])) continue;
    DetachPart(part);
    if (graphics.IsWatchedPart(part)) pitState.LoseGrilleTape();
    gCollisionWorld.DetachVehiclePart(CollisionBodyKind::Part, PartParams(*this, d.part[k], part), slotId, k,
                                      FlyOffPose(*this, mount, true));
  }

  for (int32_t k = 0; k < kWheels; ++k) {
    if (!graphics.PartAttached(k)) continue;
    const float* at = wheels[k].position;
    const float d2 = Square(P[0] - at[0]) + Square(P[1] - at[1]) + Square(P[2] - at[2]);
    if (!(d2 < r2)) continue;
    const float w = (1.0f - d2 / r2) * D;
    if (w > d.wheelBend) {
      if (w <= d.wheelDetach || !(Random::Uniform() < d.wheelRandom)) {
        const float span = d.wheelDetach - d.wheelBend;
        if (local && span > 0.0f) gHDVehicle.BendWheel(k, std::min((w - d.wheelBend) / span, 1.0f));
      } else {
        DetachPart(k);
        gCollisionWorld.DetachVehiclePart(CollisionBodyKind::Wheel, PartParams(*this, d.wheel[k], k), slotId, k,
                                          FlyOffPose(*this, at, false));
        if (DrivenWheel(drivetrain, k)) FailEngine();
        if (local && gPlayerFile.noAiControl.value == 0) gOptions.SelectTracksideCamera(0, -1.0f);
      }
    }
    // A torn-off wing or part cuts sharply, anything else bluntly.
    const bool sharp = c.otherKind == static_cast<int32_t>(CollisionBodyKind::Wing) ||
                       c.otherKind == static_cast<int32_t>(CollisionBodyKind::Part);
    const float* cut = sharp ? d.tireCutSharp : d.tireCutDull;
    if (w > cut[0] && Random::Uniform() < cut[1] && local) {
      contacts::gCalls.Note("HDCorner::CutTire", -1, k);
      gHDVehicle.corners[k].CutTire();
    }
  }
}

void VehicleDynamics::DetachPart(int32_t part) {
  contacts::gCalls.Note("VehicleDynamics::DetachPart", slotId, part);
  if (part < 0 || part >= kParts) return;
  if (part < kWheels) {
    RecordRetireReason(kWheelLostReason);
    graphics.DetachWheel(part);
    damageLevel = 2.0f;
    if (IsLocalPlayersCar(*this)) gHDVehicle.DetachPart(part);
  } else if (part < kFirstBodyPart) {
    graphics.SetPartState(part, true);
    pitState.SetDamageRepairable(true);
    if (damageLevel == 0.0f) damageLevel = 1.0f;
    downforce = groundEffectDownforce;
    BuildAIPerformanceTables(false);
  } else {
    graphics.DetachPart(part - kFirstBodyPart);
  }
}

void VehicleDynamics::AddAeroDamage(float a) {
  drag[2] = std::min(drag[2] + 0.225f * a, baseFrontalDrag + 0.45f);
  if (drag[2] > baseFrontalDrag + 0.15f) {
    if (damageLevel == 0.0f) damageLevel = 1.0f;
    const float half = (downforce + groundEffectDownforce) / 2.0f;
    if (half < downforce) downforce = half;
  }
  if (drag[2] > baseFrontalDrag + 0.3f) downforce = groundEffectDownforce;
  BuildAIPerformanceTables(false);
}

void VehicleDynamics::AddBodyAeroDamage(float a) {
  AddAeroDamage(a);
  if (IsLocalPlayersCar(*this)) {
    contacts::gCalls.Note("HDVehicle::DamageBodyAero", -1, 0, a);
    gHDVehicle.DamageBodyAero(a);
  }
}

void VehicleDynamics::AddRearWingAeroDamage(float a) {
  AddAeroDamage(a);
  if (IsLocalPlayersCar(*this)) {
    contacts::gCalls.Note("HDVehicle::DamageRearWing", -1, 0, a);
    gHDVehicle.DamageRearWing(a);
  }
}
