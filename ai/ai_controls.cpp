// The driver's hands and feet: pedals against the speed target, steering toward
// the lateral target, gears, and getting out of a spin or off a wall.
#include <algorithm>
#include <cmath>

#include "ai/ai_db.h"
#include "ai/ai_driver.h"
#include "ai/steward.h"
#include "common/trace.h"
#include "race/step_probe.h"
#include "race/vehicle_slot.h"

namespace {

// The car's heading as a horizontal unit vector (x, z): its forward axis (local -z)
// from the orientation, or from the heading angle when that axis stands upright.
void Heading(const VehicleDynamics& car, float& hx, float& hz) {
  hx = -car.orientation[2];
  hz = -car.orientation[8];
  const float n = std::sqrt(hx * hx + hz * hz);
  if (n > 1e-6f && std::isfinite(n)) {
    hx /= n, hz /= n;
    return;
  }
  hx = -std::sin(car.angles[1]);
  hz = -std::cos(car.angles[1]);
}

// Angle (0..pi) between two horizontal directions; 0 when either has no length.
float AngleOf(float ax, float az, float bx, float bz) {
  const float n = std::sqrt((ax * ax + az * az) * (bx * bx + bz * bz));
  // The negated test also catches NaN lengths.
  if (!(n > 0.0f) || !std::isfinite(n)) return 0.0f;
  // Rounding can push the cosine of two parallel directions just past 1, where acos would return
  // NaN.
  return std::acos(std::clamp((ax * bx + az * bz) / n, -1.0f, 1.0f));
}

// A waypoint's direction of travel as a horizontal unit vector; false with none.
bool Direction(const Waypoint& w, float& dx, float& dz) {
  dx = w.lineDir[0];
  dz = w.lineDir[2];
  const float n = std::sqrt(dx * dx + dz * dz);
  // On false the outputs hold the raw components, not a unit vector.
  if (!(n > 1e-6f) || !std::isfinite(n)) return false;
  dx /= n, dz /= n;
  return true;
}

// A high gripUse means the tyre holds: UpdatePedals treats values under 0.75 as a slide. One rear
// wheel at or below v is enough to fail this.
bool BothRearAbove(const VehicleDynamics& car, float v) { return car.wheels[2].gripUse > v && car.wheels[3].gripUse > v; }

float Speed(const VehicleDynamics& car) {
  const float* u = car.velocity;
  return std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
}

// In these two recovery steps the car backs up: UpdateGear asks for gear -1 and UpdateSteering
// flips its sign.
bool Reversed(int32_t line) { return line == 1 || line == 3; }

}  // namespace

// The order matters. UpdatePedals cuts the throttle by the steering just computed, SanitiseOutputs
// then replaces what is not finite, and only the cleaned brake is remembered for the next step.
void AIDriver::SteerAndPedals() {
  race::NoteStep("AIDriver::SteerAndPedals", slotIndex);
  UpdateSteering();
  UpdatePedals();
  SanitiseOutputs();
  controls.previousBrake = controls.brake;
}

void AIDriver::ChooseGear() {
  race::NoteStep("AIDriver::ChooseGear", slotIndex);
  UpdateGear();
}

// The replacements stop the car in a straight line: no throttle, full brake, wheels centred. Each
// call that replaces something is counted once, while the trace flag is shared by the drivers so
// that the log is not flooded.
void AIDriver::SanitiseOutputs() {
  bool bad = false;
  if (!std::isfinite(controls.throttle)) controls.throttle = 0.0f, bad = true;
  if (!std::isfinite(controls.brake)) controls.brake = 1.0f, bad = true;
  if (!std::isfinite(controls.steering)) controls.steering = 0.0f, bad = true;
  if (!bad) return;
  ++controls.nonFiniteOutputs;
  if (!gAINonFiniteTraced) {
    gAINonFiniteTraced = true;
    SW_TRACE(1, "AI driver %d: a non-finite pedal or steering output was replaced\n", slotIndex);
  }
}

