// Traffic relations: per opponent, what this driver does about a car near it (follow,
// pass low or high, squeeze, push, hold station, give way, draft), the limits and
// line pushes that come of it each tick, the pass side a car ahead answers, and the
// courtesy rolls.
#include <algorithm>
#include <cmath>

#include "ai/ai_driver.h"
#include "ai/steward.h"
#include "ai/waypoint.h"
#include "common/random.h"
#include "race/dynman.h"
#include "race/vehicle_slot.h"
#include "shell/game.h"

namespace {

// The 2-s window after the line-up changed, when cars may still swap places.
bool RestartWindowOpen(float clock) { return clock < gSteward.lineUpChangeTime; }

// Guards the indexing of gDynMan.slots and of the per-opponent arrays.
bool IsOpponent(int32_t slot) { return slot >= 0 && slot < DynMan::kMaxActive; }

bool OnMain(const Waypoint* w) { return w && w->branchId == 0; }

// Floors a product that may be huge or not a number into an int without overflow.
int32_t FloorClamped(float x) {
  // Infinity gives 0 too; clamp would let a NaN through, and converting that to an int is
  // undefined.
  if (!std::isfinite(x)) return 0;
  return static_cast<int32_t>(std::floor(std::clamp(x, -100000.0f, 100000.0f)));
}

// True when the look-ahead point has moved to another branch, as at a fork. NeighbourRelation then
// drops the sideways limits.
bool LookAheadElsewhere(const AIDriver& d) {
  const Waypoint* c = d.tracking.currentWaypoint;
  const Waypoint* la = d.tracking.lookAheadWaypoint;
  return c && la && la->branchId != c->branchId;
}

// Pass low (8) when the asked car lies above the asker's line - 1 and leaves room
// below; pass high (9) when it lies below that line and leaves room above.
int32_t SideByLateral(float lateral, float line, const Waypoint& w, int32_t otherwise) {
  if (lateral > line - 1.0f && lateral > 3.0f - w.leftRoom) return 8;
  if (lateral < line && lateral < w.rightRoom - 4.0f) return 9;
  return otherwise;
}

}  // namespace

void AIDriver::SetSideTimer(int32_t slot) {
  // An aggressive driver gets a shorter timer: aggression 0.75 gives 0.5. While it is above zero,
  // ApplyRelation skips line actions 8 and 9 against this opponent.
  if (slot >= 0 && slot < kOpponents) following.opponentTimer[slot] = 1.25f - talent.aggression;
}

void AIDriver::ClearSideTimer(int32_t slot) {
  if (slot >= 0 && slot < kOpponents) following.opponentTimer[slot] = -1.0f;
}

void AIDriver::TickOpponentTimers() {
  FollowingRecord& f = following;
  for (int32_t i = 0; i < gDynMan.ActiveCountBounded(); ++i) {
    const VehicleSlot* s = gDynMan.activeList[i];
    if (s && IsOpponent(s->slotId)) f.opponentTimer[s->slotId] -= updatePeriod;
  }
  for (int32_t i = 0; i < kNeighbours; ++i) {
    const int32_t slot = f.neighbours[i].slot;
    if (!IsOpponent(slot)) continue;
    bool beside = false;
    // Relies on the enum order: each class from kAheadLow to the last counts as beside.
    for (int32_t c = kAheadLow; c < kTrafficClasses; ++c) beside = beside || f.classIndex[c] == i;
    float& t = f.sideBySideTime[slot];
    // Time beside builds up by the tick but drains by a whole 1.0 per call, so a short separation
    // wipes most of it. NeighbourRelation reads it before it rolls for code 22.
    t = beside ? t + updatePeriod : std::max(t - 1.0f, 0.0f);
  }
}

void AIDriver::ActivateCourtesy() {
  // Element 0 holds the fresh roll and element 1 the value in force. CourtesyRolls writes 0 and
  // reads other drivers' 1, so the rolls do not depend on the order of the drivers until this copy
  // is made.
  for (auto& pair : following.courtesy) pair[1] = pair[0];
}

