// Recovery of cars that lie overturned, leave the ground of the track or stand
// still too long; and where a car stands against the track edges.
#include <algorithm>
#include <cmath>

#include "ai/ai_db.h"
#include "ai/steward.h"
#include "ai/waypoint.h"
#include "common/rotation.h"
#include "common/trace.h"
#include "frontend/options.h"
#include "race/collision_body.h"
#include "race/dynman.h"
#include "race/htree.h"
#include "race/step_probe.h"
#include "race/vehicle_dynamics.h"
#include "vehicle/hdvehicle.h"
#include "shell/game.h"
#include "shell/plrfile.h"

namespace {

constexpr float kCosTilt = 0.70710677f;  // up axis more than 45 degrees off vertical
constexpr float kRightingSpeed = 5.0f;   // m/s
constexpr float kMovedDistanceSq = 4.0f;  // 2 m
constexpr float kFinishedHideTime = 15.0f;

float DistanceSq(const float a[3], const float b[3]) {
  const float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  return d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
}

// Signed distance beyond the track edge at w (negative inside), and the widths of the
// car's side and of the other side.
float BeyondEdge(const Waypoint& w, const float p[3], float* own_width, float* other_width) {
  float lateral = 0.0f;
  for (int i = 0; i < 3; ++i) lateral += (p[i] - w.pos[i]) * w.perp[i];
  const bool negative = lateral < 0.0f;
  if (own_width) *own_width = w.width[negative ? 0 : 1];
  if (other_width) *other_width = w.width[negative ? 1 : 0];
  return negative ? -lateral - w.width[0] : lateral - w.width[1];
}

}  // namespace

bool VehicleDynamics::IsOffTrack() const {
  if (!nearestWaypoint) return false;
  return BeyondEdge(*nearestWaypoint, position, nullptr, nullptr) > 2.0f;
}

bool VehicleDynamics::IsAtPitStall() const {
  float spot[3], ori[3], p[3], a[3];
  if (!gSteward.PitStallSpot(slotId, spot, ori)) return false;
  GetPose(p, a);
  return DistanceSq(p, spot) < kMovedDistanceSq;
}

void VehicleDynamics::RecoverFlippedOrStuck(float dt) {
  race::NoteStep("VehicleDynamics::RecoverFlippedOrStuck", slotId);
  // Remote cars are their own machines' to recover, and the extra car (the pace car) is never.
  if (controlMode != 0 && controlMode != 1) return;
  if (slotId < 0 || slotId >= DynMan::kMaxActive) return;
  VehicleSlot& slot = gDynMan.slots[slotId];
  if (!slot.HasFlag(VehicleSlot::kLive)) return;
  if (!std::isfinite(dt) || dt < 0.0f) {
    SW_TRACE(1, "VehicleDynamics::RecoverFlippedOrStuck: step %g refused", static_cast<double>(dt));
    return;
  }

  if (gPlayerFile.crashRecovery.value == 1) {
    // Overturned: righted once it has lain so long and nearly stopped.
    if (orientation[4] < kCosTilt) {
      recoveryTimer += dt;
      const float speed =
          std::sqrt(velocity[0] * velocity[0] + velocity[1] * velocity[1] + velocity[2] * velocity[2]);
      // The player's aids come from the profile until the high-detail car imports them.
      const bool aided = controlMode == 0 && slot.IsLocalPlayer() &&
                         (gPlayerFile.invulnerability.value != 0 || gPlayerFile.spinRecovery.value != 0);
      if (speed < kRightingSpeed && recoveryTimer > (aided ? 3.0f : 5.0f)) {
        Stop();
        float p[3], a[3];
        GetPose(p, a);
        a[0] = a[2] = 0.0f;
        a[1] = std::atan2(orientation[2], orientation[8]);
        SetPose(p, a);
        recoveryTimer = 0.0f;
      }
    } else {
      recoveryTimer = 0.0f;
    }

    // Ground: the wheel's cell of its last query in the car model, none when it found no ground.
    int32_t attached = 0, without = 0;
    for (int32_t i = 0; i < 4; ++i) {
      if (!graphics.PartAttached(i)) continue;
      ++attached;
      if (!wheels[i].groundCellCache) ++without;
    }
    if (without == 0 && attached >= 3) {
      for (int i = 0; i < 3; ++i) lastGoodPosition[i] = position[i];
      hasLastGoodPosition = true;
    }
    // Nothing to return to before the car has once stood on the ground.
    bool put_back = false;
    if (hasLastGoodPosition && attached > 0 && without == attached && wasAirborne) {
      Stop();
      for (int i = 0; i < 3; ++i) position[i] = lastGoodPosition[i];
      float p[3], a[3];
      GetPose(p, a);
      SetPose(p, a);
      put_back = true;
    }
    if (hasLastGoodPosition && !put_back && without > 1 && wasAirborne) {
      FieldVec d = FieldVec::Of(lastGoodPosition) - FieldVec::Of(position);
      d[1] += 0.1f * std::sqrt(d[0] * d[0] + d[2] * d[2]);
      const float len = Length(d);
      ContactRecord c;
      c.point = FieldVec::Of(position);
      c.normal = len > 0.0f && std::isfinite(len) ? d / len : FieldVec{0.0f, 1.0f, 0.0f};
      c.impulseDir = c.normal;
      c.otherKind = 10;
      c.depth = 0.5f;
      float vn = 0.0f, k = 0.0f;
      FieldVec slip;
      ContactPointResponse(c.point, c.normal, &vn, &k, &slip);
      c.impulse = k > 0.0f && std::isfinite(k) ? -std::min(vn, 0.0f) / k : 0.0f;
      ApplyContactImpulse(c, false);
      ApplyContactPush(c);
    }
    wasAirborne = without > 1;
  }

  if (gGame.sessionType != kSessionDrivingSchool) RemoveIfStationary(dt);
}

