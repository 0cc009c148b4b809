// The computer driver's reactions to race control, its per-tick frame, the per-state
// steps, the update of a car that is not driving and the periodic decisions.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "ai/ai_db.h"
#include "ai/ai_driver.h"
#include "ai/pace_car.h"
#include "ai/pitman.h"
#include "ai/race_clock.h"
#include "ai/steward.h"
#include "ai/track_info.h"
#include "race/dynman.h"
#include "race/step_probe.h"
#include "race/vehicle_slot.h"
#include "shell/game.h"

namespace {

// The finishStatus value that ends a car's driving. SetState and the stall wait answer it with
// aiState 0, while UpdateNotDriving and PeriodicDecisions answer it with aiState 3.
constexpr int32_t kRetired = 2;
constexpr float kBlend = 0.005f;

bool InRace() { return gGame.sessionType == kSessionRace; }

// Whole metres per second of a speed, within what a limit can mean.
int32_t WholeMetres(float v) {
  // Converting a NaN or an out-of-range float to an integer is undefined, so both are dealt with
  // before the cast. Infinity gives 0 here, not the cap; 17.9 gives 17.
  if (!std::isfinite(v) || v <= 0.0f) return 0;
  return v >= AIDriver::kNoCap ? static_cast<int32_t>(AIDriver::kNoCap) : static_cast<int32_t>(v);
}

// fmod leaves a difference within one full turn either way, so a single correction brings it into
// half a turn. For 6.2 and 0.1 the difference 6.1 becomes about -0.18, and the result is 0.18 rad
// rather than nearly a full circle.
float AngleBetween(float a, float b) {
  float d = std::fmod(a - b, 6.2831853f);
  if (d > 3.1415927f) d -= 6.2831853f;
  if (d < -3.1415927f) d += 6.2831853f;
  return std::fabs(d);
}

// Holds until the clock reaches lineUpChangeTime. StateStep uses it to mark speed zones and to
// lift the cap of state 18 from 0.8 of the formation speed to all of it.
bool RestartWindowOpen(float clock) { return clock < gSteward.lineUpChangeTime; }

}  // namespace

