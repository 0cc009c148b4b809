/*
 * Sets up and resets one car's computer driver and holds the small calls that change its speed
 * limits, forced lateral and state word. Init gives the driver its tuning for the track type and,
 * for a new session, empties most of its records before rebuilding talent, stall and pit plan.
 * Reset then places the driver for the start and decides whether the car goes live or waits
 * parked. It uses the stall's pit lane found during Init, so the new-session set-up has to come
 * first. The state word aiState links the late calls: Deactivate sets 3, and Start refuses to
 * leave it.
 */
#include "ai/ai_driver.h"

#include <algorithm>
#include <cmath>

#include "ai/ai_db.h"
#include "ai/steward.h"
#include "ai/track_info.h"
#include "common/random.h"
#include "common/trace.h"
#include "race/dynman.h"
#include "race/step_probe.h"
#include "race/vehicle_slot.h"
#include "shell/game.h"

// Both gains are written before the track type is tested, so values from an earlier track cannot
// survive. The pair (closing, follow) becomes (3, 2) on a road course, (2, 1.5) on a short track
// and (2, 1) elsewhere.
void AIDriver::SetTrackGains() {
  following.closingGain = 2.0f;
  following.followGain = 1.0f;
  if (gTrackInfo.trackType == TrackInfo::kRoadCourse) {
    following.closingGain = 3.0f;
    following.followGain = 2.0f;
  } else if (gTrackInfo.trackType == TrackInfo::kShortTrack) {
    following.followGain = 1.5f;
  }
}

void AIDriver::Init(bool newSession) {
  VehicleSlot* slot = Slot();
  if (newSession) {
    // Nothing of what the car was doing in the last session carries over: its times
    // on the race clock (which starts again from 0) would hold a decision, line
    // change or side for as long as that session ran, a line blend or groove mix
    // would go on from where it stopped, a recovery would keep marking speed zones,
    // and a grip restore still pending would write the old car's grip back 1 s in.
    states = StateRecord{};
    tracking = TrackingRecord{};
    lines = LineRecord{};
    speedWalk = SpeedWalkRecord{};
    controls = ControlRecord{};
    following = FollowingRecord{};
  }
  // From here to the wander draws the set-up runs for old and new sessions alike. The held
  // waypoints are dropped in both cases, so tracking has to find them again.
  updatePeriod = kUpdatePeriod;
  tracking.pathDirty = false;
  controls.positionCheckTimer = 0.0f;
  lines.lineLateral = 0.0f;
  tracking.currentWaypoint = tracking.lookAheadWaypoint = nullptr;
  for (Waypoint*& c : tracking.chain) c = nullptr;
  controls.stuckCounter = 0;

  SetTrackGains();
  following.brakeFactor = 0.8f;
  following.brakingAggressiveness = 0.8f;
  following.baseFollowGap = 8.0f;
  switch (gTrackInfo.trackType) {
    case TrackInfo::kRoadCourse:
      following.brakeFactor = 1.0f;
      break;
    case TrackInfo::kSuperspeedway:
      following.baseFollowGap = 7.0f;
      following.brakingAggressiveness = 0.7f;
      following.brakeFactor = 0.7f;
      break;
    case TrackInfo::kShortTrack:
      following.brakeFactor = 0.9f;
      break;
    default:
      break;
  }

  following.draftingPartner = -1;
  controls.steering = 0.0f;
  speedWalk.speedTarget = kNoTarget;
  states.speedLimit = kNoCap;
  if (slot) controls.steerLock = slot->dynamics.steerLock;
  talent.skill = 1.0f;
  talent.aggression = 1.0f;
  controls.stuckLimit = 50;

  // With non-negative draws the period is a whole number from 2 to 9 and the amplitude runs from
  // 0.1 to 0.345 (0.1 + 0.005 * 49). Reset draws both again, with an amplitude of up to 0.59.
  states.wanderPeriod = 2.0f + static_cast<float>(SwRand() % 8);
  states.wanderAmplitude = 0.1f + 0.005f * static_cast<float>(SwRand() % 50);
  states.aiState = 0;

  if (newSession) {
    pitPlan.stallTimer = 0.0f;
    // Emptied before Talent() runs, so an event keyed to a lap of the previous session cannot
    // remain.
    for (RaceEvent& e : talent.raceEvents) e = RaceEvent{};
    Talent();
    SetState(0);
    states.storedPhase = gGame.racePhase;
    FindStallWaypoint();
    if (slot && slot->dynamics.controlMode == 1) {
      states.pitCheckTime = FLT_MAX;
      race::NoteStep("VehicleDynamics::ApplyAIGripFactor", slotIndex);
      // The grip factor never goes below 1: a strength multiplier of 0.9 gives 1.0, while 1.05
      // stays 1.05.
      talent.appliedGripFactor = std::max(gAIDatabase.strengthMultiplier, 1.0f);
      slot->dynamics.ApplyAIGripFactor(talent.appliedGripFactor);
    }
    PlanPits();
  }
  // Pits issue: the first eight values of the PitState's menu (eight zeros until then).
  for (int32_t& v : pitPlan.pitMenu) v = 0;
}

