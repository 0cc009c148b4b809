// The per-tick rule step of a car's scoring record, run on the authority only.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "ai/ai_db.h"
#include "ai/rule_helpers.h"
#include "ai/scoring.h"
#include "ai/steward.h"
#include "ai/waypoint.h"
#include "audio/commentary.h"
#include "common/rotation.h"
#include "common/text_dictionary.h"
#include "presentation/message_display.h"
#include "race/dynman.h"
#include "race/step_probe.h"
#include "shell/game.h"
#include "shell/plrfile.h"

namespace {

constexpr float kSpedIntegral = 7.5f;
constexpr float kStopGoIntegral = 15.0f;
constexpr float kDisqualifyIntegral = 150.0f;
constexpr float kWallSpeed = 15.0f;
constexpr float kWallCurvature = 0.0002f;
// Leaving the track starts a cut beyond 2.5 outside the edge and ends it under 1.0. The gap
// between them keeps a car hovering at the edge from starting and ending cuts every tick.
constexpr float kCutStart = 2.5f;
constexpr float kCutEnd = 1.0f;
constexpr float kWrongWayLine = 10.0f;
constexpr float kWrongWayDisqualify = 125.0f;

int32_t FlagRules() { return gPlayerFile.flagRules[PlayerFile::kCurrent].value; }

// The cosine between a and the unit vector u; 0 when a has no length.
float UnitCosine(const float a[3], const float u[3]) {
  const float n = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
  return n > 0.0f ? (a[0] * u[0] + a[1] * u[1] + a[2] * u[2]) / n : 0.0f;
}

// The car's velocity against its heading.
float HeadingCosine(const VehicleDynamics& d) {
  // Gives 1 when the car moves where it points, near 0 when it slides sideways and negative when
  // it travels backwards. A standing car gives 0.
  float fwd[3], up[3], side[3];
  EulerToAxes(d.angles, fwd, up, side);
  return UnitCosine(d.velocity, fwd);
}

using rules::IsLocalPlayerCar;
using rules::PathDirection;
using rules::Speed;

}  // namespace

// Pit lane speed comes first because it is the one check that also runs with pit_only set. The
// later checks each ask CountsLap for the rule level they need, so a low setting switches them off
// one by one.
void ScoringRecord::CheckRules(float dt, int32_t pit_only) {
  VehicleSlot* owner = Owner();
  if (!owner || !CountsLap(0)) return;
  CheckPitLaneSpeed(dt, *owner);
  if (pit_only) return;
  if (CountsLap(2) && gSteward.flagState != 0) CheckCautionOrderUnderYellow(dt);
  // Only the driving machine sees a car's wall contacts: a remote car is not judged.
  if (owner->dynamics.controlMode == 0 && CountsLap(1)) CheckRidingWall(dt, *owner);
  if (owner->dynamics.controlMode == 0 && CountsLap(1)) JudgeDangerousDriving(owner->dynamics.lastStepTime);
  if (CountsLap(1)) CheckCutTrack(dt, *owner);
  CheckWrongWay(dt, *owner);
  CheckBlueFlag(*owner);
}

