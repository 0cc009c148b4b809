// Where a car is on the track's waypoints: the cached nearest waypoint, the three
// lap distances, when it crossed a timing line, and the run through the pit lane
// that puts a reset car into its stall.
#include <cmath>
#include <vector>

#include "ai/ai_db.h"
#include "ai/steward.h"
#include "common/rotation.h"
#include "common/trace.h"
#include "engine/instance.h"
#include "engine/scene.h"
#include "engine/vidman.h"
#include "race/dynman.h"
#include "race/field_vec.h"
#include "race/vehicle_dynamics.h"
#include "race/vehicle_slot.h"

namespace {

float DistanceSq(const float a[3], const float b[3]) {
  const FieldVec d = FieldVec::Of(a) - FieldVec::Of(b);
  return Dot(d, d);
}

int32_t SectionOf(const Waypoint& w) { return w.LapSection(gAIDatabase.sector1Length, gAIDatabase.sector2Length); }

// The car's offset along the track at w: on the direction from w's previous to its
// next waypoint. False when w lacks a neighbour or the two coincide.
bool AlongTrack(const Waypoint& w, const float p[3], float* offset) {
  if (!w.prev || !w.next) return false;
  const FieldVec d = FieldVec::Of(w.next->pos) - FieldVec::Of(w.prev->pos);
  const float len = Length(d);
  if (!(len > 0.0f) || !std::isfinite(len)) return false;
  *offset = Dot(FieldVec::Of(p) - FieldVec::Of(w.pos), d) / len;
  return true;
}

VehicleSlot* SlotOf(int32_t id) { return id >= 0 && id < DynMan::kSlotCount ? &gDynMan.slots[id] : nullptr; }

// How long ago the local point r (car axes) passed the plane N.x = c, by its
// velocity now; 0 when it moves along the plane.
float TimeSincePlane(const VehicleDynamics& car, const float r_local[3], const FieldVec& N, float c) {
  const FieldVec r = FieldVec::Of(r_local);
  const FieldVec q = ToWorld(car.orientation, r) + FieldVec::Of(car.position);
  const float* w = car.angularVelocity;
  const FieldVec local{car.localVelocity[0] + w[1] * r[2] - w[2] * r[1], car.localVelocity[1] + w[2] * r[0] - w[0] * r[2],
                       car.localVelocity[2] + w[0] * r[1] - w[1] * r[0]};
  const float nu = Dot(N, ToWorld(car.orientation, local));
  return nu != 0.0f ? (Dot(N, q) - c) / nu : 0.0f;
}

}  // namespace

Waypoint* VehicleDynamics::NearestWaypoint() {
  if (!nearestWaypoint || DistanceSq(position, nearestWaypointPos) > 0.0625f) {
    nearestWaypoint = gAIDatabase.NearestWaypoint(position, nearestWaypoint);
    for (int i = 0; i < 3; ++i) nearestWaypointPos[i] = position[i];
  }
  return nearestWaypoint;
}

Waypoint* VehicleDynamics::NearestPathWaypoint() {
  if (!nearestWaypoint || nearestWaypoint->branchId != 1) {
    const VehicleSlot* slot = SlotOf(slotId);
    const int32_t path = slot && slot->driver.stallPitLane > 0 ? slot->driver.stallPitLane : 1;
    nearestWaypoint = gAIDatabase.NearestWaypointOnPath(position, path);
    for (int i = 0; i < 3; ++i) nearestWaypointPos[i] = position[i];
  }
  return nearestWaypoint;
}

void VehicleDynamics::SyncGraphicsPose() {
  graphics.SetPose(position, angles, orientation);
  graphics.SetInstancePose();
}

float VehicleDynamics::LapDistance() {
  const Waypoint* w = NearestWaypoint();
  if (!w) return 0.0f;
  const float lap = gAIDatabase.lapLength;
  float d = w->lapDistance, offset = 0.0f;
  if (AlongTrack(*w, position, &offset)) d += offset;
  // One wrap, then a clamp: a car far off its waypoint stays within the lap.
  if (d < 0.0f) {
    d += lap;
    if (d < 0.0f) d = 0.0f;
  } else if (d > lap) {
    d -= lap;
    if (d > lap) d = lap;
  }
  return d;
}

float VehicleDynamics::LapDistanceUnwrapped() {
  const Waypoint* w = NearestWaypoint();
  if (!w) return 0.0f;
  float d = w->lapDistance, offset = 0.0f;
  if (AlongTrack(*w, position, &offset)) d += offset;
  const VehicleSlot* slot = SlotOf(slotId);
  if (!slot) return d;
  const int32_t side = slot->scoring.sector, section = SectionOf(*w);
  if (side == 2 && section == 0) d += gAIDatabase.lapLength;
  if (side == 0 && section == 2) d -= gAIDatabase.lapLength;
  return d;
}