void AIDriver::Reset() {
  VehicleSlot* slot = Slot();
  if (!slot) return;
  states.lastControlMode = slot->dynamics.controlMode;
  pitPlan.pitArmed = false;
  lines.forcedLateral = 0.0f;
  lines.nearLateralLimit[0] = -5.0f;
  lines.nearLateralLimit[1] = 5.0f;
  lines.farLateralLimit[0] = -100.0f;
  lines.farLateralLimit[1] = 100.0f;
  controls.throttleMemory = 0.5f;
  for (Neighbour& n : following.neighbours) n = Neighbour{};
  following.draftingPartner = -1;
  for (float& t : following.opponentTimer) t = 0.0f;
  for (float& t : following.overlapTimer) t = 0.0f;
  for (float& t : following.sideBySideTime) t = 0.0f;
  for (int32_t& r : following.relation) r = 0;
  for (auto& pair : following.courtesy) pair[0] = pair[1] = 1;
  following.intimidated = false;
  following.hitCounter = 0;
  following.moveHighUntil = following.passBlockedUntil = -1.0f;

  const bool race = gGame.sessionType == kSessionRace;
  // Outside a race the car starts on its stall's pit lane, 1 or 2, as FindStallWaypoint left it.
  // The path has to be set before TrackPath() is called below.
  tracking.pathId = tracking.previousPathId = race ? 1 : stallPitLane;

  states.wanderPeriod = 2.0f + static_cast<float>(SwRand() % 8);
  states.wanderAmplitude = 0.1f + 0.01f * static_cast<float>(SwRand() % 50);

  speedWalk.speedTarget = kNoTarget;
  states.speedLimit = kNoTarget;
  lines.lineWord = kLineGroove;
  SetState(0);
  TrackPath();
  // Set after SetState(0) and TrackPath(), so a cap left by either of them does not outlast the
  // reset.
  states.speedCap = kNoCap;

  const bool ai_driven = slot->dynamics.controlMode == 1;
  // Parking needs all three conditions: no race, control mode 1 and not a local player. A local
  // player's car therefore goes live even while the computer drives it.
  if (race || !ai_driven || slot->IsLocalPlayer()) {
    slot->SetActive(true);
    slot->SetOnTrack(true);
    slot->SetLive(true);
  } else {
    // AI cars wait parked until race control launches them.
    slot->dynamics.StopEngine();
    slot->SetActive(false);
    slot->SetOnTrack(false);
    slot->SetLive(false);
  }
  // Filled once more after SetState(0) and TrackPath(), so the start is made with "give way"
  // toward every opponent whatever those calls did to the flags.
  for (auto& pair : following.courtesy) pair[0] = pair[1] = 1;
}

void AIDriver::FindStallWaypoint() {
  // The defaults come first, so each early return below leaves no stall waypoint and pit lane 1.
  stallWaypoint = nullptr;
  stallPitLane = 1;
  VehicleSlot* slot = Slot();
  if (!slot || slot->pitStall < 0) return;
  // Stall paths are numbered in a row: with a first path of 10, stall 3 uses path 13.
  stallPath = gAIDatabase.firstStallPath + slot->pitStall;
  if (stallPath < 0) return;
  float pos[3], ori[3];
  // A stall beyond the track's pit spots has no waypoint (not the one nearest the origin).
  if (!gAIDatabase.PitSpot(slot->pitStall, pos, ori)) return;
  Waypoint* w = gAIDatabase.NearestWaypointOnPath(pos, stallPath);
  // When the stall's own path yields no waypoint, the search is repeated without naming a path.
  if (!w) w = gAIDatabase.NearestWaypoint(pos, nullptr);
  if (!w) return;
  stallWaypoint = w;
  stallPitLane = w->pitLanePath == 2 ? 2 : 1;
}

// The first matching entry wins if a lap is stored twice. Empty entries hold lap -1 and are
// skipped, so asking for lap -1 also returns -1.
int32_t AIDriver::FindKeyedValue(int32_t lap) const {
  for (const RaceEvent& e : talent.raceEvents)
    if (e.lap >= 0 && e.lap == lap) return e.kind;
  return -1;
}

int32_t AIDriver::LineUpParityLine() const {
  const VehicleSlot* slot = Slot();
  const int32_t grid = slot ? slot->scoring.startingOrder : 1;
  return grid % 2 == 0 ? 8 : 7;
}

void AIDriver::SetSpeedLimit(int32_t metresPerSecond) {
  // The extra car (slot 48) keeps the limit it has.
  if (IsExtraCar()) return;
  states.speedLimit = static_cast<float>(metresPerSecond);
}

void AIDriver::SetPitSpeedLimit() {
  if (IsExtraCar()) return;
  // Shares its field with SetSpeedLimit, so the later of the two calls decides the limit.
  states.speedLimit = gSteward.pitSpeedLimit;
}

void AIDriver::ClearControlHold() {
  pitPlan.onPitBranch = false;
  lines.forcedLateral = 0.0f;
  speedWalk.stopDistance = 0.0f;
  pitPlan.forkChoice = 0;
}

void AIDriver::Deactivate() {
  if (VehicleSlot* slot = Slot()) {
    slot->dynamics.pitState.pitRequest = 0;
    slot->dynamics.StopEngine();
  }
  // Set even when there is no slot to stop.
  states.aiState = 3;
}

void AIDriver::Start() {
  if (states.aiState == 3) return;
  lines.forcedLateral = 0.0f;
  // Only state 0 moves on to 5. A driver in another state, such as 2, keeps it and merely loses
  // its forced lateral.
  if (states.aiState == 0) states.aiState = 5;
}