// Adjusts the throttle and brake already held in controls instead of computing them afresh. Later
// stages override earlier ones: easing near the cap, bands around the speed target, the lift past
// the cap, rear slide, front slide, and finally the range limits.
void AIDriver::UpdatePedals() {
  VehicleSlot* slot = Slot();
  if (!slot) return;
  VehicleDynamics& car = slot->dynamics;
  const float v = tracking.carSpeed;
  const float k = following.brakeFactor;
  const float pace = gSteward.formationSpeed;
  const float idle = car.AIIdleThrottle();
  const float cruise = car.AICruiseThrottle();

  const float s = std::min(std::fabs(controls.steering), 0.7f);
  // Steering costs throttle above 20 m/s: 0.4 of steering takes away 20%, and the 0.7 ceiling
  // limits the cut to 35%.
  if (s / 2.0f > 0.015f && v > 20.0f) controls.throttle *= 1.0f - s / 2.0f;

  if (controls.gripRestoreTimer > 0.0f) {
    controls.gripRestoreTimer -= updatePeriod;
    if (controls.gripRestoreTimer <= 0.0f) {
      controls.gripRestoreTimer = 0.0f;
      // Bit i of the mask selects wheel i. Clearing the mask and the timer afterwards makes the
      // restore happen once.
      for (int32_t i = 0; i < 4; ++i)
        if (controls.gripRestoreMask & (1 << i)) car.SetWheelGrip(controls.gripRestoreValue, i);
      controls.gripRestoreMask = 0;
      controls.slipCounter = 0;
    }
  }

  // The cap is raised for this step only: the state's own cap stays as it set it.
  float c = states.speedCap;
  if (states.aiState == 18) {
    // Target and cap rise together, since raising only the target would leave the cap below
    // holding the car back. At a pace of 40 both become at least 34.
    speedWalk.speedTarget = std::max(speedWalk.speedTarget, 0.85f * pace);
    c = std::max(c, 0.85f * pace);
  }
  if (controls.stuckCounter == 20 && v < 10.0f) controls.brake = k;
  if (states.aiState == 19 && gSteward.lineUp.IsOutside(slotIndex))
    speedWalk.speedTarget = std::max(speedWalk.speedTarget, pace);
  LimitSpeed(states.speedLimit);

  // Read after the raises above, so that the bands below work against the raised target.
  const float t = speedWalk.speedTarget;
  if (std::fabs(v - c) < 5.0f && controls.throttle >= cruise) {
    // Blends from full throttle 5 m/s under the cap, through cruise at the cap, to none 5 m/s over
    // it. With cruise 0.4, 2 m/s under gives 0.4 + 0.4 * 0.6 = 0.64 and 2 m/s over gives 0.24.
    const float e = (c - v) * 0.2f;
    controls.throttle = e > 0.0f ? e + cruise * (1.0f - e) : cruise * (1.0f + e);
  }

  bool banded = true;
  if (v > t + 10.0f) {
    controls.throttle = 0.0f;
    controls.brake = car.AIBrakeLimit() * k;
  } else if (v > t + 3.0f) {
    // Braking grows with the excess: 5 m/s over the target asks for 0.325 of the scaled brake
    // limit. A stronger brake already set is kept.
    controls.brake = std::max(controls.brake, car.AIBrakeLimit() * k * (v - t) * 0.065f);
    controls.throttle = idle;
  } else if (v > t + 1.0f) {
    if (controls.brake == 0.0f) {
      // A light touch, 0.1 at 2 m/s over, and only when nothing else is braking.
      controls.brake = std::clamp((v - t) * 0.05f, 0.0f, 0.3f);
      controls.throttle = idle;
    }
  } else if (v > t) {
    if (controls.brake == 0.0f) controls.throttle = idle;
  } else if (v > t - 1.0f) {
    // Gives cruise exactly at the target and more below it: half a metre per second under gives
    // 1.5 times cruise.
    if (controls.brake == 0.0f) controls.throttle = cruise * (t - v + 1.0f);
  } else {
    banded = false;
  }
  // Renewed on each banded step, so it runs out one second after the last of them.
  if (banded) speedWalk.predictedHoldUntil = clock + 1.0f;
  // Past the cap the car lifts. Far past it (5 m/s and more, out of the easing
  // above) it lifts whatever its target too: a state's cap (the line-up speed) would
  // otherwise let go of a car that overshot it, which then drives on at racing speed.
  if (c < v && (banded || v >= c + 5.0f)) {
    controls.brake = std::max(controls.brake, 0.025f);
    controls.throttle = 0.1f;
  }

  if (car.wheels[2].gripUse >= 0.75f && car.wheels[3].gripUse >= 0.75f) {
    controls.slipCounter = 0;
  } else if (v > 10.0f || controls.stuckCounter > 0) {
    // A rear slide replaces the throttle chosen above and keeps at least a light brake. Below 10
    // m/s with no stuck count, wheelspin is left alone so that the car can pull away.
    controls.slipCounter = std::min(controls.slipCounter + 1, 5);
    tracking.pathDirty = true;
    controls.throttle = std::max(idle, 0.2f);
    controls.brake = std::max(controls.brake, 0.1f);
  }

  controls.frontSlip = false;
  if ((car.wheels[0].gripUse < 0.75f || car.wheels[1].gripUse < 0.75f) && v > 10.0f) {
    controls.throttle = std::min(controls.throttle, cruise);
    controls.frontSlip = true;
    // Runs after the rear check, so when both ends slide its minimum brake of 0.1 becomes 0.08.
    controls.brake *= 0.8f;
  }

  if (states.aiState == 18)
    controls.throttle = std::clamp(controls.throttle, controls.throttleMemory - 0.2f, controls.throttleMemory + 0.1f);
  // These limits follow the state's rate limit, so neither the 0 to 1 range nor the driver's own
  // cap can be exceeded by it.
  controls.throttle = std::clamp(controls.throttle, 0.0f, 1.0f);
  controls.throttle = std::min(controls.throttle, talent.throttleCap);
  controls.brake = std::clamp(controls.brake, 0.0f, 1.0f);
}

