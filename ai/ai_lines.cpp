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
      const bool low = current.rightRoom - d.lateral + 1.0f > d.lateral + current.leftRoom;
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
      if (d.mixMode == 1) return d.mixFraction * w.LaneLateral(0);
      if (d.mixMode == 2) return d.mixFraction * w.LaneLateral(1);
      return 0.0f;
    case 12:
      return w.LaneLateral(0) + 2.25f;
    case 13:
      return (depth > 0 ? 0.0f : TableLateral(d, d.forcedLineBase, w, current, la, depth + 1)) +
             d.forcedLineOffset;
    case 14:
      return (depth > 0 ? 0.0f : TableLateral(d, d.blendBaseLine, w, current, la, depth + 1)) +
             d.blendOffset;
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

float AIDriver::PathLateral(int32_t line, Waypoint* w) {
  if (!w) w = lookAheadWaypoint ? lookAheadWaypoint : currentWaypoint;
  if (!w) return 0.0f;
  const Waypoint& current = currentWaypoint ? *currentWaypoint : *w;
  const Waypoint& la = lookAheadWaypoint ? *lookAheadWaypoint : *w;
  float l = TableLateral(*this, line, *w, current, la, 0);
  if (gGame.sessionType != kSessionQualify && wanderPeriod > 0.0f)
    l += (std::sin(clock / wanderPeriod) * wanderAmplitude - wanderAmplitude) * wanderRamp;
  return std::isfinite(l) ? l : 0.0f;
}

int32_t AIDriver::NearestLine(bool force) {
  const VehicleSlot* slot = Slot();
  if (!force && slot && slot->dynamics.controlMode != 0) return lineWord;
  int32_t best = 7;
  float bestDistance = 0.0f;
  bool first = true;
  for (const int32_t line : {7, 8, 11, 9, 6}) {
    const float d = std::fabs(PathLateral(line) - lateral);
    if (first || d < bestDistance) {
      best = line;
      bestDistance = d;
      first = false;
    }
  }
  return best;
}

bool AIDriver::SetTargetPath(int32_t line, float rate, bool forced) {
  race::NoteStep("AIDriver::SetTargetPath", slotIndex);
  if (line < 0 || line >= kLineNone) return false;
  if (!IsExtraCar()) {
    if (controls.slipCounter > 4) return false;
    if (line < 15 && !forced) {
      const float to = PathLateral(line), from = PathLateral(lineWord);
      if (to < from) {
        if (!SideFree(true)) return false;
      } else if (!(line > 6 && to == from) && !SideFree(false)) {
        return false;
      }
    }
  }
  if (currentWaypoint) {
    Waypoint& cw = *currentWaypoint;
    if (line == 6 && cw.GetClearDistance(0) < kClearForSideLines_m) return false;
    if (line == 9 && cw.GetClearDistance(1) < kClearForSideLines_m) return false;
    if (line == 10 && cw.LaneLateral(0) - 1.0f > -3.5f && cw.GetClearDistance(0) < kClearForSideLines_m) return false;
  }
  lastLineRequest = {line, rate, forced};
  if (line == lineWord) return true;

  if (blendFraction > 0.0f) {
    // A change during a blend starts from where the blend stands: line 14 holds it.
    const int32_t base = blendFraction > 0.5f ? previousLine : lineWord;
    if (base != 14) blendBaseLine = base;
    blendOffset = lineLateral - PathLateral(blendBaseLine);
    previousLine = 14;
  } else {
    previousLine = lineWord;
  }
  lineWord = line;
  VehicleSlot* slot = Slot();
  if (currentWaypoint && lookAheadWaypoint &&
      currentWaypoint->branchId == lookAheadWaypoint->branchId) {
    const float from = slot && slot->dynamics.controlMode == 0 ? lateral : lateralTarget;
    blendStartOffset = from - PathLateral(previousLine);
  }
  blendFraction = 1.0f;
  blendBlockedTime = 0.0f;
  blendRate = rate;
  blendLargestOffset = 100.0f;
  blendBlocked = 0;
  lineChangeHold = clock + 10.5f - 6.5f * talent.aggression;
  return true;
}

Waypoint* AIDriver::ChainWaypoint() const {
  return lookAheadWaypoint ? lookAheadWaypoint : currentWaypoint;
}

float AIDriver::BlendedLineLateral(Waypoint* w) {
  const float l = PathLateral(lineWord, w);
  if (!(blendFraction > 0.0f)) return l;
  return l * (1.0f - blendFraction) + PathLateral(previousLine, w) * blendFraction;
}

