// The driver's speed step: how fast it may take the waypoint it looks at, the walk
// ahead for the first place where it must brake, and the pedal presets from it.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "ai/ai_db.h"
#include "ai/ai_driver.h"
#include "ai/steward.h"
#include "race/step_probe.h"
#include "race/vehicle_slot.h"
#include "shell/game.h"

namespace {

// Line 6 drives a circle 3.5 m inside lane 0. A radius shrunk to nothing would give
// an infinite curvature (and a flipped one below), so a positive radius keeps 0.1 m.
float ShrunkCircle(float c) {
  if (!(c != 0.0f) || !std::isfinite(c)) return c;
  float r = 1.0f / c - 3.5f;
  if (c > 0.0f) r = std::max(r, 0.1f);
  return 1.0f / r;
}

// A speed zone in force on w: not expired and with a source to read.
bool ZoneInForce(const Waypoint& w, float clock) { return w.zoneSource && w.zoneExpiry > clock; }

// The next waypoint of the driver's chain: the fork link when the fork choice names
// its branch, else the next one.
Waypoint* NextOnChain(const Waypoint& w, int32_t fork_choice, bool* by_fork) {
  if (by_fork) *by_fork = false;
  if (fork_choice > 0 && w.link && w.link->branchId == fork_choice) {
    if (by_fork) *by_fork = true;
    return w.link;
  }
  return w.next;
}

}  // namespace

float AIDriver::SpeedCurvature(const Waypoint& w, int32_t line, bool walk) {
  switch (line) {
    case 6:
      return ShrunkCircle(w.lane0Curvature);
    case 7:
      return w.lane0Curvature;
    case 8:
    case 9:
      return w.lane1Curvature;
    case 11:
      return w.lineCurvature;
    default:
      return walk ? w.lane0Curvature : w.lineCurvature;
  }
}

float AIDriver::StallPathDistance(Waypoint* stall) const {
  const VehicleSlot* slot = Slot();
  if (!slot || !stall) return 0.0f;
  if (!tracking.currentWaypoint) return 0.0f;
  // Pit roads may cross the line: the path distance is the short way round the lap.
  float d = stall->lapDistance - tracking.currentWaypoint->lapDistance;
  const float lap = gAIDatabase.lapLength;
  if (lap > 0.0f && std::isfinite(d)) {
    if (d > lap / 2.0f) d -= lap;
    else if (d < -lap / 2.0f) d += lap;
  }
  if (d >= -10.0f && d <= 50.0f && stall->link) {
    const float* p = slot->dynamics.position;
    const float dx = p[0] - stall->link->pos[0], dz = p[2] - stall->link->pos[2];
    d = std::min(d, std::sqrt(dx * dx + dz * dz));
  }
  return d;
}

float AIDriver::StallBandLateral(float distance, float reach, float last_band, bool& inner) const {
  const float l = stallWaypoint->dryLateral;
  const float toward_centre = l > 0.0f ? -1.0f : 1.0f;
  inner = false;
  if (distance <= reach / 2.0f) {
    inner = true;
    return l;
  }
  if (distance <= reach) {
    inner = true;
    return l + 3.0f * toward_centre;
  }
  if (distance <= last_band) return l + 5.0f * toward_centre;
  return lines.forcedLateral;
}

bool AIDriver::StallApproachSpeed(Waypoint*) {
  VehicleSlot* slot = Slot();
  Waypoint* stall = stallWaypoint;
  if (!slot || !stall) return false;
  VehicleDynamics& car = slot->dynamics;
  const float v = tracking.carSpeed;
  // The car and its waypoint stay where they are through this step.
  const float d = StallPathDistance(stall);

  if (pitPlan.onPitBranch) {
    if (car.AISpeedAfterDistance(v, d, 0.4f) > 0.0f) {
      pitPlan.onPitBranch = false;
      speedWalk.stopDistance = d;
    }
    if (lines.forcedLateral == 0.0f && stall->link) {
      const float l = std::fabs(stall->dryLateral);
      const float reach = std::min(l + 19.0f, 28.0f);
      bool inner = false;
      lines.forcedLateral = StallBandLateral(d, reach, 2.0f * reach, inner);
      if (inner) {
        pitPlan.onPitBranch = false;
        speedWalk.stopDistance = d;
      }
    }
  }
  if (speedWalk.stopDistance == 0.0f) return false;

  if (stall->link) {
    const float l = std::fabs(stall->dryLateral);
    const float reach = std::min(1.2f * l + 17.0f, 28.0f);
    bool inner = false;
    lines.forcedLateral = StallBandLateral(d, reach, 1.34f * reach, inner);
    if (d <= reach / 2.0f) {
      tracking.lookAheadIndex = 0;
      tracking.lookAheadWaypoint = tracking.currentWaypoint;
    }
  }
  // What is left to the stall: straight, or along the lane where the stall joins it.
  const float* p = car.position;
  float to[3] = {stall->pos[0] - p[0], 0.0f, stall->pos[2] - p[2]};
  float s = std::sqrt(to[0] * to[0] + to[2] * to[2]);
  bool passed = false;
  if (stall->link) {
    const float* dir = stall->link->pathVector;
    const float len = std::sqrt(dir[0] * dir[0] + dir[2] * dir[2]);
    if (len > 0.1f) {
      s = (to[0] * dir[0] + to[2] * dir[2]) / len;
      passed = s < 0.0f;
    }
  }
  if (!passed && s > 0.5f) {
    speedWalk.stopDistance = s;
    if (car.AISpeedAfterDistance(v, 0.3f * s, 0.7f) > 0.0f) {
      controls.throttle = 0.0f;
      controls.brake = 1.0f;
    } else {
      controls.brake = 0.0f;
      controls.throttle = std::max(car.AICruiseThrottle(), 0.4f);
    }
    return true;
  }
  ArriveAtStall(*slot);
  return true;
}