void AIDriver::CourtesyRolls() {
  const VehicleSlot* own = Slot();
  if (!own || IsExtraCar()) return;
  for (int32_t i = 0; i < gDynMan.ActiveCountBounded(); ++i) {
    const VehicleSlot* s = gDynMan.activeList[i];
    if (!s || !IsOpponent(s->slotId) || s->slotId == slotIndex) continue;
    const int32_t other = s->slotId;
    const AIDriver& o = s->driver;
    // A threshold in thousandths: aggression 0.75 against status 0.5 gives (0.75 - 0.25) * 150 =
    // 75, so 75 of 1000 rolls set 0. NeighbourRelation considers codes 13 and 23 only while the
    // value in force is 0.
    int32_t m = FloorClamped((talent.aggression - 0.5f * o.talent.status) * 150.0f);
    for (const Neighbour& n : following.neighbours) {
      if (n.slot != other) continue;
      // For a car in the neighbour list the skill gap scales the threshold: 0.0625 better turns 75
      // into 7.25 * 75, floored to 543. Being over 0.01 worse makes a positive threshold negative,
      // and no roll falls below it.
      m = FloorClamped(((talent.paceSkill - o.talent.paceSkill) * 100.0f + 1.0f) * static_cast<float>(m));
      break;
    }
    const int32_t x = SwRand() % 1000;
    // Status 0.5 and courtesy 0.5 give 1000 - 100 = 900, so rolls of 901 to 999 set 1. The low
    // threshold is tested first and wins if the two overlap.
    const int32_t giveWay = 1000 - FloorClamped((0.5f * o.talent.status + 0.5f * talent.courtesyValue) * 200.0f);
    uint8_t& rolled = following.courtesy[other][0];
    if (x < m) {
      rolled = 0;
    } else if (x > giveWay) {
      rolled = 1;
    } else if (slotIndex >= 0 && slotIndex < kOpponents) {
      // The middle band copies what the other driver has in force towards this car.
      rolled = o.following.courtesy[slotIndex][1];
    }
  }
}

// Runs on the car ahead, with the asker behind it. Returns 8 (pass low), 9 (pass high) or 20 (no
// side); each later test can replace the earlier answer.
int32_t AIDriver::PassSide(int32_t asker, float along, float closing, float lateral, Waypoint* waypoint) {
  if (!tracking.currentWaypoint || !waypoint || !IsOpponent(asker)) return 20;
  AIDriver& a = gDynMan.slots[asker].driver;
  const float line = a.BlendedLineLateral(waypoint);
  int32_t result = 20;
  // closing is this car's speed less the asker's, so it is negative while the gap shrinks. An
  // along of 14 with closing -6 gives (14 - 4) / 6 = 1.67 s, near enough to answer.
  if (gSteward.flagState == 0 && closing < -0.1f && std::max(along - 4.0f, 0.0f) / -closing < 2.0f)
    result = SideByLateral(lateral, line, *waypoint, 20);
  const bool askerOnPitLane = a.tracking.currentWaypoint && a.tracking.currentWaypoint->branchId == 1;
  // A car well off the pace answers whatever the closing speed, and keeps the earlier answer when
  // neither side fits.
  if (talent.paceFraction < 0.7f && clock - states.crossingTime > 1.0f &&
      !(OnMain(tracking.currentWaypoint) && askerOnPitLane))
    result = SideByLateral(lateral, line, *waypoint, result);
  const VehicleSlot* own = Slot();
  // This rule has the last word, and when it applies it names a side, never 20.
  if (own && own->scoring.HoldsCautionPlace()) {
    const int32_t mine = gSteward.lineUp.Place(slotIndex);
    const int32_t its = gSteward.lineUp.Place(asker);
    // An asker that belongs ahead in the line-up is let through, unless the running
    // order already has it at its place.
    if (mine >= 0 && its >= 0 && its < mine && gSteward.RunningOrderVehicle(its) != asker)
      result = lateral < line && lateral < waypoint->rightRoom - 3.0f ? 9 : 8;
  }
  return result;
}