// Decides the flag afresh each tick: it takes down the old one, then looks for the nearest car
// that is close behind on the lap and fast enough to be let by.
void ScoringRecord::CheckBlueFlag(VehicleSlot& owner) {
  // Only a shown flag is taken down: telling the driver every tick would restart its state.
  if (raceStatus == 11) SetBlueFlag(false);
  blueFlagIgnoredTime = 0.0f;
  // A car holding its caution place keeps it: the flag would take its status.
  if (gGame.racePhase != 5 || owner.dynamics.pitState.inPitLane || HoldsCautionPlace()) return;
  const bool race = gGame.sessionType == kSessionRace;
  const float radius = race ? 25.0f : 50.0f;
  const float lap = gAIDatabase.lapLength;
  const VehicleDynamics& d = owner.dynamics;
  const float speed = Speed(d);
  // With no completed lap this is kUnset, and the lap time comparison below is then skipped.
  const float own_lap = LapTime(lapsCompleted - 1);
  const Waypoint* w = owner.dynamics.NearestWaypoint();
  const float reference = w ? w->profileSpeed : 0.0f;
  int32_t nearest = -1;
  float nearest_distance = radius;
  const int32_t n = gDynMan.ActiveCountBounded();
  for (int32_t i = 0; i < n; ++i) {
    VehicleSlot* s = gDynMan.activeList[i];
    if (!s || s == &owner || s->slotId < 0 || s->slotId >= DynMan::kMaxActive) continue;
    const ScoringRecord& o = s->scoring;
    const float* p = d.position;
    const float* q = s->dynamics.position;
    const float apart = std::sqrt((q[0] - p[0]) * (q[0] - p[0]) + (q[1] - p[1]) * (q[1] - p[1]) +
                                  (q[2] - p[2]) * (q[2] - p[2]));
    // Written as a negated test so that a distance that is not a number also rejects the car.
    if (!(apart < radius)) continue;
    // How far the other car is behind this one along the lap, taken the short way.
    float behind = owner.dynamics.LapDistance() - s->dynamics.LapDistance();
    // On a lap of 1000, a car at 10 followed by one at 990 gives -980, which becomes 20: the other
    // is 20 behind, across the line.
    if (lap > 0.0f) {
      if (behind < -0.5f * lap) behind += lap;
      if (behind > 0.5f * lap) behind -= lap;
    }
    if (!(behind > 0.0f && behind < radius)) continue;
    const float other_speed = Speed(s->dynamics);
    // The other car must be moving and may be at most 5 slower than this one, so a car falling
    // back raises no flag.
    if (!(other_speed >= 5.0f) || !(other_speed >= speed - 5.0f)) continue;
    const float other_lap = o.LapTime(o.lapsCompleted - 1);
    // Nor does a car whose last lap was more than 0.75 seconds slower than this car's.
    if (own_lap > 0.0f && other_lap > 0.0f && own_lap < other_lap - 0.75f) continue;
    // In a race the other car must be placed ahead while following on the road, and be a lap up or
    // in another sector, so a direct fight for place shows nothing. In other sessions a car on a
    // timed lap is shown to one that is not, provided the latter runs above half the profile
    // speed.
    bool shows;
    if (race)
      shows = o.position > 0 && position > 0 && o.position < position && o.lapsCompleted >= 1 &&
              (o.lapsCompleted > lapsCompleted || o.sector != sector);
    else
      shows = lapValidity != 2 && o.lapValidity == 2 && speed > 0.5f * reference;
    if (shows && apart < nearest_distance) {
      nearest = s->slotId;
      nearest_distance = apart;
    }
  }
  if (nearest < 0) return;
  blueFlagCar = nearest;
  SetBlueFlag(true);
}

