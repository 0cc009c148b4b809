// Path tracking: the driver's current waypoint, its look-ahead chain, the road
// edges over the span, the waypoint speed and the range of laterals the car can
// still reach at the look-ahead waypoint.
#include <algorithm>
#include <cmath>

#include "ai/ai_db.h"
#include "ai/ai_driver.h"
#include "ai/pitman.h"
#include "ai/race_clock.h"
#include "ai/steward.h"
#include "ai/track_info.h"
#include "common/trace.h"
#include "race/vehicle_slot.h"
#include "shell/game.h"

namespace {

constexpr float kResearchDistanceSq = 3200.0f;  // about 56.6 m
constexpr float kMaxWaypointSpeed = 70.0f;
constexpr float kRatioFloor = 0.1f;

float HorizontalDistanceSq(const float a[3], const float b[3]) {
  const float dx = a[0] - b[0], dz = a[2] - b[2];
  return dx * dx + dz * dz;
}

float Length3(const float v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// Where the horizontal ray from `from` along `dir` meets the line through the
// waypoint's line position along its perpendicular, as a lateral; 0 when parallel.
float RayLateral(const float from[3], float dx, float dz, const Waypoint& w) {
  const float px = w.perp[0], pz = w.perp[2];
  const float denom = px * dz - pz * dx;
  if (!(std::fabs(denom) > 1e-6f)) return 0.0f;
  const float rx = from[0] - w.linePos[0], rz = from[2] - w.linePos[2];
  const float t = (rx * dz - rz * dx) / denom;
  return std::isfinite(t) ? t : 0.0f;
}

// The fork link is followed when its branch is the one asked for.
Waypoint* NextOnChain(Waypoint* w, int32_t forkChoice, bool branch3) {
  if (w->link && (w->link->branchId == forkChoice || (branch3 && w->link->branchId == 3))) return w->link;
  return w->next;
}

// Forgets the current and look-ahead waypoints and the chain.
void DropChain(AIDriver::TrackingRecord& t) {
  t.currentWaypoint = t.lookAheadWaypoint = nullptr;
  for (Waypoint*& c : t.chain) c = nullptr;
}

// The car's heading, speed and speed trend this tick; false (traced once) when its
// pose or velocity is not finite.
bool ReadCarMotion(AIDriver& d, const VehicleDynamics& car) {
  AIDriver::TrackingRecord& t = d.tracking;
  const float yaw = car.angles[1];
  t.heading[0] = -std::sin(yaw);
  t.heading[1] = 0.0f;
  t.heading[2] = -std::cos(yaw);
  t.carSpeed = Length3(car.velocity);
  float va[3];
  for (int i = 0; i < 3; ++i) va[i] = car.velocity[i] + car.accelWorld[i];
  t.carSpeedTrend = (Length3(va) - t.carSpeed) * 0.2f;
  if (!std::isfinite(t.carSpeed) || !std::isfinite(t.heading[0]) || !std::isfinite(t.heading[2])) {
    if (t.badPoseTraces++ == 0) SW_TRACE(1, "AIDriver %d: the car's pose or velocity is not finite", d.slotIndex);
    return false;
  }
  return true;
}

// The current waypoint kept (`rebuild` once the car passed it) or found again; false
// when none lies near the car.
bool HoldCurrentWaypoint(AIDriver::TrackingRecord& t, const float p[3], bool& rebuild) {
  if (t.currentWaypoint && HorizontalDistanceSq(p, t.currentWaypoint->pos) > kResearchDistanceSq) {
    // Moved far (a teleport, a remote car's jump): the old chain says nothing of where it is.
    DropChain(t);
  } else if (t.currentWaypoint) {
    float ahead = 0.0f;
    for (int i = 0; i < 3; ++i) ahead += (t.currentWaypoint->pos[i] - p[i]) * t.currentWaypoint->lineDir[i];
    if (ahead < 0.0f) rebuild = true;
  }
  if (t.currentWaypoint) return true;
  // Nothing of the path id near (a car on the grid while its path id names the pit
  // lane): the main path's. A pose far off the track (a remote car's, say) names none.
  auto near = [&](Waypoint* w) { return w && HorizontalDistanceSq(p, w->pos) <= kResearchDistanceSq; };
  Waypoint* w = gAIDatabase.NearestWaypointOnPath(p, t.pathId);
  if (!near(w) && t.pathId != 0) w = gAIDatabase.NearestWaypointOnPath(p, 0);
  if (!near(w)) {
    DropChain(t);
    return false;
  }
  t.currentWaypoint = w;
  rebuild = true;
  return true;
}

// The speed along the current waypoint's direction; returns the heading's angle to it.
float ReadAlongSpeed(AIDriver::TrackingRecord& t, const VehicleDynamics& car) {
  const float* dir = t.currentWaypoint->lineDir;
  t.alongSpeed = car.velocity[0] * dir[0] + car.velocity[1] * dir[1] + car.velocity[2] * dir[2];
  const float cosHeading = std::clamp(t.heading[0] * dir[0] + t.heading[2] * dir[2], -1.0f, 1.0f);
  return std::acos(cosHeading);
}

// On the road, slower along the path than predicted, and not just past a crossing at
// pace unless badly off the path's heading: the place deserves a speed zone.
bool SlowerThanPredicted(const AIDriver& d, float headingError) {
  return d.tracking.onRoad && (d.clock - d.states.crossingTime > 1.0f || headingError > 0.7f) &&
         d.tracking.alongSpeed < d.speedWalk.predictedSpeed;
}

void MarkSlowZone(AIDriver& d, Waypoint& w) {
  w.MarkSpeedZone(&d.tracking.alongSpeed, 0.3f, d.tracking.lateral - 3.0f, d.tracking.lateral + 3.0f);
}

// The local player's car follows the waypoint nearest it onto another branch, and
// marks its slow places on the main path.
void FollowPlayersWaypoint(AIDriver& d, VehicleDynamics& car, float headingError, bool& rebuild) {
  Waypoint* n = car.NearestWaypoint();
  if (n && n->branchId != d.tracking.currentWaypoint->branchId) {
    d.tracking.currentWaypoint = n;
    rebuild = true;
  }
  if (n && n->branchId == 0 && SlowerThanPredicted(d, headingError)) MarkSlowZone(d, *n);
}

// Lap distance: a pit-lane waypoint counts where its link meets the main path.
void NoteLapDistance(AIDriver& d, const Waypoint& cw) {
  float& lap = d.tracking.lapDistance;
  lap = cw.lapDistance;
  if (cw.branchId != 0 && cw.link && cw.link->branchId == 0) lap = cw.link->lapDistance;
  if (!d.IsExtraCar()) gTrackOrderRing.SetDistance(d.slotIndex, lap);
}

// The look-ahead index by the car's speed, shortened by the chain's end (a dead-end
// branch), and the road's edges: the narrowest over the span on the look-ahead
// waypoint's branch.
void ChooseLookAhead(AIDriver::TrackingRecord& t, Waypoint* cw) {
  if (t.carSpeed < 10.0f)
    t.lookAheadIndex = 0;
  else if (t.carSpeed < 35.0f)
    t.lookAheadIndex = 1;
  else if (t.carSpeed < 45.0f)
    t.lookAheadIndex = 2;
  else if (t.carSpeed < 60.0f)
    t.lookAheadIndex = 3;
  else if (t.carSpeed < 70.0f)
    t.lookAheadIndex = 4;
  else
    t.lookAheadIndex = 5;
  while (t.lookAheadIndex > 0 && !t.chain[t.lookAheadIndex - 1]) --t.lookAheadIndex;
  t.lookAheadWaypoint = t.lookAheadIndex == 0 ? cw : t.chain[t.lookAheadIndex - 1];

  Waypoint* la = t.lookAheadWaypoint;
  t.roadEdge[0] = -la->leftRoom;
  t.roadEdge[1] = la->rightRoom;
  t.outerEdge[0] = -la->outerLeftRoom;
  t.outerEdge[1] = la->outerRightRoom;
  for (int32_t i = 0; i < t.lookAheadIndex; ++i) {
    const Waypoint* w = i == 0 ? cw : t.chain[i - 1];
    if (w->branchId != la->branchId) continue;
    t.roadEdge[0] = std::max(t.roadEdge[0], -w->leftRoom);
    t.roadEdge[1] = std::min(t.roadEdge[1], w->rightRoom);
    t.outerEdge[0] = std::max(t.outerEdge[0], -w->outerLeftRoom);
    t.outerEdge[1] = std::min(t.outerEdge[1], w->outerRightRoom);
  }
}

// The path id follows the current waypoint's branch; entering the pit lane from the
// main path is event 14, and the pit control hears of the car entering or leaving.
void FollowBranch(AIDriver& d, VehicleSlot& slot, const Waypoint& cw) {
  AIDriver::TrackingRecord& t = d.tracking;
  const int32_t branch = cw.branchId;
  if (branch != t.pathId) {
    if (t.pathId == 0 && branch == 1) {
      d.SetState(14);
      gPitMan.SetPitLaneCar(&slot, true);
    } else if (t.pathId == 1 && branch == 0) {
      gPitMan.SetPitLaneCar(&slot, false);
    }
  }
  t.previousPathId = t.pathId;
  t.pathId = branch;
}

// The waypoint speed (the pit limit in the own pit lane, the formation speed before
// the start, never above the braking speed for the player's car) and the car's speed
// and pace ratios to it.
void RateWaypointSpeed(AIDriver& d, VehicleSlot& slot, const Waypoint& cw, bool player) {
  AIDriver::TrackingRecord& t = d.tracking;
  float ws = cw.speedFactor > 0.0f ? cw.speedFactor * (d.talent.skillSurplus + d.talent.paceSkill)
                                   : slot.dynamics.AICornerSpeed(cw.lineRadius, 1.0f) * d.talent.paceSkill;
  if (!(ws < kMaxWaypointSpeed)) ws = std::isnan(ws) ? 0.0f : kMaxWaypointSpeed;
  t.speedRatio = t.carSpeed / std::max(ws, kRatioFloor);
  if (t.pathId == d.stallPitLane) {
    ws = 0.9f * gSteward.pitSpeedLimit;
  } else if (slot.scoring.raceStatus == 10 || gGame.racePhase == 3) {
    ws = 0.9f * gSteward.formationSpeed;
  }
  if (player) ws = std::min(ws, std::max(d.speedWalk.brakingSpeed, 1.0f));
  t.waypointSpeed = ws;
  t.paceRatio = t.carSpeed / std::max(ws, kRatioFloor);
  d.talent.paceFraction = std::min(t.paceRatio, 1.0f);
  if (t.paceRatio > 0.8f) d.states.crossingTime = d.clock;
}

// The chain rebuilt from the current waypoint (moved on along the old chain when the
// car passed it), with everything read off it.
void RebuildChain(AIDriver& d, VehicleSlot& slot, bool player) {
  AIDriver::TrackingRecord& t = d.tracking;
  const float* p = slot.dynamics.position;
  t.pathDirty = false;
  t.chainRebuild = true;
  Waypoint* cw = t.currentWaypoint;
  NoteLapDistance(d, *cw);
  if (t.chain[0]) {
    Waypoint* w = gAIDatabase.FindWaypointOnPath(p, t.chain[0], t.chain[0]->branchId, true, nullptr);
    if (w) t.currentWaypoint = cw = w;
  }
  d.LookAheadChain();
  ChooseLookAhead(t, cw);
  FollowBranch(d, slot, *cw);

  float here = 0.0f;
  for (int i = 0; i < 3; ++i) here += (p[i] - cw->linePos[i]) * cw->perp[i];
  t.onRoad = here >= -(cw->leftRoom + 2.5f) && here <= cw->rightRoom + 2.5f;

  RateWaypointSpeed(d, slot, *cw, player);
  d.SwitchPitLaneLines(&slot);
  t.waypointDistance = std::sqrt(d.DistanceSqTo(cw->pos));
  for (int i = 0; i < 3; ++i) t.rebuildPosition[i] = p[i];
}

// On the pit lane beyond both its drivable width and its room: the car left the pit
// road sideways and takes the main path's nearest waypoint (true: track once more).
// Off the pit road the stall approach is over: kept, it would stop the car abreast of
// its stall on the track.
bool LeavePitRoadSideways(AIDriver& d, VehicleSlot& slot, const Waypoint& la) {
  AIDriver::TrackingRecord& t = d.tracking;
  const float high = la.drivableWidth[1] - la.lineLateral;
  const float low = -(la.drivableWidth[0] + la.lineLateral);
  const bool beyondDrivable = t.lateral > high + 1.0f || t.lateral < low - 1.0f;
  const bool beyondRoom = t.lateral > la.rightRoom + 1.0f || t.lateral < -la.leftRoom - 1.0f;
  if (!beyondDrivable || !beyondRoom) return false;
  Waypoint* w = gAIDatabase.NearestWaypointOnPath(slot.dynamics.position, 0);
  if (!w) return false;
  t.currentWaypoint = w;
  t.lookAheadWaypoint = nullptr;
  for (Waypoint*& c : t.chain) c = nullptr;
  t.previousPathId = t.pathId;
  t.pathId = 0;
  gPitMan.SetPitLaneCar(&slot, false);
  d.pitPlan.onPitBranch = false;
  d.speedWalk.stopDistance = 0.0f;
  d.lines.forcedLateral = 0.0f;
  d.SetMode(6);
  t.pathDirty = true;
  return true;
}

}  // namespace

bool AIDriver::TrackPath() {
  // Leaving the pit road sideways asks for one more pass, run here rather than by recursion.
  bool again = false;
  if (!TrackPathOnce(again)) return false;
  if (!again) return true;
  bool ignored = false;
  return TrackPathOnce(ignored);
}

void AIDriver::DropWaypoints() {
  tracking.currentWaypoint = tracking.lookAheadWaypoint = nullptr;
  for (Waypoint*& c : tracking.chain) c = nullptr;
  speedWalk.zoneWaypoint = speedWalk.brakingWaypoint = stallWaypoint = nullptr;
  for (Neighbour& n : following.neighbours) n.waypoint = nullptr;
  gAIPathCache.DropWaypoints();
}

float AIDriver::TurnFactor() const {
  if (!tracking.currentWaypoint) return Waypoint::kLookAheadFloor;
  const int32_t entry = std::clamp(tracking.lookAheadIndex, 1, 5);
  return tracking.currentWaypoint->lookAhead[entry - 1];
}

void AIDriver::ProjectLateral(Waypoint* w) {
  VehicleSlot* slot = Slot();
  if (!slot || !w) return;
  float d = 0.0f;
  for (int i = 0; i < 3; ++i) d += (slot->dynamics.position[i] - w->linePos[i]) * w->perp[i];
  tracking.lateral = std::isfinite(d) ? d : 0.0f;
}

void AIDriver::LookAheadChain() {
  VehicleSlot* slot = Slot();
  const bool branch3 = slot && slot->IsLocalPlayer() && gTrackInfo.trackType == TrackInfo::kShortTrack &&
                       gAIDatabase.pitLanes > 1 && gGame.racePhase != 8;
  Waypoint* w = tracking.currentWaypoint;
  for (int32_t i = 0; i < kChain; ++i) {
    w = w ? NextOnChain(w, pitPlan.forkChoice, branch3) : nullptr;
    tracking.chain[i] = w;
  }
}

void AIDriver::ComputeReach() {
  VehicleSlot* slot = Slot();
  Waypoint* la = tracking.lookAheadWaypoint;
  if (!slot || !la) return;
  const float* p = slot->dynamics.position;
  const float f = std::min(TurnFactor() / std::max(tracking.speedRatio, kRatioFloor), 1.3f);
  const float a = 1.2f * f;
  const float hx = tracking.heading[0], hz = tracking.heading[2];
  const float c = std::cos(a), s = std::sin(a);
  const float r1 = RayLateral(p, hx * c + hz * s, -hx * s + hz * c, *la);
  const float r2 = RayLateral(p, hx * c - hz * s, hx * s + hz * c, *la);
  tracking.reach[0] = std::min(r1, r2);
  tracking.reach[1] = std::max(r1, r2);
  tracking.projectedLateral = RayLateral(p, hx, hz, *la);
  if (tracking.projectedLateral > tracking.reach[1]) tracking.reach[1] = tracking.projectedLateral + 2.0f;
  if (tracking.projectedLateral < tracking.reach[0]) tracking.reach[0] = tracking.projectedLateral - 2.0f;
}

bool AIDriver::TrackPathOnce(bool& again) {
  again = false;
  VehicleSlot* slot = Slot();
  if (!slot) return false;
  VehicleDynamics& car = slot->dynamics;
  const bool extra = IsExtraCar();
  clock = RaceClock();

  if (!ReadCarMotion(*this, car)) return false;
  if (!extra && gGame.sessionType == kSessionRace && clock >= states.decisionTime) ActivateCourtesy();
  bool rebuild = false;
  if (!HoldCurrentWaypoint(tracking, car.position, rebuild)) return false;
  const float headingError = ReadAlongSpeed(tracking, car);
  const bool player = car.controlMode == 0 && slot->IsLocalPlayer();
  if (player) FollowPlayersWaypoint(*this, car, headingError, rebuild);
  if (rebuild || tracking.pathDirty) RebuildChain(*this, *slot, player);

  if (Waypoint* la = tracking.lookAheadWaypoint) {
    ProjectLateral(la);
    if (tracking.pathId == 1 && LeavePitRoadSideways(*this, *slot, *la)) {
      again = true;
      return true;
    }
    ComputeReach();
  }

  tracking.rebuildDistance = std::sqrt(DistanceSqTo(tracking.rebuildPosition));
  if (states.aiState == 0 || states.aiState == 3) return false;

  if (!extra && !player && tracking.pathId == 0 && SlowerThanPredicted(*this, headingError))
    MarkSlowZone(*this, *tracking.currentWaypoint);
  return true;
}

float AIDriver::DistanceSqTo(const float q[3]) const {
  const VehicleSlot* slot = Slot();
  if (!slot) return 0.0f;
  float d = 0.0f;
  for (int i = 0; i < 3; ++i) {
    const float e = slot->dynamics.position[i] - q[i];
    d += e * e;
  }
  return d;
}

void AIDriver::SwitchPitLaneLines(VehicleSlot* slot) {
  Waypoint* la = tracking.lookAheadWaypoint;
  if (!la) return;
  if ((la->marks & 0x1F) == 6 && tracking.pathId == 1) {
    if (lines.lineWord < 15 || lines.lineWord > 17) {
      const int32_t to = lines.lineWord == 8 ? 17 : lines.lineWord == 12 ? 16 : 15;
      SetTargetPath(to, kBlendRate, false);
    }
  }
  if (la->branchId == 1 && tracking.pathId == 0 && !pitPlan.pitLaneLine) {
    pitPlan.pitLaneLine = true;
    if (lines.blendFraction > 0.0f) {
      // Keep moving from where the blend stands onto the first pit-lane line.
      const float from = lines.lineLateral;
      lines.blendBaseLine = 15;
      lines.blendOffset = from - PathLateral(15, la);
      lines.previousLine = 14;
      lines.lineWord = 15;
      lines.blendFraction = 1.0f;
      lines.blendLargestOffset = 100.0f;
    } else {
      int32_t to = 15;
      if (lines.lineWord == 7)
        to = 15;
      else if (lines.lineWord == 8)
        to = 17;
      else if (IsExtraCar()) to = 16;
      SetMode(to);
    }
    if (slot->IsLocalPlayer()) slot->dynamics.ShowPrepareForManualControl();
  } else if (la->branchId == 0 && tracking.pathId == 1) {
    int32_t to = -1;
    if (lines.lineWord == 15)
      to = 7;
    else if (lines.lineWord == 17)
      to = 8;
    else if (lines.lineWord == 16)
      to = 12;
    if (to >= 0) {
      SetMode(to);
      lines.lateralTarget = PathLateral(to, la);
      lines.lineChangeHold = clock + 10.0f;
    }
  }
}