void AIDriver::UpdateSteering() {
  VehicleSlot* slot = Slot();
  Waypoint* w = tracking.lookAheadWaypoint ? tracking.lookAheadWaypoint : tracking.currentWaypoint;
  if (!slot || !w) {
    controls.steering = 0.0f;
    return;
  }
  const VehicleDynamics& car = slot->dynamics;
  float hx, hz;
  Heading(car, hx, hz);
  const float px = car.position[0], pz = car.position[2];
  float aim_x = w->linePos[0] + lines.lateralTarget * w->perp[0];
  float aim_z = w->linePos[2] + lines.lateralTarget * w->perp[2];
  float nx = 0.0f, nz = 0.0f;
  const bool has_dir = Direction(*w, nx, nz);
  // This is the cosine between the heading and the waypoint's direction. It divides below, so the
  // plane method needs it above 0.1, roughly 84 degrees; otherwise the meeting point runs off to
  // infinity or falls behind.
  const float cross = hx * nx + hz * nz;

  float out;
  if (OnRoadForSpeed() && tracking.pathId == 0 && has_dir && cross > 0.1f) {
    // Where the heading line meets the waypoint's plane.
    const float x = ((w->linePos[0] - px) * nx + (w->linePos[2] - pz) * nz) / cross;
    const float cx = px + x * hx, cz = pz + x * hz;
    const float y = lines.lateralTarget - ((cx - w->linePos[0]) * w->perp[0] + (cz - w->linePos[2]) * w->perp[2]);
    // The sideways miss y over the distance x gives the angle, scaled so that the steering lock
    // means 1. With y 2 m, x 20 m and a lock of 0.2 this is 0.0997 / 0.196, about 0.51.
    out = std::atan2(y, x) / (0.98f * controls.steerLock);
  } else {
    // At low speed the aim point moves further along the track, which keeps a nearby waypoint from
    // demanding a sharp turn.
    if (tracking.carSpeed < 15.0f && has_dir)
      aim_x += nx * tracking.rebuildDistance, aim_z += nz * tracking.rebuildDistance;
    const float dx = aim_x - px, dz = aim_z - pz;
    float angle = AngleOf(hx, hz, dx, dz);
    // Right of the heading (car axes: x left) is (hz, -hx) in (x, z).
    if (dx * hz - dz * hx < 0.0f) angle = -angle;
    out = angle / controls.steerLock;
  }
  // With a zero lock the divisions above give infinity or NaN, and this discards them.
  if (!(controls.steerLock != 0.0f)) out = 0.0f;
  if (Reversed(lines.lineWord)) out = -out;
  controls.steering = std::isnan(out) ? 0.0f : std::clamp(out, -1.0f, 1.0f);
}