// Works in stages: the AI state and traffic class pick a relation code, the code sets
// n.speedAction and n.lineAction, and the caution line-up may override them. The code lives in
// f.relation and carries over between calls, so several branches test its old value; the actions
// start from 0 on each call and are carried out by ApplyRelation.
void AIDriver::NeighbourRelation(int32_t index, int32_t cls) {
  if (index < 0 || index >= kNeighbours || cls < 0 || cls >= kTrafficClasses) return;
  FollowingRecord& f = following;
  Neighbour& n = f.neighbours[index];
  if (!IsOpponent(n.slot)) return;
  VehicleSlot& ns = gDynMan.slots[n.slot];
  AIDriver& o = ns.driver;
  int32_t& code = f.relation[n.slot];
  n.lineAction = n.speedAction = 0;
  n.followGap = 0.0f;
  const float v = tracking.carSpeed;
  const float along = n.probeAlong[std::clamp(f.classProbe[cls], 0, 2)];
  const bool low = cls == kAheadLow || cls == kAlongsideLow || cls == kBehindLow;
  const bool sideClass = cls == kAheadLow || cls == kAheadHigh;
  const bool alongside = cls == kAlongsideLow || cls == kAlongsideHigh;
  const float myPace = talent.paceFraction, itsPace = o.talent.paceFraction;
  const float base = f.baseFollowGap;
  // Projects the own speed over the gap beyond trendFloor, at least 1 m, and counts only a falling
  // trend. At speed 50, trend -0.5, along 13 and floor 3 the closing speed is measured against 45.
  auto askPassSide = [&](float trendFloor) {
    const float closing =
        n.alongSpeed - (v + std::min(tracking.carSpeedTrend * std::max(along - trendFloor, 1.0f), 0.0f));
    return o.PassSide(slotIndex, along, closing, n.waypointLateral, n.waypoint);
  };
  const int32_t state = states.aiState;
  if (state == 5) {
    if (cls == kAhead) {
      const int32_t side = askPassSide(3.0f);
      const bool passAllowed = clock >= f.passBlockedUntil;
      if ((side == 8 || side == 9) && passAllowed) code = side;
      // Codes 21 and 23 outlive an answer of 20, so a push already begun goes on. Other codes drop
      // to 20 and may roll again for 23 or 13.
      if (side == 20 && passAllowed && code != 21 && code != 23) {
        code = 20;
        const bool freeRunning = clock >= f.freeRunningUntil;
        if (freeRunning && f.courtesy[n.slot][1] == 0 && o.talent.paceSkill < talent.paceSkill) {
          const int32_t r = SwRand() % 100;
          // At aggression 0.5, rolls 51 to 99 choose 23, which first drops back; the rest choose
          // 13, which pushes at once, with a hitCounter of 2.
          if (100.0f * talent.aggression < static_cast<float>(r)) {
            code = 23;
          } else {
            f.hitCounter = FloorClamped(5.0f * talent.aggression);
            code = 13;
          }
        }
      }
      // Also tests a side kept from an earlier call, so a pass whose side has since filled falls
      // back to following.
      if (code == 9 && !SideFree(false)) code = 20;
      if (code == 8 && !SideFree(true)) code = 20;
      // Set after the choice above, so a side picked in this call stands. passAhead tests the same
      // time and then takes speed action 2 in place of following.
      if (n.alongSpeed < 10.0f && OnMain(tracking.currentWaypoint)) f.passBlockedUntil = clock + 4.0f;
    } else if (sideClass) {
      if (n.timeToContact >= 3.0f && along >= 8.0f) {
        // A code of 22 won alongside is kept here, until the car comes closer.
        if (code != 22) {
          code = 0;
          n.speedAction = 2;
        }
      } else if (itsPace < 0.8f * myPace) {
        code = low ? 10 : 11;
      } else {
        code = 0;
        n.speedAction = 2;
      }
    } else if (alongside) {
      n.lineAction = low ? 8 : 9;
      if (code == 22) {
        n.speedAction = 3;
      } else {
        code = 0;
        n.speedAction = 2;
        // Needs nobody straight ahead and nobody ahead on the side away from this neighbour.
        const bool clearAhead = f.classIndex[kAhead] < 0 && f.classIndex[low ? kAheadHigh : kAheadLow] < 0;
        float& sideBySide = f.sideBySideTime[n.slot];
        if (clearAhead && sideBySide > 6.0f * gAIDecisionInterval) {
          // Quartering the time before the roll spaces out the attempts: the pair must run beside
          // each other past the threshold again.
          sideBySide *= 0.25f;
          const int32_t its = SwRand() % 100;
          const int32_t mine = SwRand() % 100;
          // Each roll is weighted by its driver's aggression: 50 * 0.4 = 20 against 30 * 0.8 = 24
          // wins code 22, whose speed action 3 gives the draft bonus.
          if (static_cast<float>(its) * o.talent.aggression < static_cast<float>(mine) * talent.aggression) {
            code = 22;
            n.speedAction = 3;
          }
        }
      }
    } else if (cls == kBehindLow || cls == kBehindHigh) {
      code = 0;
    } else if (code != 22) {
      code = 0;
    }
    // Comes last so that the drafting partner is followed whatever its class chose.
    if (n.slot == f.draftingPartner) code = 1;
  } else if (state == 6 || state == 7 || state == 11) {
    if (sideClass) {
      if (itsPace < 0.8f * myPace) {
        code = low ? 10 : 11;
      } else {
        code = 0;
        n.speedAction = 2;
      }
    } else if (alongside) {
      code = 0;
      n.speedAction = 2;
      n.lineAction = low ? 8 : 9;
      if (LookAheadElsewhere(*this)) n.lineAction = 0;
      if (ns.IsLocalPlayer() && along < 0.0f && std::fabs(n.lateral) <= 1.5f) n.lineAction = 0;
    } else if (cls == kAhead) {
      code = 20;
      float& overlap = f.overlapTimer[n.slot];
      // The own pace counts as at least 0.3, so a slow car can still build up the timer. An
      // advantage above 0.04 must last over 2 s, unless the other has less than half our pace. The
      // side is then asked once and the timer restarts, so calls in between give 20.
      if (std::max(myPace, 0.3f) > itsPace + 0.04f) {
        overlap += updatePeriod;
        if (overlap > 2.0f || itsPace < 0.5f * myPace) {
          overlap = 0.0f;
          code = askPassSide(5.0f);
        }
      } else {
        overlap = std::max(overlap - updatePeriod, 0.0f);
      }
      const bool lowFree = SideFree(true), highFree = SideFree(false);
      // Only turns round a pass already chosen; a code of 20 stays.
      if (lowFree && !highFree && code == 9) code = 8;
      if (highFree && !lowFree && code == 8) code = 9;
    } else {
      code = 0;
    }
  } else if (state == 8 || state == 16) {
    // A nearly stopped car is treated as an obstacle: one lying high gets 11, which lowers our
    // high limit, and one lying low gets 10.
    if (n.alongSpeed < 5.0f) {
      code = n.lateral > 0.0f ? 11 : 10;
    } else if (cls == kAhead) {
      code = 20;
    } else if (sideClass) {
      code = itsPace < 0.5f ? (low ? 10 : 11) : 20;
    } else if (alongside) {
      code = along < 0.0f || itsPace < 0.5f ? (low ? 10 : 11) : 20;
    } else {
      code = 0;
    }
  } else if (state == 18 || state == 19) {
    code = 0;
    if (RestartWindowOpen(clock)) {
      if (sideClass || alongside) code = low ? 10 : 11;
      if (cls == kAhead) code = askPassSide(3.0f);
    }
  } else {
    code = 0;
  }
  if ((code == 10 || code == 11) && LookAheadElsewhere(*this)) code = 0;

  const int32_t carAheadInLine = gSteward.lineUp.CarAhead(slotIndex);
  switch (code) {
    case 8:
    case 9: {
      const bool passLow = code == 8;
      if (state == 18) {
        // The time adds up over calls, and past 5 s of passing the driver changes to state 19.
        states.cautionFollowTime += updatePeriod;
        if (states.cautionFollowTime > 5.0f) states.aiState = 19;
      }
      const bool sideFree = SideFree(passLow);
      // n.lateral is the other car's offset from ours, so a low pass wants it more than 2.1 above.
      // With a car alongside on the pass side the offset alone decides; otherwise a free side also
      // lets the pass go on.
      const bool hold =
          passLow ? (CarAlongside(true) ? n.lateral <= 2.1f : n.lateral < 2.1f && !sideFree)
                  : (CarAlongside(false) ? n.lateral >= -2.1f : n.lateral > -2.1f && !sideFree);
      if (hold) {
        code = 20;
        n.followGap = base;
        n.speedAction = 1;
        n.lineAction = 0;
        // Leaves before the line-up rule and the last line adjustment below.
        return;
      }
      auto passAhead = [&] {
        n.lineAction = passLow ? 5 : 4;
        // k is the distance closed in 3 s. With relative speed -5 and along 11, g = 6 / 15 = 0.4,
        // so an offset above 0.6 * 3 = 1.8 m lets the pass run on; less means following at the
        // base gap.
        const float k = std::max(-3.0f * n.relativeAlongSpeed, 0.001f);
        const float g = std::min(std::max(along - 5.0f, 0.0f) / k, 1.0f);
        if ((1.0f - g) * 3.0f < std::fabs(n.lateral) || clock < f.passBlockedUntil) {
          n.speedAction = 2;
        } else {
          n.speedAction = 1;
          n.followGap = base;
        }
      };
      if (along > 0.0f) {
        passAhead();
      } else if (!passLow && along >= -5.0f) {
        if (n.relativeAlongSpeed > 0.0f) {
          code = 20;
        } else {
          passAhead();
        }
      } else {
        code = 0;
      }
      break;
    }
    case 10:
      if (state == 18 && n.slot == carAheadInLine) {
        n.speedAction = 1;
        n.followGap = 8.0f;
        // The cap grows with the gap to let the car catch up: 20 m gives 1.2 times the formation
        // speed, and 50 m or more gives 1.5.
        states.speedCap = std::min(states.speedCap, std::min(1.0f + 0.01f * along, 1.5f) * gSteward.formationSpeed);
      } else {
        n.speedAction = 2;
      }
      n.lineAction = 8;
      break;
    case 11:
      if (state == 18) {
        n.speedAction = n.slot == carAheadInLine ? 4 : 2;
      } else if (state == 7 && (along >= 10.0f || -n.relativeAlongSpeed <= 0.5f * v)) {
        // followGap is still the 0 set at the top, so only the closing speed asks for room.
        n.speedAction = 1;
      } else {
        n.speedAction = 2;
      }
      n.lineAction = 9;
      break;
    default:
      break;
  }
  auto push = [&](float within, float blocked) {
    if (OnMain(tracking.currentWaypoint) && along < within) SetTargetPath(7, kBlendRate, false);
    // Writes into the other driver's record. Each call while the push lasts renews the time.
    o.following.moveHighUntil = clock + 1.0f;
    f.passBlockedUntil = clock + blocked;
    n.lineAction = 0;
  };
  switch (code) {
    case 1:
      n.followGap = base;
      n.speedAction = 1;
      n.lineAction = 1;
      break;
    case 13:
      push(5.4f, 4.0f);
      n.speedAction = n.lateral > 0.0f ? 2 : 1;
      break;
    case 20:
      n.followGap = base;
      n.speedAction = 1;
      break;
    case 21:
      push(7.0f, 2.0f);
      n.speedAction = 2;
      break;
    case 23:
      if (along > 20.0f) code = 21;
      // Asks for 1 m more than the present gap, so the car keeps dropping back. Beyond 20 m the
      // code becomes 21, and the push starts on the next call.
      n.followGap = along + 1.0f;
      n.speedAction = 1;
      break;
    default:
      break;
  }
  // The car ahead in the line-up is followed at 8 m whatever was chosen above, and our place,
  // inside or outside, picks the state.
  if (n.slot == carAheadInLine && along > 0.0f) {
    n.speedAction = 1;
    n.followGap = 8.0f;
    if (state == 18 || state == 19) states.aiState = gSteward.lineUp.IsOutside(slotIndex) ? 18 : 19;
  }
  // Against a far slower car, say 0.6 against 1.0, the line change becomes a limit on the side
  // where that car lies.
  if ((n.lineAction == 4 || n.lineAction == 5) && itsPace * 1.5f < myPace) n.lineAction = n.lineAction == 4 ? 8 : 9;
}