float VehicleDynamics::SecondaryLapDistance() {
  const Waypoint* w = NearestWaypoint();
  if (!w) return 0.0f;
  const VehicleSlot* slot = SlotOf(slotId);
  const int32_t side = slot ? slot->scoring.sector : 1;
  const float lap2 = gAIDatabase.idealLapTime;
  auto value = [&](const Waypoint& q) {
    const int32_t section = SectionOf(q);
    if (side == 0 && section == 2) return q.lineTime - lap2;
    if (side == 2 && section == 0) return q.lineTime + lap2;
    return q.lineTime;
  };
  const float vw = value(*w);
  const Waypoint* p = w->prev;
  const Waypoint* n = w->next;
  if (!p || !n) return vw;
  const FieldVec origin = FieldVec::Of(p->pos);
  const FieldVec pn = FieldVec::Of(n->pos) - origin;
  const float h = Length(pn);
  if (!(h > 0.0f) || !std::isfinite(h)) return vw;
  const float m = Dot(FieldVec::Of(position) - origin, pn) / h, e = Dot(FieldVec::Of(w->pos) - origin, pn) / h;
  const float vp = value(*p), vn = value(*n);
  if (m <= 0.0f) return vp;
  if (m < e) return vp + (m / e) * (vw - vp);
  if (m < h) return vw + ((m - e) / (h - e)) * (vn - vw);
  return vn;
}

float VehicleDynamics::TimingLineCrossTime(const float point[3], const float normal[3], int32_t probe) const {
  constexpr float kTick = 0.025f;
  const FieldVec N = FieldVec::Of(normal);
  const float c = Dot(N, FieldVec::Of(point));
  const float t2 = TimeSincePlane(*this, bodyOffset_m, N, c);
  float t = t2;
  if (probe >= 0 && probe < 13) {
    const float t1 = TimeSincePlane(*this, probeEnds[probe], N, c);
    if (t1 > t) t = t1;
  }
  // A NaN (a plane or state that is not finite) dates the crossing at the step.
  if (!(t >= 0.0f)) return lastStepTime;
  if (t > kTick) return lastStepTime - kTick;
  return lastStepTime - t;
}

void VehicleDynamics::MoveToGarageSpot() {
  VehicleSlot* slot = SlotOf(slotId);
  if (!slot || !slot->scoring.CountsLap(1)) return;
  float stall[3], stall_ori[3], ref[3], ref_ori[3];
  if (!gSteward.PitStallSpot(slotId, stall, stall_ori)) return;
  GetPose(ref, ref_ori);
  if (DistanceSq(ref, stall) <= 0.25f) return;

  // Every walk is bounded by twice the waypoint count; the whole run is planned
  // first, so a walk that fails leaves the car where it was.
  const int64_t bound = 2 * static_cast<int64_t>(gAIDatabase.Count());
  Waypoint* w = gAIDatabase.NearestWaypoint(position, nullptr);
  nearestWaypoint = w;
  for (int i = 0; i < 3; ++i) nearestWaypointPos[i] = position[i];
  for (int64_t k = 0; w && SectionOf(*w) != slot->scoring.sector; w = w->prev)
    if (++k > bound) return;
  Waypoint* e = gAIDatabase.NearestWaypoint(stall, nullptr);
  if (!w || !e) return;
  for (int64_t k = 0;; e = e->prev) {
    if (!e || !e->next || ++k > bound) return;
    const FieldVec at = FieldVec::Of(e->pos);
    if (!(Dot(FieldVec::Of(stall) - at, FieldVec::Of(e->next->pos) - at) < 0.0f)) break;
  }
  if (pitState.inPitLane) {
    int64_t k = 0;
    for (const Waypoint* q = w;; q = q->next) {
      if (!q || q->branchId == 0 || ++k > bound) return;
      if (q == e) break;
    }
  }
  std::vector<Waypoint*> run;
  for (Waypoint* q = w; ;) {
    if (static_cast<int64_t>(run.size()) >= bound) return;
    run.push_back(q);
    if (q == e) break;
    q = q->link && q->link->branchId == 1 ? q->link : q->next;
    if (!q) return;
  }
  // Leaving e still follows the first phase's rule; after it the run ends at the
  // first waypoint of the lap's first third.
  for (Waypoint* q = e;;) {
    q = q == e && q->link && q->link->branchId == 1 ? q->link : q->next;
    if (!q || static_cast<int64_t>(run.size()) >= bound) return;
    run.push_back(q);
    if (SectionOf(*q) == 0) break;
  }

  for (int i = 0; i < 3; ++i) angles[i] = stall_ori[i];
  EulerToMatrix(angles, orientation);
  VornInstance* body = graphics.bodyInstance;
  VornScene* scene = gVidMan.trackScene;
  for (Waypoint* q : run) {
    for (int i = 0; i < 3; ++i) position[i] = q->pos[i];
    SyncGraphicsPose();
    slot->scoring.lapValidity = 1;
    SetProbes(nullptr);
    UpdateProbeCentre();
    if (!body) continue;
    body->ResetProbeHits(0x8000000);
    if (!scene) continue;
    for (const char* name : {"XFINISH", "XSECTOR1", "XSECTOR2"}) {
      VornInstance* trigger = scene->FindInstance(name, nullptr);
      if (!trigger) continue;
      trigger->SetCollTarget(true);
      body->CollideWith(trigger, 1);
      trigger->SetCollTarget(false);
    }
  }
  if (body) body->ResetProbeHits(0x8000000);
}