void AIDriver::UpdateGear() {
  VehicleSlot* slot = Slot();
  if (!slot) return;
  VehicleDynamics& car = slot->dynamics;
  // No new gear is requested while a shift is still running.
  if (car.shiftTimer > 0.0f) return;
  if (Reversed(lines.lineWord)) {
    if (car.gear != -1) car.AIRequestGear(-1);
    return;
  }
  if (car.gear >= 1) {
    if (car.engineSpeed > car.upshiftSpeed) {
      // Spinning rear wheels can rev the engine past the upshift point without the car gaining
      // speed, so both must grip first.
      if (car.gear < car.forwardGears && BothRearAbove(car, 0.8f)) car.AIRequestGear(car.gear + 1);
    } else if (car.gear > 1 && car.gear < 8 && car.engineSpeed < car.downshiftSpeed[car.gear]) {
      car.AIRequestGear(car.gear - 1);
    }
  } else {
    // From reverse the car climbs one gear per request, -1 to 0 and then 1.
    car.AIRequestGear(car.gear + 1);
  }
}

// Detects a slide or a standstill and starts the matching recovery by setting lineWord, which
// RecoverSpin then acts on. The slide count and the position check are independent of each other.
void AIDriver::WatchStuck() {
  VehicleSlot* slot = Slot();
  if (!slot || !tracking.currentWaypoint) return;
  VehicleDynamics& car = slot->dynamics;
  float hx, hz;
  Heading(car, hx, hz);
  const float v = Speed(car);

  if (lines.lineWord == 3) {
    controls.stuckCounter = 0;
    const float to_x = tracking.currentWaypoint->linePos[0] - car.position[0];
    const float to_z = tracking.currentWaypoint->linePos[2] - car.position[2];
    if (AngleOf(hx, hz, to_x, to_z) < 0.5f || clock >= controls.positionCheckTimer) {
      // This also keeps the position check below, which may be due in this same step, from sending
      // the car straight back into reverse.
      controls.recoveryTimer = clock + 2.0f;
      lines.lineWord = 4;
    }
  } else {
    if (v > 0.5f && AngleOf(hx, hz, car.velocity[0], car.velocity[2]) > 0.5f) {
      // Travelling more than 0.5 rad off the heading adds 5 and a straight step removes 1, so
      // brief slides fade away. With a limit of 20, five sliding steps in a row start a recovery.
      controls.stuckCounter += 5;
    } else {
      controls.stuckCounter = std::max(controls.stuckCounter - 1, 0);
    }
    if (controls.stuckCounter > controls.stuckLimit) {
      controls.stuckCounter = 0;
      if (car.gear > 2) car.AIRequestGear(car.gear - 1);
      lines.lineWord = 0;
    }
  }

  if (clock >= controls.positionCheckTimer) {
    const float dx = car.position[0] - controls.positionCheckPos[0],
                dy = car.position[1] - controls.positionCheckPos[1],
                dz = car.position[2] - controls.positionCheckPos[2];
    // Less than 1 m of movement between checks means the car is stuck, unless a recent recovery
    // still grants it time.
    if (dx * dx + dy * dy + dz * dz < 1.0f && clock >= controls.recoveryTimer) lines.lineWord = 3;
    for (int i = 0; i < 3; ++i) controls.positionCheckPos[i] = car.position[i];
    controls.positionCheckTimer = clock + 4.0f;
  }

  // After a spin the car slows those behind it until it is at pace again.
  if (controls.recoveryZoneMarking) {
    if (AtPaceForZones()) {
      controls.recoveryZoneMarking = false;
    } else {
      tracking.currentWaypoint->MarkSpeedZone(&tracking.carSpeed, 0.25f, tracking.lateral - 3.0f,
                                              tracking.lateral + 3.0f);
    }
  }
}

