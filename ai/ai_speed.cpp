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

// The waypoint the speed step looks at: two along the chain from `at`, or as far as
// the chain goes.
Waypoint& LookedAt(Waypoint& at, int32_t fork_choice) {
  Waypoint* first = NextOnChain(at, fork_choice, nullptr);
  Waypoint* e = first ? NextOnChain(*first, fork_choice, nullptr) : nullptr;
  if (!e) e = first ? first : &at;
  return *e;
}

// The braking walk: from the waypoint the speed step looks at, along the chain until
// the car's speed, slowed as the grip allows, meets a step's limit (the braking
// point), falls to 10 m/s or the chain ends. It ends after a bounded distance (each
// step counting at least a floor), so neither a loop whose grip never slows the car
// (none, or a negative one) nor a run of coincident waypoints makes it long.
class BrakingWalk {
 public:
  BrakingWalk(AIDriver& d, VehicleDynamics& car, int32_t line)
      : speed(d.tracking.carSpeed),
        d_(d),
        s_(d.speedWalk),
        car_(car),
        line_(line),
        v_(d.tracking.carSpeed),
        bonus_(d.following.draftBonus),
        aggressiveness_(d.following.brakingAggressiveness),
        extra_(d.IsExtraCar()) {}

  // The corner at e, where the walk starts: the predicted speed and the speed cap
  // from it, and the first limit (e's zone, read at the line lateral, may lower it).
  void StartAt(Waypoint& e) {
    const float cheat = e.speedFactor;
    const float maxCorner =
        car_.AIMaxCornerSpeed(e.verticalCurvature, e.roadGravity, AIDriver::SpeedCurvature(e, line_, false), 16.0f);
    const float h = (cheat > 0.0f ? cheat * (d_.talent.skillSurplus + d_.talent.raceSkill) : maxCorner) + bonus_;
    s_.predictedSpeed = std::min({h, e.profileSpeed, 80.0f});
    if (v_ >= 0.98f * h && v_ <= 1.02f * h) d_.states.speedCap = std::min(d_.states.speedCap, h);

    limit =
        (cheat > 0.0f ? cheat * (d_.talent.skillSurplus + d_.talent.raceSkill) : maxCorner * d_.talent.paceSkill) +
        bonus_;
    if (ZoneInForce(e, d_.clock)) {
      const float z = e.SpeedZoneLimit(d_.lines.lineLateral, &band_[0], &band_[1]) + 1.0f;
      if (z < limit) limit = z, limiting_ = &e;
    }
    cur_ = &e;
  }

  // Walks from the start; true when it met a braking point.
  bool Run() {
    s_.walkSteps = 0;
    s_.speedProfileCount = 0;
    if (!(speed > 10.0f)) return false;
    for (;;) {
      if (speed >= limit) {
        MarkBrakingPoint();
        return true;
      }
      if (!Step()) return false;
      if (!(speed > 10.0f)) return false;
    }
  }

  float speed;         // what the walk has slowed the car to
  float limit = 0.0f;  // the limit at the waypoint reached

 private:
  // A zone's braking point holds its blocked band for 2 s; any other sets the
  // braking speed.
  void MarkBrakingPoint() {
    const float clock = d_.clock;
    if (limiting_) {
      s_.zoneWaypoint = limiting_;
      s_.blockedBand[0] = band_[0];
      s_.blockedBand[1] = band_[1];
      s_.zoneTime = clock + 2.0f;
    } else {
      s_.brakingSpeed = limit;
      if (s_.zoneTime < clock) s_.predictedHoldUntil = clock + 1.0f;
    }
    s_.brakingWaypoint = cur_;
  }

  // One waypoint on: its limit, its zone, then the speed the grip leaves. False at
  // the walk's bound or the chain's end.
  bool Step() {
    if (!(walked_ < AIDatabase::kBrakingWalk_m)) return false;
    bool by_fork = false;
    Waypoint* r = NextOnChain(*cur_, d_.pitPlan.forkChoice, &by_fork);
    if (!r) return false;
    ++s_.walkSteps;
    walked_ += std::max(r->segmentLength, AIDatabase::kWalkStepFloor_m);
    float curvature;
    if (by_fork) {
      curvature = cur_->linkRadius == 0.0f ? FLT_MAX : r->lane0Curvature;
    } else {
      curvature = AIDriver::SpeedCurvature(*r, line_, true);
    }
    limit = StepLimit(*r, curvature);
    limiting_ = nullptr;
    if (!extra_ && ZoneInForce(*r, d_.clock)) ApplyZone(*r);
    SlowOver(*r, curvature);
    cur_ = r;
    return true;
  }

  // The limit at r: its own speed with the line's adjustment, else the car's corner
  // speed there.
  float StepLimit(const Waypoint& r, float curvature) const {
    if (r.speedFactor > 0.0f) {
      float step_limit = r.speedFactor * (d_.talent.skillSurplus + d_.talent.raceSkill) + bonus_;
      if (line_ == 8) {
        step_limit += gAIDatabase.outsideAdjustment;
      } else if (line_ == 6) {
        step_limit += gAIDatabase.insideAdjustment - 1.0f;
      } else if (line_ != 11) {
        step_limit += gAIDatabase.insideAdjustment;
      }
      return step_limit;
    }
    return car_.AIMaxCornerSpeed(r.verticalCurvature, r.roadGravity, curvature, 16.0f) * d_.talent.paceSkill + bonus_;
  }