void AIDriver::ArriveAtStall(VehicleSlot& slot) {
  VehicleDynamics& car = slot.dynamics;
  speedWalk.stopDistance = 0.0f;
  pitPlan.onPitBranch = false;
  lines.forcedLateral = 0.0f;
  if (slot.IsLocalPlayer() && tracking.carSpeed > 6.0f) return;
  pitPlan.pitArmed = false;
  car.Stop();
  const int32_t session = gGame.sessionType;
  states.aiState = session == kSessionRace ? 1 : session == kSessionQualify ? 3 : 0;
  tracking.pathId = stallPitLane;
  controls.brake = 1.0f;
  controls.throttle = 0.0f;
  pitPlan.forkChoice = 0;
  float pos[3], ori[3];
  if (gSteward.PitStallSpot(slotIndex, pos, ori)) car.SetPose(pos, ori);
  slot.SetActive(false);
  tracking.pathDirty = true;
  speedWalk.stoppedInStall = true;
  if (slot.IsLocalPlayer()) car.SetAutoDriveReason(false, 2);
}

void AIDriver::LimitSpeed(float value) {
  if (!(value < speedWalk.speedTarget)) return;
  speedWalk.speedTarget = std::min(speedWalk.speedTarget, std::max(value, 5.0f));
}

void AIDriver::ComputeSpeedTarget() {
  race::NoteStep("AIDriver::ComputeSpeedTarget", slotIndex);
  UpdateSpeedTarget();
}