void AIDriver::ComputeLineLateral() {
  race::NoteStep("AIDriver::ComputeLineLateral", slotIndex);
  if (aiState == 4) {
    lineLateral = CrawlLateral();
    return;
  }
  float l = PathLateral(lineWord);
  if (!(blendFraction > 0.0f)) {
    blendFraction = 0.0f;
    lineLateral = l;
    blendDirection = 0;
    return;
  }
  if (!blendBlocked) {
    blendFraction -= blendRate;
    // Float steps of the rate leave a crumb short of the end.
    if (blendFraction < 1e-4f) blendFraction = 0.0f;
  } else if (currentWaypoint && currentWaypoint->branchId != 1 &&
             currentWaypoint->branchId != 2) {
    blendBlockedTime += updatePeriod;
    if (blendBlockedTime > 2.0f && previousLine != 14) {
      std::swap(lineWord, previousLine);
      blendFraction = 1.0f - blendFraction;
      blendLargestOffset = 100.0f;
      // The clock starts again, or it would turn back at the next tick.
      blendBlockedTime = 0.0f;
      l = PathLateral(lineWord);
    }
  }
  const float p = PathLateral(previousLine);
  float lat = l * (1.0f - blendFraction) + p * blendFraction;
  if (lineWord < 15) {
    const float offset = std::fabs(lat - l);
    if (offset > blendLargestOffset) {
      const float span = std::fabs(p - l);
      blendFraction = span < 0.1f ? 0.0f : blendLargestOffset / span;
      lat = l * (1.0f - blendFraction) + p * blendFraction;
    } else {
      blendLargestOffset = offset;
    }
  }
  blendDirection = l < p + blendStartOffset ? -1 : 1;
  lineLateral = lat;
}

void AIDriver::PushLowLimit(float value, bool absolute) {
  if (absolute) {
    targetRange[0] = std::max(targetRange[0], std::min(value, targetRange[1]));
  } else {
    relativeRange[0] =
        std::max(relativeRange[0], std::min(value - lineLateral, relativeRange[1]));
  }
}

void AIDriver::PushHighLimit(float value, bool absolute) {
  if (absolute) {
    targetRange[1] = std::min(targetRange[1], std::max(value, targetRange[0]));
  } else {
    relativeRange[1] =
        std::min(relativeRange[1], std::max(value - lineLateral, relativeRange[0]));
  }
}

void AIDriver::ComputeLateralLimits() {
  race::NoteStep("AIDriver::ComputeLateralLimits", slotIndex);
  VehicleSlot* slot = Slot();
  previousRange[0] = targetRange[0];
  previousRange[1] = targetRange[1];
  targetRange[0] = reach[0] - 2.0f;
  targetRange[1] = reach[1];
  if (lookAheadWaypoint && currentWaypoint &&
      lookAheadWaypoint->branchId == currentWaypoint->branchId) {
    targetRange[0] = std::max(targetRange[0], outerEdge[0]);
    targetRange[1] = std::min(targetRange[1], outerEdge[1]);
  }
  relativeRange[0] = targetRange[0] - lineLateral;
  relativeRange[1] = targetRange[1] - lineLateral;
  if (aiState == 19) PushHighLimit(PathLateral(7) + 0.5f, false);

  if (speedWalk.blockedBand[0] < speedWalk.blockedBand[1]) {
    bandActive = true;
    const float t = speedWalk.zoneWaypoint ? BlendedLineLateral(speedWalk.zoneWaypoint) : lateral;
    float bandHigh = speedWalk.blockedBand[1];
    if (speedWalk.zoneWaypoint && speedWalk.zoneWaypoint->outerRightRoom < bandHigh) bandHigh += 100.0f;
    const float w = bandHigh - t, c = speedWalk.blockedBand[0] - t;
    const float wp = SideFree(false) ? w : w + 2.0f;
    const float cp = SideFree(true) ? c : c - 2.0f;
    if (std::fabs(wp) <= std::fabs(cp)) {
      const float to = makeRoom ? w + 2.0f : w;
      relativeRange[0] = std::max(relativeRange[0], std::min(to, relativeRange[1]));
      AskToMakeRoom(false);
    } else {
      const float to = makeRoom ? c - 2.0f : c;
      relativeRange[1] = std::min(relativeRange[1], std::max(to, relativeRange[0]));
      AskToMakeRoom(true);
    }
    return;
  }
  bandActive = false;
  if (lineWord == 0 || lineWord == 1) return;
  if (slot && pitPlan.carDamageState == 2 && slot->dynamics.fuel > 0.0f) return;
  if ((lateral > 0.0f && lateral < roadEdge[1] + 2.0f) ||
      (lateral < 0.0f && lateral > roadEdge[0] - 2.0f)) {
    PushLowLimit(roadEdge[0], false);
    PushHighLimit(roadEdge[1], false);
  }
}

