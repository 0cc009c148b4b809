// The order of the field behind the pace car, on the pace lap and at restarts. Run on
// the authority for the local player's car and every remote car: only it may post the
// penalty, and a client that judged its own car could simply not.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "ai/ai_db.h"
#include "ai/pace_car.h"
#include "ai/race_clock.h"
#include "ai/rule_helpers.h"
#include "ai/scoring.h"
#include "ai/steward.h"
#include "ai/waypoint.h"
#include "common/owned_string.h"
#include "common/rotation.h"
#include "common/text_dictionary.h"
#include "presentation/message_display.h"
#include "race/dynman.h"
#include "race/step_probe.h"
#include "shell/game.h"
#include "shell/plrfile.h"

namespace {

constexpr const char* kTooSlow = "Warning: Driving Too Slow";
constexpr const char* kTooSlowUnderYellow = "Warning: Driving Too Slow Under Yellow";
constexpr const char* kTooEarly = "Warning: Accelerating Too Early";
constexpr const char* kAheadOfTarget = "Warning: You Are Ahead Of The Car You Should Be Following";
constexpr const char* kMovedToEnd = "Driving Too Slow: Moved To End Of Line";
constexpr float kStaleTarget = 0.8f;
constexpr float kRefineRange = 20.0f;

using rules::Authority;
using rules::IsLocalPlayerCar;
using rules::PathDirection;
using rules::Speed;

void ShowLine(const VehicleSlot& car, const char* text) {
  if (IsLocalPlayerCar(car))
    gMessageDisplay.PostMessageLine(gTextDictionary.Translate(text), 3, MessageDisplay::kColourByLevel, false);
}

// a - b along the lap, wrapped into half a lap either way (for marks close by).
float Ahead(float a, float b) {
  const float lap = gAIDatabase.lapLength;
  float d = a - b;
  if (!(lap > 0.0f) || !std::isfinite(d)) return std::isfinite(d) ? d : 0.0f;
  d = std::fmod(d, lap);
  if (d >= 0.5f * lap) d -= lap;
  if (d < -0.5f * lap) d += lap;
  return d;
}

// A translated "%d" text with n in place of its one "%d"; a translation with any other
// conversion in it is shown as it stands rather than handed to the formatter.
void FormatCount(char* out, size_t size, const char* text, int32_t n) {
  const char* at = std::strstr(text, "%d");
  if (!at || std::strchr(at + 2, '%') || std::memchr(text, '%', static_cast<size_t>(at - text))) {
    FormatBounded(out, size - 1, "%s", text);
    return;
  }
  FormatBounded(out, size - 1, "%.*s%d%s", static_cast<int>(at - text), text, n, at + 2);
}

bool IsRacer(int32_t slot) { return slot >= 0 && slot < DynMan::kMaxActive; }

}  // namespace

void CheckRemoteCarsCautionOrder(int32_t moment) {
  if (!Authority()) return;
  const int32_t n = gDynMan.ActiveCountBounded();
  for (int32_t i = 0; i < n; ++i)
    if (VehicleSlot* s = gDynMan.activeList[i]; s && s->dynamics.controlMode == 2)
      s->scoring.CheckCautionOrder(0.0f, moment);
}

void ScoringRecord::CautionLineupRemark(int32_t car) {
  const float now = RaceClock();
  if (now - lastRemarkTime < 10.0f) return;
  lastRemarkTime = now;
  // Commentary stand-in until audio II-d: the caution line-up remark.
  race::NoteStep("Commentary::OnCautionLineup", car);
}

bool ScoringRecord::IsToTheRight(const float point[3]) const {
  const VehicleSlot* owner = Owner();
  if (!owner) return false;
  float fwd[3], up[3], side[3];
  EulerToAxes(owner->dynamics.angles, fwd, up, side);
  const float right[3] = {fwd[1] * up[2] - fwd[2] * up[1], fwd[2] * up[0] - fwd[0] * up[2],
                          fwd[0] * up[1] - fwd[1] * up[0]};
  const float* p = owner->dynamics.position;
  return (point[0] - p[0]) * right[0] + (point[1] - p[1]) * right[1] + (point[2] - p[2]) * right[2] > 0.0f;
}

