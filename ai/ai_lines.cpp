// Lines: the laterals of the line codes, blended changes between them, the range
// the lateral target may take and the line choice.
#include <algorithm>
#include <cmath>

#include "ai/ai_db.h"
#include "ai/ai_driver.h"
#include "race/step_probe.h"
#include "race/vehicle_slot.h"
#include "shell/game.h"

namespace {

constexpr float kClearForSideLines_m = 400.0f;

// The table's lateral of a line at w, without the wander. Lines 13 and 14 name a
// base line; a base that is itself 13 or 14 counts as the waypoint's line.
float TableLateral(const AIDriver& d, int32_t line, Waypoint& w, const Waypoint& current, const Waypoint& la,
                   int32_t depth) {
  switch (line) {
    case 0:
    case 1: {
      // Picks the side the car is nearer to; the extra 1 sends a centred car with equal rooms to
      // the low side. The lateral lies midway between w's edge and a point 1.5 inside the
      // look-ahead's outer edge: leftRoom 6 and outerLeftRoom 10 give 0.5 * (-6 - 8.5) = -7.25.
      const bool low = current.rightRoom - d.tracking.lateral + 1.0f > d.tracking.lateral + current.leftRoom;
      return low ? 0.5f * (-w.leftRoom + (-la.outerLeftRoom + 1.5f)) : 0.5f * (w.rightRoom + la.outerRightRoom - 1.5f);
    }
    case 5:
      return w.LaneLateral(0) - 6.5f;
    case 6:
      return w.LaneLateral(0) - 3.5f;
    case 7:
      return w.LaneLateral(0);
    case 8:
      return w.LaneLateral(1);
    case 9:
      return w.LaneLateral(1) + 3.5f;
    case 10:
      return -3.5f;
    case 11:
      if (d.lines.mixMode == 1) return d.lines.mixFraction * w.LaneLateral(0);
      if (d.lines.mixMode == 2) return d.lines.mixFraction * w.LaneLateral(1);
      return 0.0f;
    case 12:
      return w.LaneLateral(0) + 2.25f;
    case 13:
      return (depth > 0 ? 0.0f : TableLateral(d, d.lines.forcedLineBase, w, current, la, depth + 1)) +
             d.lines.forcedLineOffset;
    case 14:
      return (depth > 0 ? 0.0f : TableLateral(d, d.lines.blendBaseLine, w, current, la, depth + 1)) +
             d.lines.blendOffset;
    case 15:
      return w.LaneLateral(3);
    case 16:
      return 0.5f * (w.LaneLateral(3) + w.LaneLateral(4));
    case 17:
      return w.LaneLateral(4);
    default:
      return 0.0f;
  }
}

}  // namespace

// A null w means the look-ahead waypoint, or the current one when there is no look-ahead. With
// neither, and for a result that is not finite, the lateral is 0.
float AIDriver::PathLateral(int32_t line, Waypoint* w) {
  if (!w) w = tracking.lookAheadWaypoint ? tracking.lookAheadWaypoint : tracking.currentWaypoint;
  if (!w) return 0.0f;
  const Waypoint& current = tracking.currentWaypoint ? *tracking.currentWaypoint : *w;
  const Waypoint& la = tracking.lookAheadWaypoint ? *tracking.lookAheadWaypoint : *w;
  float l = TableLateral(*this, line, *w, current, la, 0);
  // The period has to be above 0 because it divides the clock. Subtracting the amplitude shifts
  // the wander to one side: amplitude 0.5 at ramp 1 swings the line between -1 and 0, not between
  // -0.5 and 0.5.
  if (gGame.sessionType != kSessionQualify && states.wanderPeriod > 0.0f)
    l += (std::sin(clock / states.wanderPeriod) * states.wanderAmplitude - states.wanderAmplitude) * states.wanderRamp;
  return std::isfinite(l) ? l : 0.0f;
}

int32_t AIDriver::NearestLine(bool force) {
  const VehicleSlot* slot = Slot();
  if (!force && slot && slot->dynamics.controlMode != 0) return lines.lineWord;
  int32_t best = 7;
  float bestDistance = 0.0f;
  bool first = true;
  for (const int32_t line : {7, 8, 11, 9, 6}) {
    const float d = std::fabs(PathLateral(line) - tracking.lateral);
    if (first || d < bestDistance) {
      best = line;
      bestDistance = d;
      first = false;
    }
  }
  return best;
}