// Steps through lineWord: 0 brakes and chooses, 1 backs round, 2 resumes, 3 reverses until
// WatchStuck ends it, and 4 brakes to a halt before resuming.
void AIDriver::RecoverSpin() {
  VehicleSlot* slot = Slot();
  if (!slot || !tracking.currentWaypoint) return;
  VehicleDynamics& car = slot->dynamics;
  float hx, hz;
  Heading(car, hx, hz);
  float wx = 0.0f, wz = 0.0f;
  Direction(*tracking.currentWaypoint, wx, wz);
  const float v = Speed(car);
  const float heading_off = AngleOf(hx, hz, wx, wz);
  const float velocity_off = AngleOf(hx, hz, car.velocity[0], car.velocity[2]);
  const bool settled = v < 4.0f || BothRearAbove(car, 0.9f);
  tracking.pathDirty = true;

  switch (lines.lineWord) {
    case 0:
      if (settled) {
        // Rolling backwards while facing the wrong way leads to backing round; rolling forwards
        // resumes. A car at rest has a velocity angle of 0 and so resumes too.
        if (velocity_off > 1.5f && heading_off > 1.5f) {
          controls.recoveryTimer = clock + 3.0f;
          lines.lineWord = 1;
        } else if (velocity_off <= 1.5f) {
          lines.lineWord = 2;
        } else {
          controls.brake = 1.0f, controls.throttle = 0.0f;
        }
      } else {
        controls.brake = 1.0f, controls.throttle = 0.0f;
      }
      break;
    case 1:
      if (heading_off < 0.5f) {
        lines.lineWord = 0;
      } else if (clock < controls.recoveryTimer && OnRoadForSpeed() &&
                 std::fabs(tracking.lateral - PathLateral(1)) > 1.5f) {
        // UpdateGear holds reverse in this step, so full throttle drives the car backwards.
        controls.brake = 0.0f, controls.throttle = 1.0f;
      } else {
        controls.brake = 1.0f, controls.throttle = 0.0f;
        if (settled) lines.lineWord = 4;
      }
      break;
    case 2:
      controls.recoveryZoneMarking = true;
      ResumeFromRecovery();
      break;
    case 3:
      if (OnRoadForSpeed()) {
        // The floor keeps a nearly stationary car from marking a zone slower than the track's
        // minimum.
        speedWalk.zoneSpeed = std::max(tracking.alongSpeed, gAIDatabase.minZoneSpeed);
        if (speedWalk.zoneSpeed < speedWalk.predictedSpeed)
          tracking.currentWaypoint->MarkSpeedZone(&speedWalk.zoneSpeed, 0.25f, tracking.lateral - 3.0f,
                                                  tracking.lateral + 3.0f);
      }
      break;
    case 4:
      controls.recoveryZoneMarking = true;
      controls.steering = 0.0f, controls.throttle = 0.0f, controls.brake = 1.0f;
      if (v < 0.2f) ResumeFromRecovery();
      break;
    default:
      break;
  }
}

void AIDriver::ResumeFromRecovery() {
  // Gives the car two seconds to pull away before WatchStuck may take its standstill for being
  // stuck.
  controls.recoveryTimer = clock + 2.0f;
  if (states.aiState == 4 || !tracking.currentWaypoint) return;
  const float l0 = tracking.currentWaypoint->LaneLateral(0), l1 = tracking.currentWaypoint->LaneLateral(1);
  // Picks the nearer of two laterals, 3.5 m above lane 1 or 3.5 m below lane 0, with a tie going
  // to mode 6. With lanes at -2 and 2 these are -5.5 and 5.5, so a car at 1 gets mode 9.
  SetMode(std::fabs(tracking.lateral - (l1 + 3.5f)) < std::fabs(tracking.lateral - (l0 - 3.5f)) ? 9 : 6);
}