void ScoringRecord::LappedFieldUnderYellow(int32_t laps) {
  const int32_t n = std::max(laps, 0);
  lapsCompleted = lapsCompleted > n ? lapsCompleted - n : 0;
  IssuePenalty("Lapped Field Under Yellow", 1, 0);
  VehicleSlot* owner = Owner();
  if (!owner || !IsLocalPlayerCar(*owner)) return;
  char line[96];
  if (n == 1)
    FormatBounded(line, sizeof line - 1, "%s", gTextDictionary.Translate("1 Lap Also Deducted"));
  else
    FormatCount(line, sizeof line, gTextDictionary.Translate("%d Laps Also Deducted"), n);
  gMessageDisplay.PostMessageLine(line, 3, MessageDisplay::kColourByLevel, false);
}

void ScoringRecord::CheckCautionOrderUnderYellow(float dt) {
  const VehicleSlot* owner = Owner();
  if (!owner || owner->dynamics.controlMode == 1) return;
  const int32_t flag = gSteward.flagState;
  if (flag < 2 || flag == 5 || flag > 8) return;
  if (HoldsCautionPlace() && gSteward.lineUp.Contains(slotId)) CheckCautionOrder(dt, 0);
}

void ScoringRecord::CheckPaceLapOrder(float dt) {
  const VehicleSlot* owner = Owner();
  if (!owner || owner->dynamics.controlMode == 1) return;
  if (gPlayerFile.flagRules[PlayerFile::kCurrent].value != 0) CheckCautionOrder(dt, 0);
}