// Starts a blend to another line, or refuses. False leaves the line and a running blend as they
// were; true also covers a request for the line already held, which does not restart the blend.
bool AIDriver::SetTargetPath(int32_t line, float rate, bool forced) {
  race::NoteStep("AIDriver::SetTargetPath", slotIndex);
  if (line < 0 || line >= kLineNone) return false;
  if (!IsExtraCar()) {
    if (controls.slipCounter > 4) return false;
    // A lower target lateral needs the low side free, otherwise the high side must be. Lines above
    // 6 at an equal lateral need neither. Forced requests and lines from 15 up skip this test, but
    // not the slip test above.
    if (line < 15 && !forced) {
      const float to = PathLateral(line), from = PathLateral(lines.lineWord);
      if (to < from) {
        if (!SideFree(true)) return false;
      } else if (!(line > 6 && to == from) && !SideFree(false)) {
        return false;
      }
    }
  }
  if (tracking.currentWaypoint) {
    Waypoint& cw = *tracking.currentWaypoint;
    if (line == 6 && cw.GetClearDistance(0) < kClearForSideLines_m) return false;
    if (line == 9 && cw.GetClearDistance(1) < kClearForSideLines_m) return false;
    if (line == 10 && cw.LaneLateral(0) - 1.0f > -3.5f && cw.GetClearDistance(0) < kClearForSideLines_m) return false;
  }
  lines.lastLineRequest = {line, rate, forced};
  if (line == lines.lineWord) return true;

  if (lines.blendFraction > 0.0f) {
    // A change during a blend starts from where the blend stands: line 14 holds it.
    const int32_t base = lines.blendFraction > 0.5f ? lines.previousLine : lines.lineWord;
    if (base != 14) lines.blendBaseLine = base;
    lines.blendOffset = lines.lineLateral - PathLateral(lines.blendBaseLine);
    lines.previousLine = 14;
  } else {
    lines.previousLine = lines.lineWord;
  }
  lines.lineWord = line;
  VehicleSlot* slot = Slot();
  if (tracking.currentWaypoint && tracking.lookAheadWaypoint &&
      tracking.currentWaypoint->branchId == tracking.lookAheadWaypoint->branchId) {
    const float from = slot && slot->dynamics.controlMode == 0 ? tracking.lateral : lines.lateralTarget;
    lines.blendStartOffset = from - PathLateral(lines.previousLine);
  }
  lines.blendFraction = 1.0f;
  lines.blendBlockedTime = 0.0f;
  lines.blendRate = rate;
  lines.blendLargestOffset = 100.0f;
  lines.blendBlocked = 0;
  lines.lineChangeHold = clock + 10.5f - 6.5f * talent.aggression;
  return true;
}

Waypoint* AIDriver::ChainWaypoint() const {
  return tracking.lookAheadWaypoint ? tracking.lookAheadWaypoint : tracking.currentWaypoint;
}

float AIDriver::BlendedLineLateral(Waypoint* w) {
  const float l = PathLateral(lines.lineWord, w);
  if (!(lines.blendFraction > 0.0f)) return l;
  return l * (1.0f - lines.blendFraction) + PathLateral(lines.previousLine, w) * lines.blendFraction;
}

// Has to run before ComputeLateralLimits and SmoothLateral, which measure from lineLateral. It
// reads blendBlocked as SmoothLateral last left it, so a held target stops the countdown one pass
// later.
void AIDriver::ComputeLineLateral() {
  race::NoteStep("AIDriver::ComputeLineLateral", slotIndex);
  if (states.aiState == 4) {
    lines.lineLateral = CrawlLateral();
    return;
  }
  float l = PathLateral(lines.lineWord);
  if (!(lines.blendFraction > 0.0f)) {
    lines.blendFraction = 0.0f;
    lines.lineLateral = l;
    lines.blendDirection = 0;
    return;
  }
  if (!lines.blendBlocked) {
    lines.blendFraction -= lines.blendRate;
    // Float steps of the rate leave a crumb short of the end.
    if (lines.blendFraction < 1e-4f) lines.blendFraction = 0.0f;
  } else if (tracking.currentWaypoint && tracking.currentWaypoint->branchId != 1 &&
             tracking.currentWaypoint->branchId != 2) {
    lines.blendBlockedTime += updatePeriod;
    if (lines.blendBlockedTime > 2.0f && lines.previousLine != 14) {
      std::swap(lines.lineWord, lines.previousLine);
      lines.blendFraction = 1.0f - lines.blendFraction;
      lines.blendLargestOffset = 100.0f;
      // The clock starts again, or it would turn back at the next tick.
      lines.blendBlockedTime = 0.0f;
      l = PathLateral(lines.lineWord);
    }
  }
  const float p = PathLateral(lines.previousLine);
  float lat = l * (1.0f - lines.blendFraction) + p * lines.blendFraction;
  if (lines.lineWord < 15) {
    const float offset = std::fabs(lat - l);
    // For lines below 15 the distance to the new line may not grow again during a blend. With the
    // new line at 0, the previous at 8 and a limit of 3, fraction 0.5 would give 4, so it is cut
    // to 3 / 8 = 0.375. Lines closer than 0.1 end the blend, which avoids dividing by almost
    // nothing.
    if (offset > lines.blendLargestOffset) {
      const float span = std::fabs(p - l);
      lines.blendFraction = span < 0.1f ? 0.0f : lines.blendLargestOffset / span;
      lat = l * (1.0f - lines.blendFraction) + p * lines.blendFraction;
    } else {
      lines.blendLargestOffset = offset;
    }
  }
  lines.blendDirection = l < p + lines.blendStartOffset ? -1 : 1;
  lines.lineLateral = lat;
}