// Follows one excursion from leaving to return, then scores what it gained. The members starting
// with cut hold the state between ticks, and nothing is judged until the car is back.
void ScoringRecord::CheckCutTrack(float dt, VehicleSlot& owner) {
  // Dropping the excursion here means one begun before the caution is never judged afterwards.
  if (HoldsCautionPlace()) {
    cutTracking = false;
    return;
  }
  VehicleDynamics& d = owner.dynamics;
  const Waypoint* w = d.NearestWaypoint();
  if (!w) return;
  const float* p = d.position;
  const float lateral = (p[0] - w->pos[0]) * w->perp[0] + (p[1] - w->pos[1]) * w->perp[1] +
                        (p[2] - w->pos[2]) * w->perp[2];
  // The side decides which width applies. With a width of 6 and the car 9 out, it is 3 beyond the
  // edge, enough to start a cut.
  const float beyond = lateral > 0.0f ? lateral - w->width[1] : -lateral - w->width[0];
  const float cosine = HeadingCosine(d);
  if (!cutTracking) {
    if (!(beyond > kCutStart)) return;
    cutTracking = true;
    cutLaps = lapsCompleted;
    cutPosition = position;
    cutBranch = w->branchId;
    cutLapDistance = d.LapDistanceUnwrapped();
    cutTimeOff = 0.0f;
    cutLowestCosine = cosine;
    return;
  }
  cutLowestCosine = std::min(cutLowestCosine, cosine);
  cutTimeOff += dt;
  if (!(beyond < kCutEnd)) return;
  cutTracking = false;
  const bool race = gGame.sessionType == kSessionRace;
  float s = 0.0f;
  // Only places gained count: leaving fifth and returning third adds 1.45.
  if (race && position > 0 && cutPosition > position) s = 0.725f * static_cast<float>(cutPosition - position);
  if (cutBranch == 0 && w->branchId == 0) {
    // Each lap counted meanwhile adds a lap length. With a lap of 5000, leaving at 4950 and
    // returning at 30 one lap later gives 80.
    const float D = d.LapDistanceUnwrapped() - cutLapDistance +
                    static_cast<float>(lapsCompleted - cutLaps) * gAIDatabase.lapLength;
    float part = 0.7f * (D - cutTimeOff);
    // A cut of no time has no speed to judge.
    if (cutTimeOff > 0.0f) {
      const float k = D / cutTimeOff - 0.875f;
      if (k > 0.0f) part += 0.4f * k;
    }
    s += race ? part : 1.5f * part;
  }
  float dir[3];
  PathDirection(*w, dir);
  // A car that stayed straight and rejoins along the path adds 1. A spin or an awkward return
  // lowers the score, so losing control is not taken for a gain.
  s += cutLowestCosine + (UnitCosine(d.velocity, dir) - 1.0f);
  if (!(s > 1.75f) || FlagRules() < 1) return;
  // cutCount rises only after this test, so in a race the first two cuts scoring up to 2.75 bring
  // a warning and the third a penalty.
  if (race && (cutCount >= 2 || s > 2.75f))
    IssuePenalty("Cut Track", 1, 0);
  else
    Warning("Cut Track");
  ++cutCount;
  // Validity 1 still counts the lap in CompleteLap but gives it no time.
  if (lapValidity == 2) {
    lapValidity = 1;
    if (!race && IsLocalPlayerCar(owner))
      gMessageDisplay.PostMessageLine(gTextDictionary.Translate("Lap Will Not Count"), 3,
                                      MessageDisplay::kColourByLevel, false);
  }
}

// Two sums grow together: the first covers one contact and is cleared when the car leaves the
// wall, the second collects contacts until CrossTimingLine clears it at the line.
void ScoringRecord::CheckRidingWall(float dt, VehicleSlot& owner) {
  const VehicleDynamics& d = owner.dynamics;
  if (!d.touchedZeroGripWall) {
    wallIntegral[0] = 0.0f;
    return;
  }
  const Waypoint* w = owner.dynamics.NearestWaypoint();
  // Forward is negative on the local z axis, so this asks for more than 15 forward, and for a
  // bend, where leaning on the wall can help.
  if (!w || !(d.localVelocity[2] < -kWallSpeed) || !(std::fabs(w->lineCurvature) > kWallCurvature)) return;
  const float force = d.zeroGripWallImpulse > 0.0f ? d.zeroGripWallImpulse : 0.0f;
  const float grow = std::sqrt(force) * dt;
  // A value that is not finite would stay in the sums and spoil each later comparison.
  if (!std::isfinite(grow)) return;
  wallIntegral[0] += grow;
  wallIntegral[1] += grow;
  // An impulse of 100 adds 10 per second, so a single contact passes 1.9 after about 0.19 seconds.
  if (!(wallIntegral[0] > 1.9f || wallIntegral[1] > 2.9f)) return;
  // Both start over, so one ride brings one verdict rather than one per tick.
  wallIntegral[0] = wallIntegral[1] = 0.0f;
  if (gGame.sessionType == kSessionRace) {
    if (wallWarned) {
      IssuePenalty("Riding Wall", 1, 0);
    } else {
      wallWarned = true;
      Warning("Riding Wall");
    }
  } else if (gGame.sessionType == kSessionQualify && lapValidity == 2) {
    lapValidity = 1;
    if (IsLocalPlayerCar(owner))
      gMessageDisplay.PostMessageLine(gTextDictionary.Translate("Lap Time Will Not Count: Riding Wall"), 3,
                                      MessageDisplay::kColourByLevel, false);
  }
}