// The first argument is an event number, not an aiState. What an event does depends on the state
// the car is in, and states 0 and 3 are mostly left as they are because such a car is not driving.
void AIDriver::SetState(int32_t event, int32_t) {
  VehicleSlot* slot = Slot();
  if (!slot) return;
  const bool extra = IsExtraCar();
  switch (event) {
    case 0:
      if (slot->scoring.finishStatus == kRetired) states.aiState = 0;
      break;
    case 1:
      // PeriodicDecisions acts on this time and then sets it to FLT_MAX, so one event brings one
      // pit check.
      states.pitCheckTime = clock + 2.0f;
      if (states.aiState == 6) states.aiState = 5;
      break;
    case 4:
      // A car that came through the armed approach is already tracked on the branch. The player's
      // car may arrive unarmed and still hold a waypoint of another path, so it is looked up
      // afresh on path 1; if none is found the old waypoint stays.
      if (!pitPlan.pitArmed) {
        if (slot->IsLocalPlayer() && !pitPlan.onPitBranch) {
          if (Waypoint* w = gAIDatabase.NearestWaypointOnPath(slot->dynamics.position, 1)) tracking.currentWaypoint = w;
        }
        pitPlan.onPitBranch = true;
      }
      if (states.aiState == 0) break;
      tracking.pathId = stallPitLane;
      states.aiState = 8;
      if (extra) {
        gPaceCar.Park(false);
      } else {
        race::NoteStep("PitMan::SetPitLaneCar", slotIndex);
        gPitMan.SetPitLaneCar(slot, true);  // its box busy
      }
      if (tracking.currentWaypoint) SetTargetPath(gAIDatabase.pitLaneLineCodes[0], kBlend, true);
      break;
    case 5:
      if (states.aiState == 0 || extra) break;
      SetTrackGains();
      if (states.aiState != 14 && states.aiState != 17) {
        if (gSteward.flagState < 2) {
          const bool right = stallWaypoint && stallWaypoint->dryLateral > 0.0f;
          SetTargetPath(right ? 8 : 7, kBlend, true);
          states.aiState = 5;
        } else {
          states.aiState = 18;
        }
      }
      race::NoteStep("PitMan::SetPitLaneCar", slotIndex);
      gPitMan.SetPitLaneCar(slot, false);  // the box free again
      // Ends the pit plan. The next visit has to be armed again by StateStep on the main path.
      lines.forcedLateral = 0.0f;
      pitPlan.pitArmed = false;
      pitPlan.onPitBranch = false;
      break;
    case 15:
      if (gGame.racePhase == 8) {
        // The leader has finished: the car's session ends in the pits.
        slot->Restart(false);
        slot->dynamics.pitState.pitRequest = 0;
      } else if (states.aiState != 3) {
        states.aiState = 10;
      }
      tracking.pathId = stallPitLane;
      break;
    // Outside phase 5, and under flagState 7 for every car but the leader, this is the
    // slow-running branch: raceStatus 10 sends the car to the line-up. Otherwise the car is
    // released to race. Storing the phase keeps UpdateNotDriving from later taking the same phase
    // for a change.
    case 16: {
      const int32_t s = slot->scoring.raceStatus;
      if (s == 9) break;
      const bool leading = slot->scoring.position == 1;
      if (gGame.racePhase != 5 || (gSteward.flagState == 7 && !leading)) {
        if (s == 10) {
          states.cautionFollowTime = 0.0f;
          if (states.aiState != 8 && states.aiState != 1 && states.aiState != 3) states.aiState = 18;
          states.storedPhase = gGame.racePhase;
        } else if (s == 11) {
          states.storedPhase = gGame.racePhase;
        }
        break;
      }
      // State 18 returns to driving at once. Other states get raceStatus 5 and pass through state
      // 6, which StateStep turns into 5 on its next run because the status already matches.
      if (states.aiState == 18) {
        states.aiState = 5;
      } else if (states.aiState != 5 && states.aiState != 3) {
        slot->scoring.raceStatus = 5;
        states.aiState = 6;
      }
      states.storedPhase = gGame.racePhase;
      states.cautionFollowTime = 0.0f;
      break;
    }
    case 17:
      if (slot->IsLocalPlayer()) break;
      states.nudgeTimer = clock + 0.75f;
      RequestPit(false);
      break;
    default:
      break;  // 2, 3, 14 and the rest: no reaction
  }
}

// One tick: a change of control mode is handled first, then a car under computer control runs
// either the driving steps (aiState 4 and up) or UpdateNotDriving. Both write to the controls
// record, which is copied to the car at the very end, so an early return skips that copy.
void AIDriver::Update() {
  VehicleSlot* slot = Slot();
  if (!slot) return;
  VehicleDynamics& car = slot->dynamics;
  if (car.controlMode != states.lastControlMode) {
    if (states.lastControlMode == 0 && car.controlMode == 1) {
      // From the player: blend from where the car is onto the lane it is nearest.
      const int32_t base = tracking.currentWaypoint && tracking.currentWaypoint->branchId != 0 ? 7 : 8;
      lines.forcedLineBase = base;
      lines.forcedLineOffset = tracking.lateral - PathLateral(base);
      lines.lineWord = 13;
      SetTargetPath(base, kBlend, true);
      lines.forcedLateral = 0.0f;
    }
    states.lastControlMode = car.controlMode;
  }
  if (car.controlMode != 1) return;

  const bool extra = IsExtraCar();
  if (states.aiState >= 4) {
    // StateStep and several later steps use the current waypoint without a null check of their
    // own.
    if (!tracking.currentWaypoint) return;
    if (!extra && !slot->IsLocalPlayer()) {
      race::NoteStep("AIDriver::PeriodicDecisions", slotIndex);
      PeriodicDecisions();
    }
    // The caps last one tick, so a state that wants one has to set it again in each StateStep. The
    // extra car's speedLimit is the exception and carries over.
    states.speedCap = kNoCap;
    if (!extra) states.speedLimit = kNoCap;
    speedWalk.speedTarget = kNoTarget;
    // False comes from the stall wait, state 10, where the rest of the driving steps must not run.
    if (!StateStep()) return;
    if (states.aiState == 4) {
      lines.lineLateral = CrawlLateral();
    } else {
      ComputeLineLateral();
    }
    if (!extra) FindNeighbours();
    ComputeSpeedTarget();
    ComputeLateralLimits();
    following.draftBonus = 0.0f;
    if (!extra) AnalyseTraffic();
    SmoothLateral();
    SteerAndPedals();
    // Path tracking marks a slow zone where the car runs below predictedSpeed. Without this cut, a
    // car slowing on purpose for its target would count as held up and mark the road behind it.
    if (speedWalk.speedTarget < speedWalk.predictedSpeed) speedWalk.predictedSpeed = speedWalk.speedTarget;
    ChooseGear();
    if (!extra) ChooseLine();
  } else if (!UpdateNotDriving()) {
    return;
  }
  car.throttle = controls.throttle;
  car.steering = controls.steering;
  car.brake = controls.brake;
}

