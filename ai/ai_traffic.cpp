// Traffic: the cars around a computer driver, found by walking the track-order
// ring, and station keeping in the caution and pace-lap line-ups.
#include <algorithm>
#include <cmath>

#include "ai/ai_db.h"
#include "ai/ai_driver.h"
#include "ai/pace_car.h"
#include "ai/steward.h"
#include "ai/track_info.h"
#include "ai/waypoint.h"
#include "net/NetComm.h"
#include "race/dynman.h"
#include "race/step_probe.h"
#include "race/vehicle_slot.h"
#include "shell/game.h"

namespace {

// Inserts the car into the list sorted by distance squared; false when the list is
// full and the car is farther than every entry.
bool InsertNeighbour(AIDriver::Neighbour (&list)[AIDriver::kNeighbours], int32_t slot, float distanceSq) {
  // Entries with a negative slot count as empty, so the first one always accepts the car. At equal
  // distance the car goes behind the entry already there. AnalyseTraffic relies on the result
  // being packed, nearest first, with the empty entries last.
  for (int32_t i = 0; i < AIDriver::kNeighbours; ++i) {
    if (list[i].slot >= 0 && list[i].distanceSq <= distanceSq) continue;
    // Shifts from the tail so no entry is overwritten before it is copied. In a full list the
    // farthest car drops off.
    for (int32_t j = AIDriver::kNeighbours - 1; j > i; --j) list[j] = list[j - 1];
    list[i].slot = slot;
    list[i].distanceSq = distanceSq;
    return true;
  }
  return false;
}

bool IsRacingSlot(int32_t slot) { return slot >= 0 && slot < DynMan::kMaxActive; }

bool OnMainPath(const Waypoint* w) { return w && w->branchId == 0; }

float Dot3(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The car's cache entry on the branch, refreshed when stale or computed for another
// branch; null when the car has no waypoint on that branch, directly or through its
// waypoint's fork link.
AIPathCache::Entry* CachedOnBranch(int32_t slot, int32_t branch) {
  AIPathCache::Entry* e = gAIPathCache.At(slot);
  if (!e) return nullptr;
  // A cached null waypoint is a remembered miss: the search is not repeated until the entry goes
  // stale or another branch is asked for. Each slot holds one branch at a time, so callers on
  // different branches replace each other's result.
  if (!e->stale && e->branch == branch) return e->waypoint ? e : nullptr;
  VehicleSlot& s = gDynMan.slots[slot];
  Waypoint* w = s.driver.tracking.currentWaypoint;
  // Only one hop through the fork link is tried.
  if (w && w->branchId != branch) w = w->link && w->link->branchId == branch ? w->link : nullptr;
  e->stale = false;
  e->branch = branch;
  e->waypoint = w;
  if (!w) return nullptr;
  const VehicleDynamics& car = s.dynamics;
  // Only alongSpeed looks ahead by this time; the stored velocity stays the current one. At 50 m/s
  // while braking at 10 m/s², alongSpeed becomes 45, or 40 in state 7.
  const float ahead_s = s.driver.states.aiState == 7 ? 1.0f : 0.5f;
  float predicted[3];
  for (int i = 0; i < 3; ++i) {
    e->position[i] = car.position[i];
    e->velocity[i] = car.velocity[i];
    predicted[i] = car.velocity[i] + ahead_s * car.accelWorld[i];
  }
  e->alongSpeed = Dot3(predicted, w->lineDir);
  return e;
}

}  // namespace

// Takes turns stepping behind and ahead from this car in the ring, with at most two cars from
// behind; the remaining places go to cars ahead. The list ends up sorted by horizontal distance,
// not by track order. AnalyseTraffic fills in the other fields of each entry.
void AIDriver::FindNeighbours() {
  race::NoteStep("AIDriver::FindNeighbours", slotIndex);
  for (Neighbour& n : following.neighbours) n = Neighbour{};
  VehicleSlot* own = Slot();
  if (!own || IsExtraCar()) return;
  const float* p = own->dynamics.position;
  int32_t found = 0, fromBehind = 0;
  int32_t lastReached[2] = {-1, -1};  // behind, ahead
  auto take = [&](int32_t car, bool behind) {
    if (car < 0 || car >= TrackOrderRing::kEntries) return;
    const float* q = gDynMan.slots[car].dynamics.position;
    const float dx = q[0] - p[0], dz = q[2] - p[2];
    InsertNeighbour(following.neighbours, car, dx * dx + dz * dz);
    ++found;
    if (behind) ++fromBehind;
  };
  // Both walks start from this car, so the cursor must be set before the first step.
  gTrackOrderRing.SetCursor(slotIndex);
  // Each walk takes at most one step per ring entry: a ring left inconsistent by a
  // slot change cannot loop.
  for (int32_t step = 0; step < TrackOrderRing::kEntries && found < kNeighbours; ++step) {
    if (fromBehind < 2) {
      const int32_t car = gTrackOrderRing.StepBehind();
      // Reaching the car the other walk took last means the walks have met round the ring. Without
      // this test a small field would be listed twice: with two cars, the same one is both behind
      // and ahead.
      if (car < 0 || car == lastReached[1]) break;
      lastReached[0] = car;
      // Landing on the car itself passes the turn to the walk ahead.
      if (car != slotIndex) take(car, true);
      if (found >= kNeighbours) break;
    }
    const int32_t car = gTrackOrderRing.StepAhead();
    if (car < 0 || car == lastReached[0]) break;
    lastReached[1] = car;
    if (car != slotIndex) take(car, false);
  }
}

// Signed distance to the other car the short way round, positive when it is ahead. On a 4000 m
// lap, with this car at 3900 and the other at 100, the difference of -3800 is below -2000 and
// becomes +200. An invalid slot, a missing lap length or a non-finite value gives 0, which a
// caller cannot tell from being level.
float AIDriver::LapGap(int32_t other) const {
  if (other < 0 || other > DynMan::kExtraSlot) return 0.0f;
  const float lap = gAIDatabase.lapLength;
  if (!(lap > 0.0f)) return 0.0f;
  float gap = std::fmod(gDynMan.slots[other].driver.tracking.lapDistance - tracking.lapDistance, lap);
  if (!std::isfinite(gap)) return 0.0f;
  // fmod keeps the sign of the difference, so both directions need folding.
  if (gap > 0.5f * lap) gap -= lap;
  if (gap < -0.5f * lap) gap += lap;
  return gap;
}

// A plain difference of lap distances, not taken the short way round (the pit
// pacing and the box check use it).
float AIDriver::WaypointGap(const Waypoint* w) const {
  // The two failures differ: -1 when this car has no waypoint, 0 when the target is null.
  if (!tracking.currentWaypoint) return -1.0f;
  if (!w) return 0.0f;
  return w->lapDistance - tracking.currentWaypoint->lapDistance;
}

// Projects the straight line to the point onto the track direction here, positive when the point
// is ahead. It ignores the curve of the track, so it suits short distances; LineGap uses lap
// distance for longer ones.
float AIDriver::AlongTo(const float q[3]) const {
  const VehicleSlot* own = Slot();
  if (!own) return 0.0f;
  const float* dir = tracking.currentWaypoint ? tracking.currentWaypoint->lineDir : tracking.heading;
  const float* p = own->dynamics.position;
  const float along = (q[0] - p[0]) * dir[0] + (q[1] - p[1]) * dir[1] + (q[2] - p[2]) * dir[2];
  return std::isfinite(along) ? along : 0.0f;
}

// From 50 m ahead on the main path the lap distance is used, because a straight projection reads
// short round a bend. Nearer, behind or on another branch the projection is used. The slot must be
// valid, as the second path indexes with it directly.
float AIDriver::LineGap(int32_t other) const {
  const float lap_gap = LapGap(other);
  if (OnMainPath(tracking.currentWaypoint) && lap_gap >= 50.0f) return lap_gap;
  return AlongTo(gDynMan.slots[other].dynamics.position);
}

float AIDriver::LineUpSpeed(int32_t ahead, int32_t second) { return LineUpSpeedOf(ahead, second, true); }

// Speed that keeps this car on station in the line-up. A gap term and a speed-match term are
// blended and scaled by the speed of whatever is ahead. The car ahead in the other line, and what
// a local player's car ahead should be doing, can then only lower it.
float AIDriver::LineUpSpeedOf(int32_t ahead, int32_t second, bool askPlayer) {
  const VehicleSlot* own = Slot();
  const float pace = gSteward.formationSpeed;
  // A database pace speed of 0 must not divide.
  const float p = std::max(pace, 0.1f);
  const float v = tracking.carSpeed;
  if (!own) return pace;
  // Folds every slot that is not a racing car into -2, which selects the pace-car rule below.
  if (!IsRacingSlot(ahead)) ahead = -2;

  // Lowest speed used for the car ahead, so the result does not collapse to zero behind a stopped
  // car. With no player the place is -1, which is below any non-negative place and gives the lower
  // floor too.
  float follow_min = 10.0f;
  if (gGame.racePhase == 3) {
    const VehicleSlot* player = gDynMan.HasPlayerVehicle() ? gDynMan.PlayerEntry() : nullptr;
    const int32_t player_place = player ? gSteward.lineUp.Place(player->slotId) : -1;
    if (player_place < gSteward.lineUp.Place(slotIndex)) follow_min = 2.0f;
  }

  float h, l, e;
  if (ahead == -2) {
    VehicleSlot* pace_car = gPaceCar.IsOnTrack() ? &gDynMan.slots[DynMan::kExtraSlot] : nullptr;
    if (pace_car) {
      const VehicleDynamics& pc = pace_car->dynamics;
      float lead[3];
      for (int i = 0; i < 3; ++i) lead[i] = pc.velocity[i] + 0.4f * pc.accelWorld[i];
      h = std::sqrt(lead[0] * lead[0] + lead[1] * lead[1] + lead[2] * lead[2]);
      if (!std::isfinite(h)) h = pace;
      l = std::max(h, 10.0f);
      const float along = AlongTo(pc.position);
      if (OnMainPath(tracking.currentWaypoint) && OnMainPath(pace_car->driver.tracking.currentWaypoint)) {
        e = LapGap(DynMan::kExtraSlot);
        // The wrapped lap gap turns negative once the pace car is more than half a lap ahead. For
        // a car with a negative lineUpValue it is then read as far ahead, so the car closes up
        // instead of dropping back.
        if (e < -10.0f && own->scoring.lineUpValue < 0) e = 500.0f;
        // Must come after the 500 m substitution: with the pace car close by, the projection wins.
        if (std::fabs(along) <= 50.0f) e = along;
      } else {
        e = along;
      }
      // Close to the pace car a hard cap applies as well: 2 m/s below its speed when level or past
      // it, 1.5 below at 5 m, and nearly 1 below just inside 10 m.
      if (e < 10.0f) LimitSpeed(h - (2.0f - 0.1f * std::max(e, 0.0f)));
    } else {
      // With no pace car to follow, an imaginary leader runs 100 m ahead at this car's own speed.
      // That gives about 1.59 times the pace speed, and less once the car is more than 5 m/s over
      // pace.
      h = v;
      l = pace;
      e = 100.0f;
    }
  } else {
    const AIDriver& car = gDynMan.slots[ahead].driver;
    // Only a falling speed trend is projected forward, so braking ahead is anticipated but
    // acceleration is not.
    h = car.tracking.carSpeed + std::min(7.0f * car.tracking.carSpeedTrend, 0.0f);
    l = std::max(follow_min, h);
    // A gap of 0 here means 6 m between the two car positions.
    e = LineGap(ahead) - 6.0f;
  }

  // The gap term is 50 on station and tops out at 125 from 75 m. Being too close counts five times
  // over, so it reaches 0 at 10 m inside the target.
  float o = std::clamp((e < 0.0f ? 5.0f * e : e) + 50.0f, 0.0f, 125.0f);
  // Equals the pace speed when both cars run at the same speed, and falls as this car gets faster
  // than the one ahead.
  const float c = std::clamp(p + (e < 0.0f ? h + 5.0f * e : h) - v, 0.0f, 2.0f * p);
  if (v > c + 5.0f) o -= v - c;
  const float mix = e < 30.0f ? 0.5f : 0.45f;
  // With pace, own speed and leader all at 30 and a gap of 0, c is 30 and o is 50, so the result
  // is 30 * (0.5 + 0.5) * 0.95 = 28.5 and the car eases back. At about 5.3 m the bracket reaches
  // 1.05 and the result matches the leader.
  float result = l * (c * (1.0f - mix) / p + o * mix * 0.02f) * 0.95f;
  // Must return here, because the code below indexes the slots with the car ahead.
  if (ahead == -2) return result;

  // The car ahead in the other line holds this one back too.
  const int32_t other_line = IsRacingSlot(second) ? gSteward.lineUp.CarAhead(second) : -2;
  if (IsRacingSlot(other_line)) {
    // The same blend with an 8 m station: at 8 m and equal speeds both halves are 0.5 and the
    // limit is exactly the other car's speed, or 10 if that is higher.
    const float q = std::clamp(LineGap(other_line) - 8.0f + 50.0f, 0.0f, 100.0f);
    const float n = gDynMan.slots[other_line].driver.tracking.carSpeed;
    const float vv = std::clamp(p + n - v, 0.0f, 2.0f * p);
    result = std::min(result, (0.5f * vv / p + 0.01f * q) * std::max(n, 10.0f));
  }
  // A local player's car ahead keeps station by its own rule, which it may not
  // follow: this car never outruns what that car should do.
  VehicleSlot& ahead_slot = gDynMan.slots[ahead];
  // The inner call passes false, so the question goes no further than one car.
  if (askPlayer && ahead_slot.IsLocalPlayer() && gNetComm.GetNetworkMode() != 2) {
    const int32_t its_ahead = gSteward.lineUp.CarAhead(ahead);
    const int32_t its_second = gSteward.lineUp.CarAlongside(ahead);
    result = std::min(result, ahead_slot.driver.LineUpSpeedOf(its_ahead, its_second, false));
  }
  return std::isfinite(result) ? result : pace;
}

// Lowers the grip of one pair of wheels for a while after a hit, judged only by the third
// component of the direction. Further contacts are ignored until the timer runs out, so the stored
// grip is never an already reduced value.
void AIDriver::ReactToContact(const float direction[3]) {
  VehicleSlot* own = Slot();
  if (!own || !direction || controls.gripRestoreTimer > 0.0f) return;
  const float longitudinal = -direction[2];
  if (!std::isfinite(longitudinal)) return;
  VehicleDynamics& car = own->dynamics;
  controls.gripRestoreTimer = 1.0f;
  // A mostly sideways hit, within 0.1 of zero, leaves the mask empty: the timer still runs but no
  // grip changes.
  controls.gripRestoreMask = 0;
  float factor = 1.0f;
  if (longitudinal > 0.1f) {
    // Hit from behind: a pusher that asked for room gets it on the high line.
    if (clock < following.moveHighUntil) SetTargetPath(8, kBlendRate, false);
    // Bits 2 and 3 select wheels 2 and 3. One value is stored for the pair, so both take wheel 2's
    // grip.
    controls.gripRestoreMask = 12;
    controls.gripRestoreValue = car.wheels[2].grip;
    factor = 0.925f;
  } else if (longitudinal < -0.1f) {
    // Each hit of this kind uses up one count; once none are left, the hit lifts the block on
    // passing.
    if (following.hitCounter > 0) {
      --following.hitCounter;
    } else {
      following.passBlockedUntil = -1.0f;
    }
    controls.gripRestoreMask = 3;
    controls.gripRestoreValue = car.wheels[0].grip;
    factor = 0.95f;
  }
  // The pedal step writes the stored grip back when the timer runs out.
  for (int32_t i = 0; i < 4; ++i)
    if (controls.gripRestoreMask & (1 << i)) car.SetWheelGrip(factor * controls.gripRestoreValue, i);
}

// Turns the list from FindNeighbours into a picture of the traffic: relative motion per car, the
// class each one falls in, free sides, drafting partner, groove mix and composure. FindNeighbours
// must have run first. The results are reset before the early return, so a car without a waypoint
// keeps no old classes.
void AIDriver::AnalyseTraffic() {
  race::NoteStep("AIDriver::AnalyseTraffic", slotIndex);
  FollowingRecord& f = following;
  f.draftBonus = 0.0f;
  f.intimidated = false;
  lines.lappedCarNear = false;
  ComputeSideClearance();
  f.clearance[0] = -20.0f;
  f.clearance[1] = 20.0f;
  // Must be cleared before classifying, because a class keeps the first car placed in it.
  for (int32_t& c : f.classIndex) c = -1;
  VehicleSlot* own = Slot();
  Waypoint* cw = tracking.currentWaypoint;
  if (!own || IsExtraCar() || !cw) return;

  const float* p = own->dynamics.position;
  const float* v = own->dynamics.velocity;
  for (int32_t i = 0; i < kNeighbours; ++i) {
    Neighbour& n = f.neighbours[i];
    if (n.slot < 0) break;
    if (n.slot >= DynMan::kMaxActive || n.slot == slotIndex) {
      n.distanceSq = Neighbour::kIgnored;
      continue;
    }
    const VehicleSlot& ns = gDynMan.slots[n.slot];
    const AIPathCache::Entry* e = nullptr;
    // A car stopped in its stall, in state 3 or with no waypoint on this car's branch is left out
    // of the traffic.
    if (ns.driver.states.aiState != 3 && !ns.driver.speedWalk.stoppedInStall) e = CachedOnBranch(n.slot, cw->branchId);
    if (!e) {
      n.distanceSq = Neighbour::kIgnored;
      n.waypoint = nullptr;
      continue;
    }
    const Waypoint& w = *e->waypoint;
    const float delta[3] = {e->position[0] - p[0], 0.0f, e->position[2] - p[2]};
    n.waypoint = e->waypoint;
    n.along = Dot3(delta, w.lineDir);
    // Measured across the neighbour's own track direction with height left out. relativeLateral
    // below instead compares the two offsets from the racing line, which still holds when the
    // track bends between the cars.
    n.lateral = Dot3(delta, w.perp);
    float its_lateral = 0.0f;
    for (int k = 0; k < 3; ++k) its_lateral += (e->position[k] - w.linePos[k]) * w.perp[k];
    n.waypointLateral = its_lateral;
    n.relativeLateral = its_lateral - tracking.lateral;
    n.alongSpeed = e->alongSpeed;
    n.relativeAlongSpeed = e->alongSpeed - Dot3(v, w.lineDir);
    const float dv[3] = {e->velocity[0] - v[0], e->velocity[1] - v[1], e->velocity[2] - v[2]};
    n.relativeLateralSpeed = Dot3(dv, w.perp);
    n.speed = std::sqrt(Dot3(e->velocity, e->velocity));
    // The along distance moved 5 m toward 0 (0 where it would cross).
    const float d = n.along > 5.0f ? n.along - 5.0f : n.along < -5.0f ? n.along + 5.0f : 0.0f;
    // A car 25 m ahead and 4 m/s slower gives d = 20 and 5 s to contact. Within 5 m the time is 0,
    // unless the speeds are equal: 0 / 0 is not finite and counts as no contact, as does a car
    // drawing away.
    const float t = -d / n.relativeAlongSpeed;
    n.timeToContact = std::isfinite(t) && t >= 0.0f && t <= 50.0f ? t : Neighbour::kNoContact;
    // Also drops a car more than 7 m behind that is falling back, since it no longer matters.
    if (!std::isfinite(n.along) || !std::isfinite(n.lateral) || !std::isfinite(n.relativeLateral) ||
        (n.along < -7.0f && n.relativeAlongSpeed < 0.0f)) {
      n.distanceSq = Neighbour::kIgnored;
      continue;
    }
    if (cw->branchId != 0 && w.branchId == 0) n.relativeLateral = its_lateral;
    // Probes: the centre, and for a near car 2.5 m ahead and behind along its heading.
    n.probes = std::fabs(n.along) < 10.0f ? 3 : 1;
    const float* h = ns.driver.tracking.heading;
    // Splitting the heading lets the probes follow a turned car: one standing square across the
    // track has its outer probes 2.5 m to either side rather than ahead and behind.
    const float h_along = Dot3(h, w.lineDir), h_across = Dot3(h, w.perp);
    const float offsets[3] = {0.0f, 2.5f, -2.5f};
    for (int32_t k = 0; k < n.probes; ++k) {
      n.probeAlong[k] = n.along + offsets[k] * h_along;
      n.probeLateral[k] = n.lateral + offsets[k] * h_across;
    }
    ClassifyNeighbour(i);
    // Set when a car behind has completed more laps, which means this car is the one being lapped.
    if (own->scoring.lapsCompleted < ns.scoring.lapsCompleted && n.along < 0.0f && gSteward.flagState == 0 &&
        gGame.sessionType == kSessionRace)
      lines.lappedCarNear = true;
    // The same flag is raised for a neighbour with a non-zero fork choice that differs from this
    // car's.
    if (gSteward.flagState == 0 && gGame.sessionType == kSessionRace && ns.driver.pitPlan.forkChoice != 0 &&
        ns.driver.pitPlan.forkChoice != pitPlan.forkChoice)
      lines.lappedCarNear = true;
  }

  // Runs before the side blocks are renewed below, so it sees them as they stood before this
  // update.
  ChooseDraftingPartner();
  MixGroove();
  // Takes 2.2 m off each side, so a car 6 m to the high side leaves 3.8. This has to wait until
  // classification is done, which compares raw offsets.
  f.clearance[1] -= 2.2f;
  f.clearance[0] += 2.2f;

  // A side is free with nobody alongside, the car ahead on it more than 3 s and 10 m
  // away, and the car behind on it more than 3 s away and falling back or 10 m behind.
  for (int32_t side = 0; side < 2; ++side) {
    const int32_t along_side = f.classIndex[side == 0 ? kAlongsideLow : kAlongsideHigh];
    const int32_t ahead = f.classIndex[side == 0 ? kAheadLow : kAheadHigh];
    const int32_t behind = f.classIndex[side == 0 ? kBehindLow : kBehindHigh];
    bool free = along_side < 0;
    if (free && ahead >= 0) {
      const Neighbour& n = f.neighbours[ahead];
      free = n.timeToContact > 3.0f && n.along > 10.0f;
    }
    if (free && behind >= 0) {
      const Neighbour& n = f.neighbours[behind];
      free = n.timeToContact > 3.0f && (n.relativeAlongSpeed < -2.0f || n.along < -10.0f);
    }
    f.sideFree[side] = free ? 1 : 0;
    // The block outlasts the traffic: with aggression 0.5 the side stays closed for 1.5 s after it
    // was last found occupied. SideFree reads this time, while sideFree holds the result of this
    // update alone.
    if (!free) f.sideBlockedUntil[side] = clock + 2.0f - talent.aggression;
  }

  const bool traffic = f.classIndex[kAheadLow] >= 0 || f.classIndex[kAheadHigh] >= 0 ||
                       f.classIndex[kAlongsideLow] >= 0 || f.classIndex[kAlongsideHigh] >= 0;
  if (traffic || gTrackInfo.trackType == TrackInfo::kRoadCourse || cw->branchId != 0 || states.aiState != 5)
    f.freeRunningUntil = clock + 10.0f * talent.aggression + 2.0f;
  // While this window runs, any block on passing is dropped. The conditions above keep renewing
  // it, for 7 s at aggression 0.5.
  if (clock < f.freeRunningUntil) f.passBlockedUntil = -1.0f;

  RelateToNeighbours();
  float& composure = talent.composure;
  // RelateToNeighbours has just set the flag, so it must run first. Composure drains to 0.5 and no
  // lower, and a value already below that is left alone. It recovers to 1 at a rate set by the
  // driver's own intimidation.
  if (f.intimidated) {
    if (composure > 0.5f) composure = std::max(composure - 0.01f * updatePeriod, 0.5f);
  } else {
    composure = std::min(composure + talent.intimidation * 0.01f * updatePeriod, 1.0f);
  }
}

// Picks a partner only on a superspeedway and for a driver not breaking the draft. The car
// directly ahead comes first; failing that, and only with both sides free, the one ahead low and
// then the one ahead high.
void AIDriver::ChooseDraftingPartner() {
  FollowingRecord& f = following;
  f.draftingPartner = -1;
  if (gTrackInfo.trackType != TrackInfo::kSuperspeedway || talent.breakDraft) return;
  const bool bothFree = SideFree(true) && SideFree(false);
  int32_t index = f.classIndex[kAhead];
  if (index < 0 && bothFree) index = f.classIndex[kAheadLow] >= 0 ? f.classIndex[kAheadLow] : f.classIndex[kAheadHigh];
  if (index < 0 || index >= kNeighbours) return;
  // A car ahead that is also alongside is no partner.
  if (index == f.classIndex[kAhead] && (index == f.classIndex[kAlongsideLow] || index == f.classIndex[kAlongsideHigh]))
    return;
  f.draftingPartner = f.neighbours[index].slot;
}

// Blends the driver's line according to the nearest neighbour whose line word is 7, or 8 if it is
// behind. The target grows from 0 at 30 m to 1 at no distance, so 12 m gives 0.6. The mix moves at
// most 0.01 per call to avoid a jump in the line.
void AIDriver::MixGroove() {
  int32_t& mode = lines.mixMode;
  float& mix = lines.mixFraction;
  float& target = following.mixTarget;
  bool found = false;
  for (const Neighbour& n : following.neighbours) {
    if (n.Ignored() || n.slot >= DynMan::kMaxActive) continue;
    const int32_t line = gDynMan.slots[n.slot].driver.lines.lineWord;
    if (line != 7 && !(line == 8 && n.along < 0.0f)) continue;
    const float d = std::sqrt(n.distanceSq);
    // The list is sorted, so if the first matching car is too far away the later ones are as well.
    if (!(d < 30.0f)) break;
    target = 1.0f - d / 30.0f;
    found = true;
    break;
  }
  if (!found) {
    target = 0.0f;
    // The mode is kept until the mix has faded to 0; clearing it earlier would drop the remaining
    // blend at once.
    if (mix <= 0.0f) {
      mix = 0.0f;
      mode = 0;
    } else {
      mix = std::max(mix - 0.01f, 0.0f);
    }
    return;
  }
  if (mode != 0) {
    mix += std::clamp(target - mix, -0.01f, 0.01f);
    return;
  }
  mix = 0.0f;
  Waypoint* la = ChainWaypoint();
  const float lane0 = la ? la->LaneLateral(0) : 0.0f, lane1 = la ? la->LaneLateral(1) : 0.0f;
  // Chosen once, when a blend starts: 1 if lane 0 is nearer the current line, otherwise 2, which
  // also covers a tie or a missing waypoint.
  mode = std::fabs(lines.lineLateral - lane0) < std::fabs(lines.lineLateral - lane1) ? 1 : 2;
}

void AIDriver::RelateToNeighbours() {
  FollowingRecord& f = following;
  // A lower limit above the upper one marks an empty range, which is reopened 2 m either side of
  // the projected position.
  if (lines.targetRange[0] > lines.targetRange[1]) {
    lines.targetRange[0] = tracking.projectedLateral - 2.0f;
    lines.targetRange[1] = tracking.projectedLateral + 2.0f;
    lines.relativeRange[0] = lines.targetRange[0] - lines.lineLateral;
    lines.relativeRange[1] = lines.targetRange[1] - lines.lineLateral;
  }
  const Waypoint* cw = tracking.currentWaypoint;
  const float v = tracking.carSpeed;
  for (int32_t c = 0; c < kTrafficClasses; ++c) {
    const int32_t i = f.classIndex[c];
    if (i < 0 || i >= kNeighbours) continue;
    // Runs for every filled class, before the tests below that can skip the car. A neighbour
    // holding several classes is handled once for each.
    NeighbourRelation(i, c);
    const Neighbour& n = f.neighbours[i];
    if (!cw || !n.waypoint || n.slot < 0 || n.slot >= DynMan::kMaxActive) continue;
    // Waypoint directions within 0.8 rad of each other.
    if (Dot3(cw->lineDir, n.waypoint->lineDir) < std::cos(0.8f)) continue;
    const float probe = n.probeAlong[std::clamp(f.classProbe[c], 0, 2)];
    float gap = LapGap(n.slot);
    if (gap > 0.0f) gap -= tracking.rebuildDistance;
    // Behind or within 5 m, the distance to the probe that earned the class is more exact than the
    // lap gap.
    if (gap < 0.0f || std::fabs(gap) <= 5.0f) gap = probe;
    // The reach grows with closing speed: at 60 m/s, closing at 10, the reference is 80 and cars
    // up to 140 m away count. It never drops below three quarters of this car's speed.
    const float reference = std::max(v - 2.0f * n.relativeAlongSpeed, 0.75f * v);
    if (probe < 0.0f && probe >= -20.0f &&
        gDynMan.slots[n.slot].driver.talent.intimidation > talent.intimidation)
      f.intimidated = true;
    if (gap <= 1.75f * reference) ApplyRelation(i, v, probe);
  }
}

// Places a car by its probes, centre first, as ahead, alongside or behind and by side.
// AnalyseTraffic calls this nearest car first and a filled class is not replaced, so each class
// keeps the nearest car that fits.
void AIDriver::ClassifyNeighbour(int32_t index) {
  if (index < 0 || index >= kNeighbours) return;
  FollowingRecord& f = following;
  const Neighbour& n = f.neighbours[index];
  if (n.slot < 0 || n.slot >= DynMan::kMaxActive) return;
  const float window = n.probes == 3 ? 2.25f : 4.5f;
  const VehicleSlot& ns = gDynMan.slots[n.slot];
  auto place = [&](TrafficClass c, int32_t probe) {
    if (f.classIndex[c] >= 0) return;
    f.classIndex[c] = index;
    f.classProbe[c] = probe;
  };
  for (int32_t k = 0; k < n.probes && k < 3; ++k) {
    const float e = n.probeAlong[k], r = n.probeLateral[k];
    // Once a car is directly ahead its other probes are skipped, so it does not also count as
    // alongside.
    if (f.classIndex[kAhead] == index) break;
    if (std::fabs(e) < window) {
      const int32_t side = r < 0.0f ? 0 : 1;
      // Only a car closer than the nearest so far on that side narrows the clearance; a farther
      // one is not classed as alongside either.
      const bool nearer = side == 0 ? r > f.clearance[0] : r < f.clearance[1];
      if (!nearer) continue;
      f.clearance[side] = r;
      if (side == 0 ? r > -6.0f : r < 6.0f) {
        place(side == 0 ? kAlongsideLow : kAlongsideHigh, k);
        // A car alongside ends any running lane-change hold at once.
        lines.lineChangeHold = std::min(lines.lineChangeHold, clock);
        // Taking the neighbour's clearance when smaller passes a squeeze on through a row of cars.
        lines.sideClearance[side] = std::min(lines.sideClearance[side], ns.driver.lines.sideClearance[side]);
      }
    } else if (e >= -30.0f && e <= -window) {
      // A car behind within 1 m of straight in line gets no class.
      if (r < -1.0f) place(kBehindLow, k);
      if (r > 1.0f) place(kBehindHigh, k);
    } else if (e >= window) {
      // With no car directly ahead yet, anything within 2 m sideways takes that place. After that
      // the band closes to 0: a second car 1.5 m to the high side is placed ahead high instead.
      const bool direct = f.classIndex[kAhead] >= 0;
      const float h = e < 10.0f ? r : n.relativeLateral;
      if (h < (direct ? 0.0f : -2.0f)) {
        if (e <= 45.0f && r > -6.0f) place(kAheadLow, k);
      } else if (h > (direct ? 0.0f : 2.0f)) {
        if (e <= 45.0f && r < 6.0f) place(kAheadHigh, k);
      } else if (!direct) {
        place(kAhead, k);
      }
    }
  }
}

// Reads the class left by the last AnalyseTraffic; false with no car directly ahead.
bool AIDriver::CarAheadWithin(float metres) {
  const int32_t i = following.classIndex[kAhead];
  return i >= 0 && i < kNeighbours && following.neighbours[i].along <= metres;
}

bool AIDriver::SideFree(bool low) const { return clock >= following.sideBlockedUntil[low ? 0 : 1]; }

bool AIDriver::CarAlongside(bool low) const { return following.classIndex[low ? kAlongsideLow : kAlongsideHigh] >= 0; }

// Raises the flag on the cars ahead, alongside and behind on that side, at most three. It only
// sets the flag and never clears it.
void AIDriver::AskToMakeRoom(bool low) {
  const TrafficClass classes[3] = {low ? kAheadLow : kAheadHigh, low ? kAlongsideLow : kAlongsideHigh,
                                   low ? kBehindLow : kBehindHigh};
  for (TrafficClass c : classes) {
    const int32_t i = following.classIndex[c];
    if (i < 0 || i >= kNeighbours) continue;
    const int32_t slot = following.neighbours[i].slot;
    if (slot >= 0 && slot < DynMan::kMaxActive) gDynMan.slots[slot].driver.lines.makeRoom = true;
  }
}