// Carries out the actions NeighbourRelation left, speed before line. speed is the own speed and
// along the gap; a value that is not finite does nothing.
void AIDriver::ApplyRelation(int32_t index, float speed, float along) {
  if (index < 0 || index >= kNeighbours) return;
  FollowingRecord& f = following;
  Neighbour& n = f.neighbours[index];
  if (!IsOpponent(n.slot) || !std::isfinite(speed) || !std::isfinite(along)) return;
  VehicleSlot& ns = gDynMan.slots[n.slot];
  AIDriver& o = ns.driver;
  const float v = speed;
  const float vn = n.speed;
  const float aggression = std::max(talent.aggression, 0.01f);

  switch (n.speedAction) {
    case 1: {
      // With followGap 5, closingGain 0.5 and speeds 60 and 50, desired is 10. At a gap of 8,
      // aggression 0.5 and followGain 1 the limit is 60 - 2 / 0.5 = 56. Low aggression brakes
      // harder, and its floor of 0.01 prevents a division by zero.
      float desired = n.followGap + f.closingGain * (v - vn);
      // On the main track a faster car ahead cannot shrink the gap below followGap; on other
      // branches it can.
      if (OnMain(tracking.currentWaypoint)) desired = std::max(desired, n.followGap);
      if (along < desired) LimitSpeed(v + (along - desired) / aggression * f.followGain);
      break;
    }
    case 2: {
      if (along > 0.0f && pitPlan.forkChoice != 1 && o.states.aiState == 7 && clock < o.states.pitEntrySlowUntil)
        LimitSpeed(v - 0.5f);
      if (along <= 0.0f) break;
      const bool pitLane = tracking.currentWaypoint && tracking.currentWaypoint->branchId != 0;
      // In a pit lane offsets count a quarter, so a car 6 m aside is treated as 1.5 m and still
      // holds us back.
      const float c = std::fabs(n.relativeLateral) * (pitLane ? 0.25f : 1.0f);
      const float its = along < 12.0f ? v + n.relativeAlongSpeed : vn;
      if (along <= 10.0f && c < 2.0f) {
        LimitSpeed(std::max(its + 2.0f, 20.0f));
      } else if (c < 10.0f) {
        // More offset allows more speed: at c = 6 a car doing 40 gives 47. Beyond 10 m of gap this
        // also covers c below 2, where c = 0 gives 0.5 less than its speed.
        LimitSpeed(std::max(its + 2.0f + 1.25f * (c - 2.0f), 20.0f));
      }
      break;
    }
    case 3:
      f.draftBonus = 4.0f;
      break;
    case 4:
      LimitSpeed(vn - 2.0f);
      break;
    default:
      break;
  }

  switch (n.lineAction) {
    case 1: {
      const int32_t line = o.lines.lineWord;
      if (line < 6 || line > 11) break;
      // Following the partner into the groove needs both sides free; otherwise the hold on line
      // changes ends and the partnership is dropped.
      if (line == kLineGroove && !(SideFree(true) && SideFree(false))) {
        lines.lineChangeHold = std::min(lines.lineChangeHold, clock);
        f.draftingPartner = -1;
        break;
      }
      // SetTargetPath comes last in the condition, so it is tried only once the other tests pass.
      // Its refusal ends the partnership.
      if (clock >= lines.lineChangeHold && line != lines.lineWord && lines.lineWord >= 6 &&
          !SetTargetPath(line, kBlendRate, false))
        f.draftingPartner = -1;
      break;
    }
    case 8:
    case 9: {
      if (f.opponentTimer[n.slot] > 0.0f) break;
      const bool low = n.lineAction == 8;
      const float k = low ? 2.8f : 3.2f;
      const float side = std::fabs(along) < 10.0f ? n.lateral : n.relativeLateral;
      // The margin fades from 10 to 20 m ahead: at 15 m the low value 2.8 becomes 1.4, and from 20
      // m it is 0 and sets no limit. Contact due in under 5 s restores it in full.
      float margin = along < 10.0f ? k : (1.0f - (std::min(along, 20.0f) - 10.0f) * 0.1f) * k;
      if (n.timeToContact < 5.0f) margin = std::max(margin, k);
      if (margin <= 0.0f) break;
      const float drift = n.relativeLateralSpeed * updatePeriod;
      const float before = lines.relativeRange[low ? 0 : 1];
      if (low) {
        // Drift counts only when it moves the other car towards us, so it can tighten the limit
        // but not loosen it.
        PushLowLimit(tracking.lateral + side + margin + std::max(drift, 0.0f), false);
      } else {
        PushHighLimit(tracking.lateral + side - margin + std::min(drift, 0.0f), false);
      }
      const int32_t s = low ? 0 : 1;
      // If the limit moved and the other car has less clearance on that side, its timer against us
      // starts and it ignores our limits for a while, so one of the pair yields and not both.
      if (lines.relativeRange[s] != before && o.lines.sideClearance[s] < lines.sideClearance[s]) {
        o.SetSideTimer(slotIndex);
      } else {
        o.ClearSideTimer(slotIndex);
      }
      break;
    }
    case 4:
    case 5: {
      const bool low = n.lineAction == 5;
      if (low ? n.relativeLateral < 2.2f : n.relativeLateral > -2.2f) {
        bool taken = false;
        // No new line is taken while a blend is under way; the car then holds the other's speed
        // until the offset reaches 2.2 m.
        if (lines.blendFraction <= 0.0f) {
          const int32_t line = SideLineIfClear(low, n.waypointLateral);
          taken = line != kLineNone && SetTargetPath(line, kBlendRate, false);
        }
        if (!taken) LimitSpeed(vn);
      }
      if (std::fabs(n.lateral) <= 1.9f && n.timeToContact < 3.0f) LimitSpeed(vn - 2.0f);
      break;
    }
    default:
      break;
  }
}