void VehicleDynamics::RecoverFailedModel() {
  race::NoteStep("VehicleDynamics::RecoverFailedModel", slotId);
  SW_TRACE(1, "VehicleDynamics::RecoverFailedModel: car %d set down after %d failed ticks", slotId,
           gHDVehicle.failedTicksInRow);
  Stop();
  gHDVehicle.RestSuspension();
  if (hasLastGoodPosition)
    for (int i = 0; i < 3; ++i) position[i] = lastGoodPosition[i];
  float p[3], a[3];
  GetPose(p, a);
  a[0] = a[2] = 0.0f;
  a[1] = std::atan2(orientation[2], orientation[8]);
  SetPose(p, a);
  CopyFromHDVehicle();
}

void VehicleDynamics::RemoveIfStationary(float dt) {
  if (slotId < 0 || slotId >= DynMan::kMaxActive) return;
  VehicleSlot& slot = gDynMan.slots[slotId];
  // The timer grows only where a branch below says so; every other way leaves it at 0.
  const float timer = stationaryTimer;
  stationaryTimer = 0.0f;
  const bool moved = DistanceSq(position, lastStationaryPosition) > kMovedDistanceSq;
  if (moved)
    for (int i = 0; i < 3; ++i) lastStationaryPosition[i] = position[i];

  const int32_t status = slot.scoring.finishStatus;
  if (status == 2) return;
  if (status == 1 || status == 3) {
    if (moved) return;
    stationaryTimer = timer + dt;
    if (stationaryTimer > kFinishedHideTime) {
      stationaryTimer = 0.0f;
      smokeLevels[0] = smokeLevels[1] = smokeLevels[2] = 0.0f;
      if (gGame.sessionType == kSessionRace && graphics.driverShown) {
        graphics.driverShown = false;
        graphics.SetViewMode(graphics.viewMode, true);
      }
    }
    return;
  }

  if (moved) return;
  const bool player = slot.IsLocalPlayer();
  const bool all_wheels = graphics.PartAttached(0) && graphics.PartAttached(1) && graphics.PartAttached(2) &&
                          graphics.PartAttached(3);
  const bool driveable = all_wheels && std::fabs(engineSpeed) > 0.1f;
  if (player && controlMode == 0 && (gPlayerFile.noAiControl.value != 0 || driveable)) return;
  const int32_t phase = gGame.racePhase;
  if ((phase < 5 || phase > 8) && damageLevel != 2.0f) return;
  if (pitState.pitRequest == PitState::kInBox || IsAtPitStall()) return;
  stationaryTimer = timer + dt;
  if (!(stationaryTimer > gPlayerFile.vehicleRemoval.value)) return;
  stationaryTimer = 0.0f;

  if (player && controlMode == 1 && driveable) {
    // The player's own car is set back on the track, on its wider side 1 m in from the edge.
    const Waypoint* w = NearestWaypoint();
    if (!w) return;
    Stop();
    const float a = w->width[0], b = w->width[1];
    const float k = b < a ? 1.0f - a : b - 1.0f;
    float p[3];
    for (int i = 0; i < 3; ++i) p[i] = w->pos[i] + k * w->perp[i];
    HatQuery q;
    q.x = p[0], q.y = p[1], q.z = p[2], q.maxRise = 3.0, q.best = static_cast<double>(1e37f);
    p[1] = gHeightTree.QueryGroundHeight(q) ? static_cast<float>(q.height) + 0.1f : p[1] + 0.1f;
    const float angles_in[3] = {0.0f, std::atan2(-w->pathVector[0], -w->pathVector[2]), 0.0f};
    SetPose(p, angles_in);
    return;
  }

  smokeLevels[0] = smokeLevels[1] = smokeLevels[2] = 0.0f;
  nearestWaypoint = gAIDatabase.NearestWaypoint(position, nullptr);
  for (int i = 0; i < 3; ++i) nearestWaypointPos[i] = position[i];
  if (gGame.sessionType == kSessionRace) RecordRetireReason(1);
  slot.scoring.Retire(true, false);
  if (player) {
    gOptions.SelectTracksideCamera(0, -1.0f);
    return;
  }
  // A car far out beyond the edge stays where it stopped.
  if (const Waypoint* w = nearestWaypoint) {
    float own = 0.0f, other = 0.0f;
    if (!(BeyondEdge(*w, position, &own, &other) < 7.0f) && other > own) return;
  }
  float spot[3], ori[3];
  if (gSteward.PitStallSpot(slotId, spot, ori)) {
    SetPose(spot, ori);
  } else {
    SW_TRACE(1, "VehicleDynamics::RemoveIfStationary: car %d has no pit stall; taken out where it stands", slotId);
  }
  slot.SetActive(false);
  slot.SetOnTrack(false);
  slot.SetLive(false);
  slot.driver.Deactivate();
}