// Sets this tick's caps, lines and lateral reach for the present state and may write the next one,
// whose case then runs on the following tick. It needs a slot and a current waypoint, both checked
// by Update.
bool AIDriver::StateStep() {
  VehicleSlot* slot = Slot();
  VehicleDynamics& car = slot->dynamics;
  const float pace = gSteward.formationSpeed;
  auto line_up_speed = [this] {
    return LineUpSpeed(gSteward.lineUp.CarAhead(slotIndex), gSteward.lineUp.CarAlongside(slotIndex));
  };
  const bool extra = IsExtraCar();
  tracking.carSpeed = std::sqrt(car.velocity[0] * car.velocity[0] + car.velocity[1] * car.velocity[1] +
                                car.velocity[2] * car.velocity[2]);
  // Comes before the switch so that a badly damaged or dry car overrides whatever it was doing.
  // State 4 has no case below; Update sees it and steers to the edge through CrawlLateral.
  if ((car.damageLevel >= 2.0f || car.fuel <= 0.001f) && states.aiState != 3) states.aiState = 4;
  if (RestartWindowOpen(clock)) tracking.currentWaypoint->MarkSpeedZone(&tracking.carSpeed, 0.1f, 1.0f, -1.0f);
  const float stallLateral = stallWaypoint ? stallWaypoint->dryLateral : 0.0f;
  const bool onPitBranchNow = tracking.currentWaypoint->branchId == 1 || tracking.currentWaypoint->branchId == 2;

  // Two stages: on the main path the plan is armed, and only an armed car that reaches branch 1
  // counts as being on the pit branch.
  auto arm = [&] {
    if (tracking.currentWaypoint->branchId == 0) {
      pitPlan.pitArmed = true;
    } else if (pitPlan.pitArmed && tracking.currentWaypoint->branchId == 1) {
      pitPlan.onPitBranch = true;
    }
  };

  switch (states.aiState) {
    case 5:
      break;
    case 6:
      if (slot->scoring.raceStatus == 5) states.aiState = 5;
      break;
    case 7:
      arm();
      // The approach lasts until the car is on the branch of its own stall. The extra car has no
      // such end here and stays on this path.
      if (!stallWaypoint || tracking.currentWaypoint->branchId != stallPitLane || extra) {
        following.closingGain = 3.0f;
        following.followGain = 2.0f;
        following.baseFollowGap = 9.0f;
        pitPlan.forkChoice = stallPitLane;
        if (!extra) {
          if (lines.lineWord == 15 || lines.lineWord == 17) {
            const int32_t line = lines.lineWord == 15 ? 7 : 8;
            SetTargetPath(line, kBlend, true);
            lines.blendStartOffset = 0.0f;
          } else if (lines.lineWord != 7 && !SetTargetPath(7, kBlend, false)) {
            states.pitEntrySlowUntil = clock + 2.0f;
          }
        } else {
          if (!tracking.lookAheadWaypoint || tracking.lookAheadWaypoint->marks != 6) {
            if (lines.lineWord == 16) {
              SetTargetPath(12, kBlend, false);
            } else if (lines.lineWord != 12) {
              SetMode(12);
            }
          }
          // The look-ahead chain follows a fork whose branchId equals this choice; branch 2 is
          // taken only on a short track with more than one pit lane.
          pitPlan.forkChoice = gTrackInfo.trackType == TrackInfo::kShortTrack && gAIDatabase.pitLanes > 1 ? 2 : 1;
        }
      }
      break;
    case 8:
      SetPitSpeedLimit();
      if (tracking.currentWaypoint->branchId == 0) states.aiState = slot->scoring.raceStatus == 5 ? 5 : 6;
      break;
    case 9:
      if (extra) {
        states.aiState = 16;
      } else if (stallLateral > 0.0f) {
        // Both ends of the reach collapse onto one point far to the left, so the car can only turn
        // out of the stall: a reach of -2 to 4 becomes -12 for both. With the stall at 6.0 the
        // state ends once the lateral is below 4.5.
        tracking.reach[0] = tracking.reach[1] = tracking.reach[0] - 10.0f;
        if (tracking.lateral < states.pitExitLateral - 1.5f) states.aiState = 16;
      } else {
        tracking.reach[0] = tracking.reach[1] = tracking.reach[1] + 10.0f;
        // On this side the end is judged by angle, not distance: once the car has turned more than
        // 0.55 rad (about 31 degrees) from the neighbouring spot's direction, the lock is
        // reversed. The index stops at 0 for the first stall.
        const int32_t before = slot->pitStall > 0 ? slot->pitStall - 1 : 0;
        float pos[3], ori[3];
        gAIDatabase.PitSpot(before, pos, ori);
        if (AngleBetween(car.angles[1], ori[1]) > 0.55f) {
          controls.steering = -1.0f;
          states.aiState = 16;
        }
      }
      break;
    case 10: {
      // In a race the release is asked for every tick, in other sessions every 4 s. A qualifying
      // car is not released from here.
      if (gGame.sessionType != kSessionQualify && clock >= pitPlan.stallTimer) {
        // A car with its stops used up drops to state 0, which the test for a state above 3 then
        // keeps from asking for a release.
        if (!InRace() && pitPlan.stopIndex >= pitPlan.stopCount) states.aiState = 0;
        if (slot->scoring.finishStatus == kRetired) states.aiState = 0;
        // Asked only for a car that would go: a release spends the 18-s spacing.
        if (states.aiState > 3 && gPitMan.MayPitNow(slot)) {
          controls.steering = 0.0f;
          controls.throttle = 0.0f;
          controls.brake = 1.0f;
          LaunchFromStall();
          slot->SetOnTrack(true);
          return false;
        }
        pitPlan.stallTimer = InRace() ? clock : clock + 4.0f;
      }
      controls.steering = 0.0f;
      controls.throttle = 0.0f;
      controls.brake = 1.0f;
      return false;
    }
    case 11:
      arm();
      if (lines.lineWord == 17) {
        SetTargetPath(8, kBlend, true);
      } else if (lines.lineWord != 7) {
        SetTargetPath(7, kBlend, true);
      }
      states.speedCap = pace;
      // With a formation speed of 28 and a line-up speed of 20, the larger is 0.8 * 28 = 22.4 and
      // the limit becomes 22.
      SetSpeedLimit(WholeMetres(std::max(line_up_speed(), 0.8f * pace)));
      pitPlan.forkChoice = stallPitLane;
      break;
    case 12:
      if (stallLateral < 0.0f) {
        tracking.reach[0] = tracking.reach[1];
        if (tracking.lateral < states.pitExitLateral - 2.5f) states.aiState = 18;
      } else {
        tracking.reach[0] = tracking.reach[1] = tracking.reach[1] + 20.0f;
        if (tracking.lateral > states.pitExitLateral + 2.5f) states.aiState = 18;
      }
      break;
    case 13:
      gPaceCar.Park(false);
      break;
    case 14:
      if (lines.lineWord == kLineNone) {
        SetTargetPath(LineUpParityLine(), kBlend, false);
      } else if ((lines.lineWord == 15 || lines.lineWord == 17) && tracking.currentWaypoint->branchId != 1) {
        SetTargetPath(lines.lineWord == 15 ? 7 : 8, kBlend, false);
      }
      states.speedCap = line_up_speed();
      if (slot->scoring.raceStatus == 9) states.aiState = 6;
      break;
    case 15:
      SetSpeedLimit(WholeMetres(pace));
      states.speedCap = pace;
      break;
    case 16:
      if (extra) {
        SetMode(gPaceCar.pullOffPending ? 5 : 12);
        states.aiState = 15;
        break;
      }
      // State 9 had squeezed the reach to one side; it is opened to the full road so the car can
      // straighten up. Within 0.25 rad of the waypoint's heading it counts as running along the
      // lane.
      tracking.reach[0] = -tracking.currentWaypoint->leftRoom;
      tracking.reach[1] = tracking.currentWaypoint->rightRoom;
      if (onPitBranchNow) {
        SetMode(tracking.lateral + 4.5f < tracking.currentWaypoint->rightRoom ? gAIDatabase.pitLaneLineCodes[0] : 7);
      } else {
        SetMode(6);
      }
      if (AngleBetween(car.angles[1], tracking.currentWaypoint->heading) < 0.25f) states.aiState = 8;
      break;
    case 17:
      SetTargetPath(LineUpParityLine(), kBlend, false);
      states.aiState = 14;
      break;
    case 18:
    case 19: {
      const bool outside = gSteward.lineUp.IsOutside(slotIndex);
      const bool holdPassed = clock >= lines.lineChangeHold;
      if (states.aiState == 18) {
        controls.throttleMemory = controls.throttle;
        states.speedCap = 0.8f * pace;
        if (!onPitBranchNow && lines.lineWord != 8 && holdPassed && !SetTargetPath(8, kBlend, false)) {
          if (!CarAheadWithin(30.0f)) states.cautionFollowTime += updatePeriod;
          if (states.cautionFollowTime > 5.0f) SetTargetPath(8, kBlend, true);
        }
        if (tracking.carSpeed > 1.5f * pace) {
          speedWalk.zoneSpeed = 1.5f * pace;
          tracking.currentWaypoint->MarkSpeedZone(&speedWalk.zoneSpeed, 0.5f, 1.0f, -1.0f);
        }
        // With a formation speed of 30 and a line-up speed of 20, the cap is 30 while the window
        // is open and 24 afterwards.
        states.speedCap =
            RestartWindowOpen(clock) ? std::max(pace, line_up_speed()) : std::max(states.speedCap, line_up_speed());
        if (!outside) states.aiState = 19;
      } else {
        states.speedCap = 0.8f * pace;
        if (holdPassed && !onPitBranchNow) SetTargetPath(7, kBlend, false);
        states.speedCap = std::max(states.speedCap, line_up_speed());
        // A car allowed more than the formation speed is still catching up, so it stays in this
        // column until its cap falls back.
        if (states.speedCap <= pace && outside) states.aiState = 18;
      }
      if ((slot->scoring.startLine && gSteward.flagState == 7) || gSteward.flagState == 0) states.aiState = 6;
      break;
    }
    default:
      break;
  }
  return true;
}