void ScoringRecord::CheckWrongWay(float dt, VehicleSlot& owner) {
  const Waypoint* w = owner.dynamics.NearestWaypoint();
  if (!w) return;
  float dir[3];
  PathDirection(*w, dir);
  const float* v = owner.dynamics.velocity;
  const float along = v[0] * dir[0] + v[1] * dir[1] + v[2] * dir[2];
  // Standing still or any forward motion clears the distance, so only an unbroken run the wrong
  // way adds up.
  if (!(along < 0.0f)) {
    wrongWayDistance = 0.0f;
    return;
  }
  const float before = wrongWayDistance;
  // along is negative here, so subtracting it adds distance: -20 over 0.05 seconds adds 1.
  wrongWayDistance -= along * dt;
  // True only on the tick that passes the line, so the message appears once per run.
  if (before <= kWrongWayLine && wrongWayDistance > kWrongWayLine) {
    if (IsLocalPlayerCar(owner))
      gMessageDisplay.PostMessageLine(gTextDictionary.Translate("Wrong Way"), 3, MessageDisplay::kColourByLevel, false);
    float fwd[3], up[3], side[3];
    EulerToAxes(owner.dynamics.angles, fwd, up, side);
    // A car rolling backwards while facing the right way is told apart from one that has turned
    // round.
    const bool faces_forward = fwd[0] * dir[0] + fwd[1] * dir[1] + fwd[2] * dir[2] > 0.0f;
    if (&owner == gDynMan.currentSlot && faces_forward) {
      race::NoteStep("Commentary::OnRuleInfraction", slotId);
      gCommentary.OnRuleInfraction();
    }
  }
  if (before <= kWrongWayDisqualify && wrongWayDistance > kWrongWayDisqualify && FlagRules() >= 1)
    Disqualify("Wrong Way");
}

// Collects the excess while the car is in the lane and judges it once, on the first tick outside.
void ScoringRecord::CheckPitLaneSpeed(float dt, VehicleSlot& owner) {
  const bool in_lane = owner.dynamics.pitState.inPitLane;
  if (in_lane) {
    if (!ruleInPitLane) {
      ruleInPitLane = true;
      spedEntering = spedLeaving = false;
      pitStopMade = 0;
      pitOverspeedIntegral = 0.0f;
    }
    const float over = Speed(owner.dynamics) - gSteward.pitSpeedLimit;
    if (over > 0.0f && std::isfinite(over)) pitOverspeedIntegral += over * dt;
    // pitStopMade is cleared on entry, so excess counts as entering until a stop is made and as
    // leaving afterwards.
    if (pitOverspeedIntegral > kSpedIntegral) (pitStopMade ? spedLeaving : spedEntering) = true;
    return;
  }
  if (!ruleInPitLane) return;
  // Cleared before any return below, so a visit is judged once even when the session or rules ask
  // for no verdict.
  ruleInPitLane = false;
  if (gGame.sessionType != kSessionRace || FlagRules() < 1) return;
  const bool stopped = pitStopMade != 0;
  const bool pass_through_queued = penaltyCount > 0 && penalties[0].type == 2;
  if (!spedEntering && !spedLeaving) {
    // A queued pass through counts as served only by a visit without a stop and without speeding.
    if (!stopped && pass_through_queued) PostPenaltyServed(2);
    return;
  }
  const float integral = pitOverspeedIntegral;
  if (integral > kDisqualifyIntegral) return Disqualify("Excessive Speeding In Pitlane");
  const int32_t flag = gSteward.flagState;
  if (flag == 0 || flag == 1 || flag == 6 || flag == 7) {
    const bool both = spedEntering && spedLeaving;
    // A drive through without stopping is judged harder above 15: a sum of 10 alone brings type 2,
    // a sum of 20 type 1.
    const bool long_run = !stopped && integral > kStopGoIntegral;
    if (both || long_run || (!stopped && pass_through_queued)) {
      IssuePenalty(both || long_run ? "Sped Into And Out Of Pit Lane"
                                    : "Sped Into Pit Lane While Serving A Pass Through Penalty",
                   1, 0);
    } else {
      IssuePenalty(spedEntering ? "Sped Into Pit Lane" : "Sped Out Of Pit Lane", 2, 0);
    }
  } else {
    IssuePenalty("Speeding In Pitlane", 3, 0);
  }
}
