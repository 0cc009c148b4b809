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
  const float* p = car.position;
  const bool extra = IsExtraCar();
  clock = RaceClock();

  const float yaw = car.angles[1];
  tracking.heading[0] = -std::sin(yaw);
  tracking.heading[1] = 0.0f;
  tracking.heading[2] = -std::cos(yaw);
  tracking.carSpeed = Length3(car.velocity);
  float va[3];
  for (int i = 0; i < 3; ++i) va[i] = car.velocity[i] + car.accelWorld[i];
  tracking.carSpeedTrend = (Length3(va) - tracking.carSpeed) * 0.2f;
  if (!std::isfinite(tracking.carSpeed) || !std::isfinite(tracking.heading[0]) || !std::isfinite(tracking.heading[2])) {
    if (tracking.badPoseTraces++ == 0) SW_TRACE(1, "AIDriver %d: the car's pose or velocity is not finite", slotIndex);
    return false;
  }

  bool rebuild = false;
  if (tracking.currentWaypoint && HorizontalDistanceSq(p, tracking.currentWaypoint->pos) > kResearchDistanceSq) {
    // Moved far (a teleport, a remote car's jump): the old chain says nothing of where it is.
    tracking.currentWaypoint = tracking.lookAheadWaypoint = nullptr;
    for (Waypoint*& c : tracking.chain) c = nullptr;
  } else if (tracking.currentWaypoint) {
    float ahead = 0.0f;
    for (int i = 0; i < 3; ++i)
      ahead += (tracking.currentWaypoint->pos[i] - p[i]) * tracking.currentWaypoint->lineDir[i];
    if (ahead < 0.0f) rebuild = true;
  }
  if (!tracking.currentWaypoint) {
    // Nothing of the path id near (a car on the grid while its path id names the pit
    // lane): the main path's. A pose far off the track (a remote car's, say) names none.
    auto near = [&](Waypoint* w) { return w && HorizontalDistanceSq(p, w->pos) <= kResearchDistanceSq; };
    Waypoint* w = gAIDatabase.NearestWaypointOnPath(p, tracking.pathId);
    if (!near(w) && tracking.pathId != 0) w = gAIDatabase.NearestWaypointOnPath(p, 0);
    if (!near(w)) {
      tracking.currentWaypoint = tracking.lookAheadWaypoint = nullptr;
      for (Waypoint*& c : tracking.chain) c = nullptr;
      return false;
    }
    tracking.currentWaypoint = w;
    rebuild = true;
  }

  const float* dir = tracking.currentWaypoint->lineDir;
  tracking.alongSpeed = car.velocity[0] * dir[0] + car.velocity[1] * dir[1] + car.velocity[2] * dir[2];
  const float cosHeading = std::clamp(tracking.heading[0] * dir[0] + tracking.heading[2] * dir[2], -1.0f, 1.0f);
  const float headingError = std::acos(cosHeading);

  const bool player = car.controlMode == 0 && slot->IsLocalPlayer();
  if (player) {
    Waypoint* n = car.NearestWaypoint();
    if (n && n->branchId != tracking.currentWaypoint->branchId) {
      tracking.currentWaypoint = n;
      rebuild = true;
    }
    if (n && tracking.onRoad && n->branchId == 0 && (clock - states.crossingTime > 1.0f || headingError > 0.7f) &&
        tracking.alongSpeed < speedWalk.predictedSpeed)
      n->MarkSpeedZone(&tracking.alongSpeed, 0.3f, tracking.lateral - 3.0f, tracking.lateral + 3.0f);
  }

  if (rebuild || tracking.pathDirty) {
    tracking.pathDirty = false;
    tracking.chainRebuild = true;
    // Lap distance: a pit-lane waypoint counts where its link meets the main path.
    Waypoint* cw = tracking.currentWaypoint;
    tracking.lapDistance = cw->lapDistance;
    if (cw->branchId != 0 && cw->link && cw->link->branchId == 0) tracking.lapDistance = cw->link->lapDistance;
    if (!extra) gTrackOrderRing.SetDistance(slotIndex, tracking.lapDistance);

    if (tracking.chain[0]) {
      Waypoint* w = gAIDatabase.FindWaypointOnPath(p, tracking.chain[0], tracking.chain[0]->branchId, true, nullptr);
      if (w) tracking.currentWaypoint = cw = w;
    }
    LookAheadChain();

    if (tracking.carSpeed < 10.0f)
      tracking.lookAheadIndex = 0;
    else if (tracking.carSpeed < 35.0f)
      tracking.lookAheadIndex = 1;
    else if (tracking.carSpeed < 45.0f)
      tracking.lookAheadIndex = 2;
    else if (tracking.carSpeed < 60.0f)
      tracking.lookAheadIndex = 3;
    else if (tracking.carSpeed < 70.0f)
      tracking.lookAheadIndex = 4;
    else
      tracking.lookAheadIndex = 5;
    // The chain's end (a dead-end branch) shortens the look-ahead.
    while (tracking.lookAheadIndex > 0 && !tracking.chain[tracking.lookAheadIndex - 1]) --tracking.lookAheadIndex;
    tracking.lookAheadWaypoint = tracking.lookAheadIndex == 0 ? cw : tracking.chain[tracking.lookAheadIndex - 1];

    Waypoint* la = tracking.lookAheadWaypoint;
    tracking.roadEdge[0] = -la->leftRoom;
    tracking.roadEdge[1] = la->rightRoom;
    tracking.outerEdge[0] = -la->outerLeftRoom;
    tracking.outerEdge[1] = la->outerRightRoom;
    for (int32_t i = 0; i < tracking.lookAheadIndex; ++i) {
      const Waypoint* w = i == 0 ? cw : tracking.chain[i - 1];
      if (w->branchId != la->branchId) continue;
      tracking.roadEdge[0] = std::max(tracking.roadEdge[0], -w->leftRoom);
      tracking.roadEdge[1] = std::min(tracking.roadEdge[1], w->rightRoom);
      tracking.outerEdge[0] = std::max(tracking.outerEdge[0], -w->outerLeftRoom);
      tracking.outerEdge[1] = std::min(tracking.outerEdge[1], w->outerRightRoom);
    }

    const int32_t branch = cw->branchId;
    if (branch != tracking.pathId) {
      if (tracking.pathId == 0 && branch == 1) {
        SetState(14);
        gPitMan.SetPitLaneCar(slot, true);
      } else if (tracking.pathId == 1 && branch == 0) {
        gPitMan.SetPitLaneCar(slot, false);
      }
    }
    tracking.previousPathId = tracking.pathId;
    tracking.pathId = branch;

    float here = 0.0f;
    for (int i = 0; i < 3; ++i) here += (p[i] - cw->linePos[i]) * cw->perp[i];
    tracking.onRoad = here >= -(cw->leftRoom + 2.5f) && here <= cw->rightRoom + 2.5f;

    float ws = cw->speedFactor > 0.0f ? cw->speedFactor * (talent.skillSurplus + talent.paceSkill)
                                      : car.AICornerSpeed(cw->lineRadius, 1.0f) * talent.paceSkill;
    if (!(ws < kMaxWaypointSpeed)) ws = std::isnan(ws) ? 0.0f : kMaxWaypointSpeed;
    tracking.speedRatio = tracking.carSpeed / std::max(ws, kRatioFloor);
    if (tracking.pathId == stallPitLane) {
      ws = 0.9f * gSteward.pitSpeedLimit;
    } else if (slot->scoring.raceStatus == 10 || gGame.racePhase == 3) {
      ws = 0.9f * gSteward.formationSpeed;
    }
    if (player) ws = std::min(ws, std::max(speedWalk.brakingSpeed, 1.0f));
    tracking.waypointSpeed = ws;
    tracking.paceRatio = tracking.carSpeed / std::max(ws, kRatioFloor);
    talent.paceFraction = std::min(tracking.paceRatio, 1.0f);
    if (tracking.paceRatio > 0.8f) states.crossingTime = clock;

    SwitchPitLaneLines(slot);

    tracking.waypointDistance = std::sqrt(DistanceSqTo(cw->pos));
    for (int i = 0; i < 3; ++i) tracking.rebuildPosition[i] = p[i];
  }

  Waypoint* la = tracking.lookAheadWaypoint;
  if (la) {
    ProjectLateral(la);
    if (tracking.pathId == 1) {
      const float high = la->drivableWidth[1] - la->lineLateral;
      const float low = -(la->drivableWidth[0] + la->lineLateral);
      const bool beyondDrivable = tracking.lateral > high + 1.0f || tracking.lateral < low - 1.0f;
      const bool beyondRoom = tracking.lateral > la->rightRoom + 1.0f || tracking.lateral < -la->leftRoom - 1.0f;
      if (beyondDrivable && beyondRoom) {
        Waypoint* w = gAIDatabase.NearestWaypointOnPath(p, 0);
        if (w) {
          tracking.currentWaypoint = w;
          tracking.lookAheadWaypoint = nullptr;
          for (Waypoint*& c : tracking.chain) c = nullptr;
          tracking.previousPathId = tracking.pathId;
          tracking.pathId = 0;
          gPitMan.SetPitLaneCar(slot, false);
          // Off the pit road, the stall approach is over: kept, it would stop the car
          // abreast of its stall on the track.
          pitPlan.onPitBranch = false;
          speedWalk.stopDistance = 0.0f;
          lines.forcedLateral = 0.0f;
          SetMode(6);
          tracking.pathDirty = true;
          again = true;
          return true;
        }
      }
    }
    ComputeReach();
  }

  tracking.rebuildDistance = std::sqrt(DistanceSqTo(tracking.rebuildPosition));
  if (states.aiState == 0 || states.aiState == 3) return false;

  if (!extra && !player && tracking.onRoad && tracking.pathId == 0 &&
      (clock - states.crossingTime > 1.0f || headingError > 0.7f) && tracking.alongSpeed < speedWalk.predictedSpeed)
    tracking.currentWaypoint->MarkSpeedZone(&tracking.alongSpeed, 0.3f, tracking.lateral - 3.0f,
                                            tracking.lateral + 3.0f);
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