// Laterals are negative to the left and positive to the right. A car already past an edge stays on
// that side rather than crossing the road. On a tie the left wins: with rooms of 6 and 8 and a
// lateral of 1, both ways are 7.
float AIDriver::CrawlLateral() const {
  if (!tracking.currentWaypoint) return 0.0f;
  const float u = tracking.lateral;
  const float left = tracking.currentWaypoint->leftRoom, right = tracking.currentWaypoint->rightRoom;
  if (u < -left) return -tracking.currentWaypoint->outerLeftRoom;
  if (u > right) return tracking.currentWaypoint->outerRightRoom;
  // The nearer edge: u + left is the way to the left edge, right - u to the right one.
  return u + left <= right - u ? -tracking.currentWaypoint->outerLeftRoom : tracking.currentWaypoint->outerRightRoom;
}

// True means the parked inputs set here are to be copied to the car; false leaves its inputs
// alone.
bool AIDriver::UpdateNotDriving() {
  VehicleSlot* slot = Slot();
  if (IsExtraCar()) {
    tracking.chainRebuild = false;
    return false;
  }
  const bool retired = slot->scoring.finishStatus == kRetired;
  if (slot->dynamics.controlMode == 1 && states.aiState != 3 && !retired) {
    controls.throttle = 0.0f;
    if (states.aiState == 1 && slot->dynamics.pitState.pitRequest == 4) states.aiState = 5;
    // Comparing with the stored phase makes the reaction to a new phase happen once, not on every
    // tick.
    if (gGame.racePhase != states.storedPhase) {
      if (gGame.racePhase == 5 && states.aiState != 1) {
        const int32_t session = gGame.sessionType;
        if (session == kSessionQualify) {
          if (slotIndex == gSteward.qualifyingCar && slot->scoring.lapsCompleted == 0) LaunchFromStall();
        } else if (session == kSessionRace) {
          Start();
          states.aiState = 17;
        } else if (session != kSessionDrivingSchool) {
          states.aiState = 10;
        }
      }
      states.storedPhase = gGame.racePhase;
    }
    // Tested after the store above, so it also catches a phase 3 entered on this tick. State 17 is
    // a driving state, so Start is not repeated from here.
    if (states.storedPhase == 3) {
      Start();
      states.aiState = 17;
    }
    controls.brake = 1.0f;
    controls.steering = 0.0f;
    return true;
  }
  // State 3 marks the shutdown as done, so a retired car is stopped and taken out once.
  if (retired && states.aiState != 3) {
    states.aiState = 3;
    slot->dynamics.Stop();
    slot->SetActive(false);
    if (!slot->IsLocalPlayer()) slot->SetOnTrack(false);
    slot->SetLive(false);
  }
  return false;
}