void AIDriver::SmoothLateral() {
  race::NoteStep("AIDriver::SmoothLateral", slotIndex);
  float desired = lineLateral;
  float& n0 = nearLateralLimit[0];
  float& n1 = nearLateralLimit[1];
  const float b0 = relativeRange[0], b1 = relativeRange[1];
  if (controls.slipCounter < 5 && onRoad && pathId == 0) {
    if (n0 < 0.0f && b0 > 0.0f) {
      n0 = std::min(n0 + 0.1f, 0.0f);
    } else if (n0 < b0) {
      n0 = std::min(n0 + (bandActive ? 0.1f : 0.05f), b0);
    } else if (n0 > b0) {
      n0 = std::max(n0 - (n1 < 0.0f ? 0.1f : 0.025f), b0);
    }
    if (n1 > 0.0f && b1 < 0.0f) {
      n1 = std::max(n1 - 0.1f, 0.0f);
    } else if (n1 > b1) {
      n1 = std::max(n1 - (bandActive ? 0.1f : 0.05f), b1);
    } else if (n1 < b1) {
      n1 = std::min(n1 + (n0 > 0.0f ? 0.1f : 0.025f), b1);
    }
  } else {
    n0 = b0;
    n1 = b1;
  }
  targetRange[0] = lineLateral + n0;
  targetRange[1] = lineLateral + n1;

  auto hold = [&](float bound, int32_t direction) {
    blendBlocked = blendDirection == direction ? 1 : 0;
    if (controls.slipCounter == 0 && carSpeed > 15.0f) {
      const float overshoot = std::fabs(desired - bound);
      controls.throttle *= 0.5f + std::max(0.5f - 0.1f * overshoot, 0.0f);
    }
    desired = bound;
  };
  if (desired > targetRange[1]) {
    hold(targetRange[1], 1);
  } else if (desired < targetRange[0]) {
    hold(targetRange[0], -1);
  } else {
    blendBlocked = 0;
  }

  lateralTarget = desired;
  if (forcedLateral != 0.0f) {
    const Waypoint* la = ChainWaypoint();
    lateralTarget =
        la ? std::min(std::max(forcedLateral, -la->outerLeftRoom), la->outerRightRoom) : forcedLateral;
  }
  if (clock < nudgeTimer) lateralTarget += 0.5f;
  if (lateralTarget >= reach[1] || lateralTarget <= reach[0]) pathDirty = true;
}

void AIDriver::ComputeSideClearance() {
  if (blendFraction > 0.0f) return;
  const float half = 0.5f * (roadEdge[1] - roadEdge[0]);
  if (!(half > 0.0f)) {
    sideClearance[0] = sideClearance[1] = 0.0f;
    return;
  }
  sideClearance[0] = std::clamp((lineLateral - roadEdge[0]) / half, 0.0f, 1.0f);
  sideClearance[1] = std::clamp((roadEdge[1] - lineLateral) / half, 0.0f, 1.0f);
}

int32_t AIDriver::SideLineIfClear(bool low, float at) {
  Waypoint* w = ChainWaypoint();
  if (!w) return kLineNone;
  if (low) return w->LaneLateral(0) <= at - 3.0f ? 7 : kLineNone;
  return w->LaneLateral(1) >= at + 3.0f ? 8 : kLineNone;
}

bool AIDriver::AtPace() const {
  return (clock - crossingTime < 0.5f && paceRatio > 0.75f) || carSpeed > 50.0f;
}

void AIDriver::ChooseLine() {
  race::NoteStep("AIDriver::ChooseLine", slotIndex);
  VehicleSlot* slot = Slot();
  if (!slot || IsExtraCar() || !currentWaypoint) return;
  WatchStuck();
  if (lineWord <= 4) {
    RecoverSpin();
    return;
  }
  if (blendFraction > 0.0f) return;
  if (gGame.racePhase == 3 || gGame.racePhase == 6) return;
  if (aiState == 6 || aiState == 7) return;
  if (aiState == 8) {
    const int32_t line = gAIDatabase.pitLaneLineCodes[pitPlan.onPitBranch ? 0 : 1];
    if (line == lineWord) return;
    const bool low = PathLateral(line) < PathLateral(lineWord);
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
  const bool holdOver = clock >= lineChangeHold;
  const bool noPartner = following.draftingPartner < 0;
  int32_t choice = kLineNone;
  switch (lineWord) {
    case 6:
      if (!pace) {
        const int32_t n = NearestLine(true);
        if (n == 8 || n == 9) SetMode(9);
      } else if (highFree) {
        choice = 7;
      }
      break;
    case 7:
      if (lappedCarNear && highFree) choice = 8;
      if (noPartner && pathId == 0 && lowFree && highFree && holdOver) choice = 11;
      if (alongLow && highFree) choice = 8;
      if (tread < talent.highLineWear && highFree) choice = 8;
      break;
    case 8:
      if (noPartner && pathId == 0 && tread > talent.highLineWear && !lappedCarNear && lowFree &&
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
      if (lappedCarNear && highFree) choice = 8;
      if (tread < talent.highLineWear && lowFree && highFree)
        choice = 8;
      else if (!lowFree && highFree) choice = 8;
      else if (alongHigh && !alongLow) choice = 7;
      else if (lowFree && !highFree) choice = 7;
      else if (alongLow && !alongHigh) choice = 8;
      if (alongLow && (highFree || std::fabs(lateral - (ChainWaypoint()->LaneLateral(1) + 3.5f)) > 1.0f))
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
  if (choice != kLineNone) SetTargetPath(choice, kBlendRate, true);
}