// value is a track lateral in both modes; absolute picks the range to narrow, and for the relative
// one lineLateral is subtracted first. The limit rises at most to the high one: a range of -4 to 3
// pushed with 5 becomes 3 to 3.
void AIDriver::PushLowLimit(float value, bool absolute) {
  if (absolute) {
    lines.targetRange[0] = std::max(lines.targetRange[0], std::min(value, lines.targetRange[1]));
  } else {
    lines.relativeRange[0] =
        std::max(lines.relativeRange[0], std::min(value - lines.lineLateral, lines.relativeRange[1]));
  }
}

// Mirror of PushLowLimit: the limit falls at most to the low one, so a push can shrink the range
// to a point but not turn it inside out.
void AIDriver::PushHighLimit(float value, bool absolute) {
  if (absolute) {
    lines.targetRange[1] = std::min(lines.targetRange[1], std::max(value, lines.targetRange[0]));
  } else {
    lines.relativeRange[1] =
        std::min(lines.relativeRange[1], std::max(value - lines.lineLateral, lines.relativeRange[0]));
  }
}

// Lays the limits relative to lineLateral, from which SmoothLateral then works. A blocked band
// takes precedence: its branch returns before the road edges are applied.
void AIDriver::ComputeLateralLimits() {
  race::NoteStep("AIDriver::ComputeLateralLimits", slotIndex);
  VehicleSlot* slot = Slot();
  lines.previousRange[0] = lines.targetRange[0];
  lines.previousRange[1] = lines.targetRange[1];
  lines.targetRange[0] = tracking.reach[0] - 2.0f;
  lines.targetRange[1] = tracking.reach[1];
  if (tracking.lookAheadWaypoint && tracking.currentWaypoint &&
      tracking.lookAheadWaypoint->branchId == tracking.currentWaypoint->branchId) {
    lines.targetRange[0] = std::max(lines.targetRange[0], tracking.outerEdge[0]);
    lines.targetRange[1] = std::min(lines.targetRange[1], tracking.outerEdge[1]);
  }
  lines.relativeRange[0] = lines.targetRange[0] - lines.lineLateral;
  lines.relativeRange[1] = lines.targetRange[1] - lines.lineLateral;
  if (states.aiState == 19) PushHighLimit(PathLateral(7) + 0.5f, false);

  if (speedWalk.blockedBand[0] < speedWalk.blockedBand[1]) {
    lines.bandActive = true;
    const float t = speedWalk.zoneWaypoint ? BlendedLineLateral(speedWalk.zoneWaypoint) : tracking.lateral;
    float bandHigh = speedWalk.blockedBand[1];
    // The band leaves no room on the high side here; the added 100 makes passing there lose the
    // comparison below.
    if (speedWalk.zoneWaypoint && speedWalk.zoneWaypoint->outerRightRoom < bandHigh) bandHigh += 100.0f;
    const float w = bandHigh - t, c = speedWalk.blockedBand[0] - t;
    // A side that is not free costs 2 more. For a band from -1 to 3 and t at 0 the shifts are 3
    // and -1, so the low side wins; with the low side taken, -1 becomes -3 and the tie goes to the
    // high side.
    const float wp = SideFree(false) ? w : w + 2.0f;
    const float cp = SideFree(true) ? c : c - 2.0f;
    if (std::fabs(wp) <= std::fabs(cp)) {
      const float to = lines.makeRoom ? w + 2.0f : w;
      lines.relativeRange[0] = std::max(lines.relativeRange[0], std::min(to, lines.relativeRange[1]));
      AskToMakeRoom(false);
    } else {
      const float to = lines.makeRoom ? c - 2.0f : c;
      lines.relativeRange[1] = std::min(lines.relativeRange[1], std::max(to, lines.relativeRange[0]));
      AskToMakeRoom(true);
    }
    return;
  }
  lines.bandActive = false;
  if (lines.lineWord == 0 || lines.lineWord == 1) return;
  if (slot && pitPlan.carDamageState == 2 && slot->dynamics.fuel > 0.0f) return;
  // A car more than 2 past the road edge on its side keeps the wider limits set above.
  if ((tracking.lateral > 0.0f && tracking.lateral < tracking.roadEdge[1] + 2.0f) ||
      (tracking.lateral < 0.0f && tracking.lateral > tracking.roadEdge[0] - 2.0f)) {
    PushLowLimit(tracking.roadEdge[0], false);
    PushHighLimit(tracking.roadEdge[1], false);
  }
}