bool AIDriver::PeriodicDecisions() {
  VehicleSlot* slot = Slot();
  if (clock >= states.pitCheckTime) {
    states.pitCheckTime = FLT_MAX;
    if (gGame.racePhase == 8) {
      RequestPit(false);
    } else {
      PitCheckGreen();
    }
  }
  // Reaches its full value one second after Rejoin has set it to zero.
  states.wanderRamp = std::min(states.wanderRamp + updatePeriod, 1.0f);
  if (clock >= states.decisionTime) {
    const float* v = slot->dynamics.velocity;
    const float speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (slot->scoring.finishStatus == kRetired && speed < 1.0f) states.aiState = 3;
    // TrackPathOnce tests the same time to activate the courtesy values, so moving it on affects
    // both.
    states.decisionTime = clock + gAIDecisionInterval;
    CheckCrippled();
    if (InRace()) Drift();
  }
  return true;
}

void AIDriver::LaunchFromStall() {
  VehicleSlot* slot = Slot();
  if (!slot) return;
  slot->SetActive(true);
  slot->SetOnTrack(true);
  slot->SetLive(true);
  slot->dynamics.StartEngine(false);
  // Without a stall waypoint the stall is taken to lie at -5, on the left. The value is kept in
  // pitExitLateral, from which state 9 measures how far the car has come out.
  const float stallLateral = stallWaypoint ? stallWaypoint->dryLateral : -5.0f;
  if (!IsExtraCar()) {
    // Full lock away from the pit wall.
    const bool right = stallWaypoint && stallLateral > 0.0f;
    controls.steering = right ? -1.0f : 1.0f;
    lines.lateralTarget = right ? 10.0f : -10.0f;
  }
  states.aiState = 9;
  speedWalk.stoppedInStall = false;
  states.pitExitLateral = stallLateral;
}

// The waypoints are cleared before TrackPath so that it searches afresh from the car's new place.
// The crossing time lies 5 s ahead to hold off slow-zone marking, and paceFraction is set
// afterwards because TrackPath overwrites it when it rebuilds the chain.
void AIDriver::Rejoin() {
  tracking.currentWaypoint = tracking.lookAheadWaypoint = nullptr;
  lines.nearLateralLimit[0] = -5.0f;
  lines.nearLateralLimit[1] = 5.0f;
  lines.farLateralLimit[0] = -100.0f;
  lines.farLateralLimit[1] = 100.0f;
  states.wanderRamp = 0.0f;
  controls.steering = 0.0f;
  states.crossingTime = RaceClock() + 5.0f;
  TrackPath();
  talent.paceFraction = 0.3f;
  states.aiState = 6;
  SetTargetPath(LineUpParityLine(), kBlend, false);
}