  // A zone in force at r: the pit limit's is the limit; another, read at the blended
  // line's lateral, lowers the limit when below the car's speed, and refreshes the
  // held band when it is the held zone.
  void ApplyZone(Waypoint& r) {
    if (r.zoneSource == &gSteward.pitSpeedLimit) {
      limit = *r.zoneSource;
      return;
    }
    const float z = r.SpeedZoneLimit(d_.ZoneLateralAt(r), &band_[0], &band_[1]) + 1.0f;
    limiting_ = &r;
    if (&r == s_.zoneWaypoint) {
      s_.blockedBand[0] = band_[0];
      s_.blockedBand[1] = band_[1];
      s_.zoneTime = d_.clock + 2.0f;
    }
    if (z < v_ - 0.1f) {
      const float s = std::max(v_ - (v_ - z) * (v_ - z) / v_, gAIDatabase.minZoneSpeed);
      limit = std::min(limit, s);
    }
  }

  // The speed the grip leaves over r, kept in the speed profile. The grip is asked
  // on steps 1, 3, 5 ... only; the steps between reuse it.
  void SlowOver(const Waypoint& r, float curvature) {
    if (s_.walkSteps % 2 == 1) decel_ = car_.AIGripAlongPath(speed, r.verticalCurvature, r.roadGravity, curvature);
    speed -= aggressiveness_ * decel_ * (r.segmentLength / speed) * std::min(limit / 70.0f, 1.0f);
    if (!(speed >= 0.5f)) speed = 0.0f;
    if (s_.speedProfileCount < AIDriver::kSpeedProfileEntries) s_.speedProfile[s_.speedProfileCount++] = speed;
  }

  AIDriver& d_;
  AIDriver::SpeedWalkRecord& s_;
  VehicleDynamics& car_;
  const int32_t line_;
  const float v_;
  const float bonus_;
  const float aggressiveness_;
  const bool extra_;
  Waypoint* cur_ = nullptr;
  Waypoint* limiting_ = nullptr;
  float band_[2] = {1.0f, -1.0f};
  float walked_ = 0.0f;
  float decel_ = 0.0f;
};

// The walk's bench counters.
void CountWalk(AIDriver::SpeedWalkRecord& s) {
  ++s.walkCalls;
  s.walkStepsTotal += s.walkSteps;
  s.walkStepsMax = std::max(s.walkStepsMax, s.walkSteps);
}

// A held zone is let go when its time is up; a held prediction follows the car's
// speed v; the predicted speed then decays.
void AgeZoneAndPrediction(AIDriver& d, float v) {
  AIDriver::SpeedWalkRecord& s = d.speedWalk;
  if (s.zoneTime < d.clock) {
    s.zoneWaypoint = nullptr;
    s.blockedBand[0] = 1.0f;
    s.blockedBand[1] = -1.0f;
  }
  if (d.clock < s.predictedHoldUntil) s.predictedSpeed = v;
  s.predictedSpeed *= 0.92f;
}

// The pedal presets: at a braking point the idle throttle when the walk's speed is
// within 0.5 m/s of the limit, else the brake (rising at most 0.2 a step); without
// one full throttle on the road (the cruise throttle while stuck), a little less off it.
void PresetPedals(AIDriver& d, VehicleDynamics& car, bool braking, float walk_speed, float limit, float v) {
  AIDriver::ControlRecord& c = d.controls;
  if (braking) {
    if (walk_speed - limit < 0.5f) {
      c.throttle = car.AIIdleThrottle();
      c.brake = 0.0f;
    } else {
      c.brake = std::min(car.AIBrakeLimit() * d.following.brakeFactor, c.previousBrake + 0.2f);
      c.throttle = 0.0f;
    }
  } else {
    c.brake = 0.0f;
    if (d.OnRoadForSpeed()) {
      c.throttle = c.stuckCounter > 0 ? car.AICruiseThrottle() : 1.0f;
    } else {
      c.throttle = v > 25.0f ? 0.9f : 0.8f;
    }
  }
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

  Waypoint* at =
      gAIDatabase.FindWaypointOnPath(car.position, tracking.currentWaypoint, tracking.pathId, false, nullptr);
  if (!at) at = tracking.currentWaypoint;
  if (StallApproachSpeed(at)) return;

  const float v = tracking.carSpeed;
  BrakingWalk walk(*this, car, SpeedLine());
  walk.StartAt(LookedAt(*at, pitPlan.forkChoice));
  const bool braking = walk.Run();
  CountWalk(speedWalk);
  AgeZoneAndPrediction(*this, v);
  PresetPedals(*this, car, braking, walk.speed, walk.limit, v);
}

// During a blend into the groove the previous line's values hold.
int32_t AIDriver::SpeedLine() const {
  return lines.lineWord == kLineGroove && lines.blendFraction > 0.0f ? lines.previousLine : lines.lineWord;
}
bool AIDriver::OnRoadForSpeed() const { return tracking.onRoad; }
// Zones are read at the blended line's lateral; at pace as the line choice defines it.
float AIDriver::ZoneLateralAt(Waypoint& w) { return BlendedLineLateral(&w); }
bool AIDriver::AtPaceForZones() const { return AtPace(); }