// Moves the near limits towards relativeRange in small steps per call, so that a new limit does
// not make the target jump. While sliding, off the road or on a path other than 0 they take the
// new values at once.
void AIDriver::SmoothLateral() {
  race::NoteStep("AIDriver::SmoothLateral", slotIndex);
  float desired = lines.lineLateral;
  float& n0 = lines.nearLateralLimit[0];
  float& n1 = lines.nearLateralLimit[1];
  const float b0 = lines.relativeRange[0], b1 = lines.relativeRange[1];
  if (controls.slipCounter < 5 && tracking.onRoad && tracking.pathId == 0) {
    // A limit about to cross the line stops at 0 for one call: from -0.05 with a goal of 2 it goes
    // to 0, not to 0.05.
    if (n0 < 0.0f && b0 > 0.0f) {
      n0 = std::min(n0 + 0.1f, 0.0f);
    } else if (n0 < b0) {
      n0 = std::min(n0 + (lines.bandActive ? 0.1f : 0.05f), b0);
    } else if (n0 > b0) {
      n0 = std::max(n0 - (n1 < 0.0f ? 0.1f : 0.025f), b0);
    }
    if (n1 > 0.0f && b1 < 0.0f) {
      n1 = std::max(n1 - 0.1f, 0.0f);
    } else if (n1 > b1) {
      n1 = std::max(n1 - (lines.bandActive ? 0.1f : 0.05f), b1);
    } else if (n1 < b1) {
      n1 = std::min(n1 + (n0 > 0.0f ? 0.1f : 0.025f), b1);
    }
  } else {
    n0 = b0;
    n1 = b1;
  }
  lines.targetRange[0] = lines.lineLateral + n0;
  lines.targetRange[1] = lines.lineLateral + n1;

  // Stops the target at a bound. The blend is blocked just when it was moving towards that same
  // side. The throttle falls with the overshoot: 2 over leaves 0.8 of it, 5 or more leaves 0.5.
  auto hold = [&](float bound, int32_t direction) {
    lines.blendBlocked = lines.blendDirection == direction ? 1 : 0;
    if (controls.slipCounter == 0 && tracking.carSpeed > 15.0f) {
      const float overshoot = std::fabs(desired - bound);
      controls.throttle *= 0.5f + std::max(0.5f - 0.1f * overshoot, 0.0f);
    }
    desired = bound;
  };
  if (desired > lines.targetRange[1]) {
    hold(lines.targetRange[1], 1);
  } else if (desired < lines.targetRange[0]) {
    hold(lines.targetRange[0], -1);
  } else {
    lines.blendBlocked = 0;
  }

  lines.lateralTarget = desired;
  // Zero means that no lateral is forced. A forced one replaces the held target and is bounded by
  // the look-ahead's outer edges, not by targetRange.
  if (lines.forcedLateral != 0.0f) {
    const Waypoint* la = ChainWaypoint();
    lines.lateralTarget =
        la ? std::min(std::max(lines.forcedLateral, -la->outerLeftRoom), la->outerRightRoom) : lines.forcedLateral;
  }
  if (clock < states.nudgeTimer) lines.lateralTarget += 0.5f;
  if (lines.lateralTarget >= tracking.reach[1] || lines.lateralTarget <= tracking.reach[0]) tracking.pathDirty = true;
}

void AIDriver::ComputeSideClearance() {
  if (lines.blendFraction > 0.0f) return;
  const float half = 0.5f * (tracking.roadEdge[1] - tracking.roadEdge[0]);
  if (!(half > 0.0f)) {
    lines.sideClearance[0] = lines.sideClearance[1] = 0.0f;
    return;
  }
  lines.sideClearance[0] = std::clamp((lines.lineLateral - tracking.roadEdge[0]) / half, 0.0f, 1.0f);
  lines.sideClearance[1] = std::clamp((tracking.roadEdge[1] - lines.lineLateral) / half, 0.0f, 1.0f);
}