void ScoringRecord::CheckCautionOrder(float dt, int32_t moment) {
  VehicleSlot* owner = Owner();
  if (!owner || !IsRacer(slotId)) return;
  VehicleSlot& car = *owner;
  const bool judged = Authority() && (IsLocalPlayerCar(car) || car.dynamics.controlMode == 2);
  if (!judged) {
    slowTimer = 0.0f;
    return;
  }
  if (IsLocalPlayerCar(car))
    for (const char* line : {kTooSlow, kTooSlowUnderYellow, kTooEarly, kAheadOfTarget})
      gMessageDisplay.RemoveLine(gTextDictionary.Translate(line), false);
  mayPass = 1;
  const float was_ahead_timer = aheadTimer;
  aheadTimer = 0.0f;

  LineUp& line_up = gSteward.lineUp;
  if ((car.dynamics.pitState.inPitLane && gGame.racePhase >= 5) || gGame.sessionType != kSessionRace ||
      finishStatus != 0) {
    line_up.Remove(slotId);
    slowTimer = 0.0f;
    return;
  }
  const float now = RaceClock();
  const float formation = gSteward.formationSpeed;
  const bool restart = gSteward.flagState == 7 || (gGame.racePhase == 5 && (raceStatus == 9 || HoldsCautionPlace()));
  const int32_t ahead = line_up.CarAhead(slotId);
  if (ahead != carAheadId) {
    carAheadId = ahead;
    carAheadChangeTime = now;
  }
  const bool pace_on_track = gPaceCar.IsOnTrack();
  const float own_distance = car.dynamics.LapDistance();
  const float speed = Speed(car.dynamics);

  if (!IsRacer(ahead) && !pace_on_track) {
    if (moment != 0) {
      // The pace car leaves the track at the pit entry, short of the line, and the
      // green waits for the leader well into the lap after: by then every car in its
      // place has crossed the line once more than the pace car. Only a crossing
      // beyond that one laps the field.
      if (lineUpValue > 1) LappedFieldUnderYellow(lineUpValue - 1);
      return;
    }
    const int32_t leader = line_up.CarAt(0);
    const bool leads = leader == slotId ||
                       (IsRacer(leader) && Ahead(gDynMan.slots[leader].dynamics.LapDistance(), own_distance) < 1.0f);
    const int32_t flag = gSteward.flagState;
    if (speed < 0.3f * formation && gGame.racePhase >= 3) {
      ShowLine(car, kTooSlowUnderYellow);
      slowTimer += dt;
      if (slowTimer > 5.0f) {
        slowTimer = 0.0f;
        line_up.MoveToEnd(slotId);
        ShowLine(car, kMovedToEnd);
      }
    } else if (speed > 1.5f * formation && !restart && flag != 1 && flag != 2 && leads) {
      ShowLine(car, kTooEarly);
      slowTimer += dt;
      if (slowTimer > 5.0f || (slowTimer > 1.5f && speed > 2.0f * formation)) {
        slowTimer = 0.0f;
        IssuePenalty("Accelerated Too Early", 1, 0);
      }
    } else {
      slowTimer = 0.0f;
    }
    return;
  }

  // The target: the car ahead in the line-up, else the pace car.
  VehicleSlot& target = IsRacer(ahead) ? gDynMan.slots[ahead] : gDynMan.slots[DynMan::kExtraSlot];
  const bool target_is_pace = !IsRacer(ahead);
  const float target_time = target.dynamics.controlMode == 2 ? target.lastSnapshotTime : now;
  if (now - target_time > kStaleTarget) return;
  float target_distance = target.dynamics.LapDistance();
  const float* p = car.dynamics.position;
  const float* q = target.dynamics.position;
  const float sep[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]};
  if (std::sqrt(sep[0] * sep[0] + sep[1] * sep[1] + sep[2] * sep[2]) < kRefineRange) {
    if (const Waypoint* w = car.dynamics.NearestWaypoint()) {
      float dir[3];
      PathDirection(*w, dir);
      target_distance = own_distance + sep[0] * dir[0] + sep[1] * dir[1] + sep[2] * dir[2];
    }
  }
  // The crossing counters tell the lap: on the same count the lap distances decide, so
  // a car just short of the line behind a target just past it is behind.
  const int64_t diff = static_cast<int64_t>(lineUpValue) - target.scoring.lineUpValue;
  const float past = own_distance - target_distance;
  const bool is_ahead = diff > 0 || (diff == 0 && past > 0.0f);
  if (diff > 2 || (diff > 1 && past > 0.0f)) {
    Disqualify("Lapped Field Multiple Times");
    return;
  }

  if (diff > 0 || is_ahead) {
    if (restart) {
      if (!restartWarned && !gSteward.roadCourse && IsToTheRight(q)) {
        restartWarned = true;
        IssuePenalty(lapsCompleted > 0 ? "Passed On Left During Restart" : "Illegally Passed On Left", 1, 0);
      }
      return;
    }
    // The car ahead of the target marks how far past it the car may drift.
    float mark = target_distance + 15.0f;
    const int32_t beyond = target_is_pace ? -2 : line_up.CarAhead(ahead);
    if (IsRacer(beyond))
      mark = gDynMan.slots[beyond].dynamics.LapDistance() + 5.0f;
    else if (!target_is_pace && pace_on_track)
      mark = gDynMan.slots[DynMan::kExtraSlot].dynamics.LapDistance() + 5.0f;
    if (diff > 0 || Ahead(own_distance, mark) > 0.0f) mayPass = 0;
    if (moment == 0 || restartWarned) {
      CautionLineupRemark(slotId);
      ShowLine(car, kAheadOfTarget);
      return;
    }
    restartWarned = true;
    if (diff > 0)
      LappedFieldUnderYellow(static_cast<int32_t>(diff));
    else if (moment == 1)
      IssuePenalty("Illegally Passed Before Green", 1, 0);
    else if (moment == 2)
      IssuePenalty("Illegally Passed Before Finish", 1, 0);
    else if (past > 10.0f)
      IssuePenalty("Illegally Passed Before Pit Entrance", 1, 0);
    return;
  }

  if (moment != 0 || restart) return;
  const float lap = gAIDatabase.lapLength;
  float gap = target_distance - own_distance;
  if (lap > 0.0f && std::isfinite(gap)) {
    gap = std::fmod(gap, lap);
    if (gap < 0.0f) gap += lap;
  }
  if (gap > 50.0f) CautionLineupRemark(slotId);
  const bool settled = now - pitExitTime > 5.0f && now - carAheadChangeTime > 3.0f &&
                       (!target_is_pace || now - gPaceCar.deployTime > 10.0f);
  if (gap > 75.0f && Speed(target.dynamics) < formation + 15.0f && settled) {
    if (was_ahead_timer == 0.0f) slowReferenceGap = gap;
    aheadTimer = was_ahead_timer + dt;
    if (aheadTimer > 0.5f && gap > slowReferenceGap) ShowLine(car, kTooSlow);
    if (aheadTimer > 9.5f) {
      if (gap < slowReferenceGap) {
        aheadTimer = 0.0f;  // closing: a new reference next step
      } else if (!line_up.IsLast(slotId)) {
        aheadTimer = 0.0f;
        line_up.MoveToEnd(slotId);
        ShowLine(car, kMovedToEnd);
      } else if (gGame.racePhase <= 3 && penaltyCount == 0 && lap > 0.0f && gap > 0.5f * lap) {
        aheadTimer = -5.0f;
        IssuePenalty("Driving Too Slow", 1, 0);
      }
    }
  }
  if (gap > 100.0f && gap > slowReferenceGap && gap > lastGap && aheadTimer > 4.5f) mayPass = 0;
  lastGap = gap;
}