void AIDriver::UpdateSpeedTarget() {
  VehicleSlot* slot = Slot();
  if (!slot || !tracking.currentWaypoint) return;
  VehicleDynamics& car = slot->dynamics;
  speedWalk.brakingSpeed = kNoBraking;
  speedWalk.brakingWaypoint = nullptr;

  const int32_t line = SpeedLine();
  Waypoint* at =
      gAIDatabase.FindWaypointOnPath(car.position, tracking.currentWaypoint, tracking.pathId, false, nullptr);
  if (!at) at = tracking.currentWaypoint;
  if (StallApproachSpeed(at)) return;
  Waypoint* first = NextOnChain(*at, pitPlan.forkChoice, nullptr);
  Waypoint* e = first ? NextOnChain(*first, pitPlan.forkChoice, nullptr) : nullptr;
  if (!e) e = first ? first : at;

  const float v = tracking.carSpeed;
  const float bonus = following.draftBonus;
  const float cheat = e->speedFactor;
  const float maxCorner =
      car.AIMaxCornerSpeed(e->verticalCurvature, e->roadGravity, SpeedCurvature(*e, line, false), 16.0f);
  const float h = (cheat > 0.0f ? cheat * (talent.skillSurplus + talent.raceSkill) : maxCorner) + bonus;
  speedWalk.predictedSpeed = std::min({h, e->profileSpeed, 80.0f});
  if (v >= 0.98f * h && v <= 1.02f * h) states.speedCap = std::min(states.speedCap, h);

  float limit =
      (cheat > 0.0f ? cheat * (talent.skillSurplus + talent.raceSkill) : maxCorner * talent.paceSkill) + bonus;
  Waypoint* limiting = nullptr;
  float band[2] = {1.0f, -1.0f};
  if (ZoneInForce(*e, clock)) {
    const float z = e->SpeedZoneLimit(lines.lineLateral, &band[0], &band[1]) + 1.0f;
    if (z < limit) limit = z, limiting = e;
  }

  // The braking walk ends after a bounded distance (each step counting at least a
  // floor), so neither a loop whose grip never slows the car (none, or a negative
  // one) nor a run of coincident waypoints makes it long.
  float o = v;
  bool braking = false;
  speedWalk.walkSteps = 0;
  speedWalk.speedProfileCount = 0;
  if (o > 10.0f) {
    float walked = 0.0f;
    const float a = following.brakingAggressiveness;
    const bool extra = IsExtraCar();
    Waypoint* cur = e;
    float decel = 0.0f;
    for (;;) {
      if (o >= limit) {
        braking = true;
        if (limiting) {
          speedWalk.zoneWaypoint = limiting;
          speedWalk.blockedBand[0] = band[0];
          speedWalk.blockedBand[1] = band[1];
          speedWalk.zoneTime = clock + 2.0f;
        } else {
          speedWalk.brakingSpeed = limit;
          if (speedWalk.zoneTime < clock) speedWalk.predictedHoldUntil = clock + 1.0f;
        }
        speedWalk.brakingWaypoint = cur;
        break;
      }
      if (!(walked < AIDatabase::kBrakingWalk_m)) break;
      bool by_fork = false;
      Waypoint* r = NextOnChain(*cur, pitPlan.forkChoice, &by_fork);
      if (!r) break;
      ++speedWalk.walkSteps;
      walked += std::max(r->segmentLength, AIDatabase::kWalkStepFloor_m);
      float curvature;
      if (by_fork) {
        curvature = cur->linkRadius == 0.0f ? FLT_MAX : r->lane0Curvature;
      } else {
        curvature = SpeedCurvature(*r, line, true);
      }

      if (r->speedFactor > 0.0f) {
        limit = r->speedFactor * (talent.skillSurplus + talent.raceSkill) + bonus;
        if (line == 8) {
          limit += gAIDatabase.outsideAdjustment;
        } else if (line == 6) {
          limit += gAIDatabase.insideAdjustment - 1.0f;
        } else if (line != 11) {
          limit += gAIDatabase.insideAdjustment;
        }
      } else {
        limit = car.AIMaxCornerSpeed(r->verticalCurvature, r->roadGravity, curvature, 16.0f) * talent.paceSkill + bonus;
      }
      limiting = nullptr;
      if (!extra && ZoneInForce(*r, clock)) {
        if (r->zoneSource == &gSteward.pitSpeedLimit) {
          limit = *r->zoneSource;
        } else {
          const float z = r->SpeedZoneLimit(ZoneLateralAt(*r), &band[0], &band[1]) + 1.0f;
          limiting = r;
          if (r == speedWalk.zoneWaypoint) {
            speedWalk.blockedBand[0] = band[0];
            speedWalk.blockedBand[1] = band[1];
            speedWalk.zoneTime = clock + 2.0f;
          }
          if (z < v - 0.1f) {
            const float s = std::max(v - (v - z) * (v - z) / v, gAIDatabase.minZoneSpeed);
            limit = std::min(limit, s);
          }
        }
      }

      // The grip is asked on steps 1, 3, 5 ... only; the steps between reuse it.
      if (speedWalk.walkSteps % 2 == 1) decel = car.AIGripAlongPath(o, r->verticalCurvature, r->roadGravity, curvature);
      o -= a * decel * (r->segmentLength / o) * std::min(limit / 70.0f, 1.0f);
      if (!(o >= 0.5f)) o = 0.0f;
      if (speedWalk.speedProfileCount < kSpeedProfileEntries) speedWalk.speedProfile[speedWalk.speedProfileCount++] = o;
      cur = r;
      if (!(o > 10.0f)) break;
    }
  }
  ++speedWalk.walkCalls;
  speedWalk.walkStepsTotal += speedWalk.walkSteps;
  speedWalk.walkStepsMax = std::max(speedWalk.walkStepsMax, speedWalk.walkSteps);

  if (speedWalk.zoneTime < clock) {
    speedWalk.zoneWaypoint = nullptr;
    speedWalk.blockedBand[0] = 1.0f;
    speedWalk.blockedBand[1] = -1.0f;
  }
  if (clock < speedWalk.predictedHoldUntil) speedWalk.predictedSpeed = v;
  speedWalk.predictedSpeed *= 0.92f;

  if (braking) {
    if (o - limit < 0.5f) {
      controls.throttle = car.AIIdleThrottle();
      controls.brake = 0.0f;
    } else {
      controls.brake = std::min(car.AIBrakeLimit() * following.brakeFactor, controls.previousBrake + 0.2f);
      controls.throttle = 0.0f;
    }
  } else {
    controls.brake = 0.0f;
    if (OnRoadForSpeed()) {
      controls.throttle = controls.stuckCounter > 0 ? car.AICruiseThrottle() : 1.0f;
    } else {
      controls.throttle = v > 25.0f ? 0.9f : 0.8f;
    }
  }
}

// During a blend into the groove the previous line's values hold.
int32_t AIDriver::SpeedLine() const {
  return lines.lineWord == kLineGroove && lines.blendFraction > 0.0f ? lines.previousLine : lines.lineWord;
}
bool AIDriver::OnRoadForSpeed() const { return tracking.onRoad; }
// Zones are read at the blended line's lateral; at pace as the line choice defines it.
float AIDriver::ZoneLateralAt(Waypoint& w) { return BlendedLineLateral(&w); }
bool AIDriver::AtPaceForZones() const { return AtPace(); }