int32_t AIDriver::SideLineIfClear(bool low, float at) {
  Waypoint* w = ChainWaypoint();
  if (!w) return kLineNone;
  if (low) return w->LaneLateral(0) <= at - 3.0f ? 7 : kLineNone;
  return w->LaneLateral(1) >= at + 3.0f ? 8 : kLineNone;
}

bool AIDriver::AtPace() const {
  return (clock - states.crossingTime < 0.5f && tracking.paceRatio > 0.75f) || tracking.carSpeed > 50.0f;
}

void AIDriver::ChooseLine() {
  race::NoteStep("AIDriver::ChooseLine", slotIndex);
  // Another car's ask to make room lasts until this car's line choice (nothing below reads it).
  lines.makeRoom = false;
  VehicleSlot* slot = Slot();
  if (!slot || IsExtraCar() || !tracking.currentWaypoint) return;
  TickOpponentTimers();
  WatchStuck();
  if (lines.lineWord <= 4) {
    RecoverSpin();
    return;
  }
  if (lines.blendFraction > 0.0f) return;
  if (gGame.racePhase == 3 || gGame.racePhase == 6) return;
  if (states.aiState == 6 || states.aiState == 7) return;
  // The request is forced, which skips the side test in SetTargetPath, so CarAlongside guards the
  // move here.
  if (states.aiState == 8) {
    const int32_t line = gAIDatabase.pitLaneLineCodes[pitPlan.onPitBranch ? 0 : 1];
    if (line == lines.lineWord) return;
    const bool low = PathLateral(line) < PathLateral(lines.lineWord);
    if (!CarAlongside(low)) SetTargetPath(line, kBlendRate, true);
    return;
  }

  const VehicleDynamics& car = slot->dynamics;
  float tread = 0.0f;
  for (const auto& wheel : car.wheels) tread += wheel.wear;
  tread *= 0.25f;
  const bool pace = AtPace();
  const bool lowFree = SideFree(true), highFree = SideFree(false);
  const bool alongLow = CarAlongside(true), alongHigh = CarAlongside(false);
  const bool holdOver = clock >= lines.lineChangeHold;
  const bool noPartner = following.draftingPartner < 0;
  int32_t choice = kLineNone;
  switch (lines.lineWord) {
    case 6:
      if (!pace) {
        const int32_t n = NearestLine(true);
        if (n == 8 || n == 9) SetMode(9);
      } else if (highFree) {
        choice = 7;
      }
      break;
    case 7:
      if (lines.lappedCarNear && highFree) choice = 8;
      if (noPartner && tracking.pathId == 0 && lowFree && highFree && holdOver) choice = 11;
      if (alongLow && highFree) choice = 8;
      if (tread < talent.highLineWear && highFree) choice = 8;
      break;
    case 8:
      if (noPartner && tracking.pathId == 0 && tread > talent.highLineWear && !lines.lappedCarNear && lowFree &&
          highFree && holdOver)
        choice = 11;
      else if (alongHigh && lowFree)
        choice = 7;
      break;
    case 9:
      if (!pace) {
        const int32_t n = NearestLine(true);
        if (n == 7 || n == 6) SetMode(6);
      } else if (lowFree) {
        choice = 8;
      }
      break;
    case 10:
      if (holdOver && highFree) choice = 11;
      break;
    case 11:
      if (lines.lappedCarNear && highFree) choice = 8;
      if (tread < talent.highLineWear && lowFree && highFree)
        choice = 8;
      else if (!lowFree && highFree) choice = 8;
      else if (alongHigh && !alongLow) choice = 7;
      else if (lowFree && !highFree) choice = 7;
      else if (alongLow && !alongHigh) choice = 8;
      // ChainWaypoint cannot be null here, as currentWaypoint was checked at the top. With lane 1
      // at 2 the mark is 5.5: a car at 1 moves although the high side is not free, while one at 5
      // stays with the choice made above.
      if (alongLow && (highFree || std::fabs(tracking.lateral - (ChainWaypoint()->LaneLateral(1) + 3.5f)) > 1.0f))
        choice = 8;
      break;
    case 13:
      if (lowFree && highFree) choice = 11;
      else if (lowFree) choice = 7;
      else choice = 8;
      break;
    default:
      break;
  }
  // Forced, so the side tests of the cases stand in for those of SetTargetPath; its slip and
  // clear-distance tests can still refuse.
  if (choice != kLineNone) SetTargetPath(choice, kBlendRate, true);
}
