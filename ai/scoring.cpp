/*
 * Keeps one car's race record: line passes, laps, best times, retirement, disqualification and the
 * status its computer driver is told of. A pass detected locally enters at CrossTimingLine and a
 * reported one at ApplyCrossingMessage; either goes to PassSector while no laps are being counted
 * and to CompleteLap once they are. Retire and Disqualify post a message, and the matching Apply
 * method changes finishStatus. The record finds its car through slotId and reads the shared
 * Steward and Game state. ResetForSession sizes the lap arrays from gSteward.raceLaps, so that
 * must be set first.
 */
#include "ai/scoring.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "ai/ai_db.h"
#include "ai/pace_car.h"
#include "ai/race_clock.h"
#include "ai/steward.h"
#include "audio/commentary.h"
#include "common/rotation.h"
#include "common/text_dictionary.h"
#include "common/trace.h"
#include "frontend/options.h"
#include "presentation/message_display.h"
#include "race/dynman.h"
#include "race/event_queue.h"
#include "race/step_probe.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "vehicle/telemetry.h"

namespace {

// These subtypes travel in messages, so machines in the same race must agree on the values.
constexpr int32_t kCrossing = 8;
constexpr int32_t kRetired = 26;
constexpr int32_t kUnretired = 27;
constexpr int32_t kDisqualified = 28;

// Control modes 0 and 1 are the cars this machine moves itself; PassSector posts crossings for
// these alone.
bool IsStepped(const VehicleSlot* s) { return s && (s->dynamics.controlMode == 0 || s->dynamics.controlMode == 1); }
bool IsReplayed(const VehicleSlot* s) { return s && s->dynamics.controlMode == 3; }
bool IsLocalPlayerCar(const VehicleSlot* s) { return s && s == gDynMan.playerSlot && s->IsLocalPlayer(); }

// The car's computer driver hears that its scoring status changed.
void TellDriverStatus(VehicleSlot* s, int32_t slotId) {
  race::NoteStep("AIDriver::SetState", slotId);
  if (s) s->driver.SetState(16);
}

int32_t FlagRules() { return gPlayerFile.flagRules[PlayerFile::kCurrent].value; }

}  // namespace

// Reasons run from 1 to 8, one above the table index. Zero and unknown values read as a plain DNF.
const char* RetireReasonName(int32_t reason) {
  static const char* const kNames[] = {"Engine", "Gearbox", "Clutch", "Suspension", "Brakes", "Accident", "Stall", "Fuel"};
  return reason >= 1 && reason <= 8 ? kNames[reason - 1] : "DNF";
}

// Returns null for a slot number outside the table, so callers test the result before touching the
// car.
VehicleSlot* ScoringRecord::Owner() const {
  if (slotId < 0 || slotId >= DynMan::kSlotCount) return nullptr;
  return &gDynMan.slots[slotId];
}

void ScoringRecord::ResetForTest() {
  // The slot number must survive, or Owner would no longer find the car.
  const int32_t id = slotId;
  *this = ScoringRecord{};
  slotId = id;
}

void ScoringRecord::FreeLapArrays() {
  lapStartTimes.reset();
  lapTimes.reset();
  lapPositions.reset();
  // Capacity drops to zero with the arrays, because the lap readers and CompleteLap rely on it as
  // their bound.
  lapCapacity = 0;
}

void ScoringRecord::ClearRuleState() {
  wrongWayDistance = 0.0f;
  wallWarned = false;
  wallIntegral[0] = wallIntegral[1] = 0.0f;
  dangerousCount = 0;
  // Times far in the past make the next contact or judgement look like the first.
  lastJudgementTime = lastContactTime = contactTime = kLongAgo;
  contactOther = -1;
  contactSeverity = contactOtherCosine = contactZ = 0.0f;
  cutTracking = false;
  cutLaps = cutPosition = cutBranch = cutCount = 0;
  cutLapDistance = cutTimeOff = cutLowestCosine = 0.0f;
  pitOverspeedIntegral = 0.0f;
  pitExitTime = kLongAgo;
  ruleInPitLane = spedEntering = spedLeaving = false;
  blueFlagShown = false;
  blueFlagCar = -1;
  blueFlagIgnoredTime = 0.0f;
}

// The extreme values stand for no car ahead and no earlier remark, so the first real car or time
// always differs from them.
void ScoringRecord::ResetRestartOrder() {
  restartWarned = false;
  mayPass = 1;
  slowTimer = aheadTimer = slowReferenceGap = lastGap = 0.0f;
  lastRemarkTime = -FLT_MAX;
  carAheadId = INT32_MAX;
  carAheadChangeTime = -FLT_MAX;
}

// Brings the record to the start of a session. The previous session's lap arrays are released
// first, since the new lap setting may need another size.
void ScoringRecord::ResetForSession() {
  FreeLapArrays();
  lapsCompleted = 0;
  lapDistance = 0.0f;
  for (float& v : currentLap) v = kUnset;
  finishStatus = 0;
  retireReason = 0;
  penaltyCount = 0;
  ClearRuleState();
  sector = 0;
  // In a race the first pass of the line only starts lap one, so the lap is not yet valid and
  // startLine sends it to PassSector. In other sessions the lap out of the garage counts at once,
  // but with validity 1 it gets no time.
  if (gGame.sessionType == kSessionRace) {
    raceStatus = 3;
    lapValidity = 0;
    startLine = true;
  } else {
    raceStatus = 5;
    lapValidity = 1;
    startLine = false;
  }
  lapStart = 0.0f;
  bestLap = bestLapStart = kUnset;
  bestSplit[0] = bestSplit[1] = kUnset;
  for (float& v : leaderTimes) v = kUnset;
  totalElapsed = 0.0f;
  // A negative lap setting keeps no lap at all.
  lapCapacity = std::clamp(gSteward.raceLaps, 0, kMaxLaps);
  // With no capacity the arrays stay null, which is why the code that reads or stamps them checks
  // the capacity or the pointer.
  if (lapCapacity > 0) {
    lapStartTimes = std::make_unique<float[]>(lapCapacity);
    lapTimes = std::make_unique<float[]>(lapCapacity);
    lapPositions = std::make_unique<uint8_t[]>(lapCapacity);
    // Times need a fill because make_unique leaves zeros, and zero would not read as a missing
    // time. Positions keep their zeros.
    std::fill_n(lapStartTimes.get(), lapCapacity, kUnset);
    std::fill_n(lapTimes.get(), lapCapacity, kUnset);
  }
  lapsLed = 0;
  carBefore = carAfter = -1;
  lineUpValue = 0;
  ResetRestartOrder();
  followTarget = -2;
  for (int32_t& p : pitLaps) p = -1;
}

// Puts each active car except the named slot into status 9, awaiting its first line, but stamps
// the start time in this record alone.
void ScoringRecord::StartAtGreen(float time, int32_t except_slot) {
  const int32_t n = gDynMan.ActiveCountBounded();
  for (int32_t i = 0; i < n; ++i) {
    VehicleSlot* s = gDynMan.activeList[i];
    if (!s || s->slotId == except_slot) continue;
    s->scoring.raceStatus = 9;
    TellDriverStatus(s, s->slotId);
    s->scoring.startLine = true;
  }
  lapStart = time;
  if (lapStartTimes && lapCapacity > 0) lapStartTimes[0] = time;
  VehicleSlot* owner = Owner();
  if (IsLocalPlayerCar(owner)) owner->dynamics.SetAutoDriveReason(false, 4);
}

// Returns a stepped car to the garage outside the race and drops its rule state, so the jump in
// position is not judged as a cut or wrong-way run.
void ScoringRecord::ResetAtStartSpot() {
  VehicleSlot* owner = Owner();
  if (gGame.sessionType >= kSessionTesting && gGame.sessionType <= kSessionWarmup && IsStepped(owner)) {
    owner->dynamics.MoveToGarageSpot();
    // The running lap can no longer be timed after the move, but it still counts.
    if (lapValidity == 2) lapValidity = 1;
    for (float& v : currentLap) v = kUnset;
  }
  startLine = false;
  ClearRuleState();
  lineUpValue = 0;
  followTarget = -2;
}

void ScoringRecord::BeginTimedLap(float time) {
  sector = 0;
  lapStart = time;
  // Validity 2 is what makes CrossTimingLine compute a time from lapStart.
  lapValidity = 2;
}

// Stores the present order and best lap as the grid; RestoreGridPosition later brings the order
// back from startingOrder.
void ScoringRecord::SetGridPosition() {
  startingOrder = position;
  orderField = position;
  qualifyingTime = bestLap;
}

void ScoringRecord::RestoreGridPosition() {
  position = startingOrder;
  orderField = startingOrder;
}

void ScoringRecord::SetPosition(int32_t n) {
  if (n == position) return;
  race::NoteStep("Commentary::OnPositionChange", slotId);
  // Called before the assignment because it needs both the old place and the new.
  gCommentary.NotePositionChange(slotId, position, n);
  position = n;
}

// The common gate of the rules and of lap counting. A finished or disqualified car is refused; a
// retired one, status 2, is not refused here. Level 0 passes with any rule setting from zero up,
// and higher levels need a stricter one.
bool ScoringRecord::CountsLap(int32_t level) const {
  if (finishStatus == 1 || finishStatus == 3) return false;
  if (FlagRules() < level) return false;
  if (gGame.phase != Game::kRun) return false;
  return gGame.racePhase == 5 || gGame.racePhase == 6 || gGame.racePhase == 8;
}

// Payload layout: the value in bytes 0 to 3, the line code in 4 and 5, the lap count in 6 and 7.
// ApplyCrossingMessage reads the same offsets, so the two must change together.
void ScoringRecord::PostCrossing(float value, float t, int32_t code, int32_t laps, bool reliable) {
  EventMessage* m = gOutgoingQueue.Post();
  if (!m->EncodeHeader(event::kRaceControl, kCrossing, 8, slotId, EventMessage::FloatBits(t),
                       reliable ? event::kGuaranteed : event::kOrdinary))
    return;
  const uint32_t bits = EventMessage::FloatBits(value);
  std::memcpy(m->payload, &bits, 4);
  const int16_t c = static_cast<int16_t>(code);
  // Clamping keeps a large count from wrapping to a negative number, above all to -1, which marks
  // an uncounted pass.
  const int16_t l = static_cast<int16_t>(std::clamp(laps, -32768, 32767));
  std::memcpy(m->payload + 4, &c, 2);
  std::memcpy(m->payload + 6, &l, 2);
}

// Accepts lines only in the order 1, 2, 0, so a line crossed twice or out of turn changes nothing.
void ScoringRecord::CrossTimingLine(int32_t code, float t) {
  // A car that has gone more than 10 the wrong way scores no lines until it drives forward again.
  if (wrongWayDistance > 10.0f) return;
  if (code == 0) {
    if (sector != 2) return;
    // The wall sum that spans contacts is kept per lap.
    wallIntegral[1] = 0.0f;
  } else if (code == 1) {
    if (sector != 0) return;
  } else if (code == 2) {
    if (sector != 1) return;
  }
  // Time since the start of the lap, so splits are cumulative: a lap begun at 100 with lines at
  // 130, 160 and 190 gives 30, 60 and 90.
  const float v = lapValidity == 2 ? t - lapStart : kUnset;
  if (CountsLap(0) && !startLine) {
    // The crossing statistic of the track is a counter nothing reads.
    const VehicleSlot* owner = Owner();
    if (owner && owner->dynamics.controlMode == 0 && gTelemetry.IsOpen()) gTelemetry.WriteTimingRecord(code, t);
    // Posted before CompleteLap, which raises lapsCompleted; receivers need the count from before
    // the pass.
    PostCrossing(v, t, code, lapsCompleted, true);
    CompleteLap(v, t, code, lapsCompleted);
  } else {
    PassSector(v, t, code, lapsCompleted);
  }
}

// Handles passes before laps are counted, in a race only. The unnamed parameters keep the
// signature in line with CompleteLap.
void ScoringRecord::PassSector(float, float t, int32_t code, int32_t) {
  VehicleSlot* owner = Owner();
  if (gGame.sessionType != kSessionRace || IsReplayed(owner) || finishStatus != 0) return;
  if (code == 1 || code == 2) {
    sector = code;
  } else if (code == 0) {
    // While the pace car is out the car stays in status 9, and CompleteLap releases it at a later
    // pass.
    if (raceStatus == 9 && !gPaceCar.IsOnTrack()) {
      raceStatus = 5;
      TellDriverStatus(owner, slotId);
    }
    if (sector == 2) ++lineUpValue;
    lapValidity = 2;
    sector = 0;
    // This pass opens lap one: the count starts at zero and startLine is cleared, so the next line
    // goes to CompleteLap.
    lapsCompleted = 0;
    lapStart = t;
    startLine = false;
  }
  // Only stepped cars post, so applying another machine's message sends no echo. The pass that
  // starts the lap goes out guaranteed, the sector passes do not.
  if (IsStepped(owner)) PostCrossing(t, t, code, -1, code == 0);
}

// Records a counted pass. Sector lines only store splits; the start line closes the lap, sets the
// car's caution status, checks for the finish and opens the next lap, in that order.
void ScoringRecord::CompleteLap(float v, float t, int32_t code, int32_t laps) {
  VehicleSlot* owner = Owner();
  const bool player = IsLocalPlayerCar(owner);
  // A replayed car gets only its visible tyre change; its record is left alone.
  if (IsReplayed(owner)) {
    if (code == 0 && owner->dynamics.graphics.tireKind == 0) owner->dynamics.graphics.SetTireKind(1);
    return;
  }
  if (code == 1 || code == 2) {
    sector = code;
    if (v > 0.0f) {
      float& best = bestSplit[code - 1];
      if (best < 0.0f || v < best) best = v;
      // Slots 1 and 2 hold the splits and slot 0 the whole lap, set when the line is reached.
      currentLap[code] = v;
    }
    // A lap that started as not valid becomes countable at its first sector line, though still
    // without a time.
    if (lapValidity == 0 && code == 1) lapValidity = 1;
    return;
  }
  if (code != 0) return;
  sector = 0;
  if (owner && owner->dynamics.graphics.tireKind == 0) owner->dynamics.graphics.SetTireKind(1);
  startLine = false;
  gSteward.lineCrossed = true;
  if (player) race::NoteStep("PitState::OnLineCrossing", slotId);
  if (raceStatus == 9) {
    raceStatus = 5;
    TellDriverStatus(owner, slotId);
  }
  ++lineUpValue;
  const int32_t flag = gSteward.flagState;
  if (flag == 0 || flag == 7) {
    SetCautionLineStatus(false);
    if (player) owner->dynamics.SetAutoDriveReason(false, 4);
  } else {
    bool skip = false;
    // Under flag 1 the car is passed over when another already has the lap this pass would
    // complete: with laps at 4, any other car on 5 is enough.
    if (flag == 1) {
      const int32_t n = gDynMan.ActiveCountBounded();
      for (int32_t i = 0; i < n && !skip; ++i) {
        const VehicleSlot* o = gDynMan.activeList[i];
        if (o && o != owner && o->scoring.lapsCompleted >= laps + 1) skip = true;
      }
    }
    if (!skip) {
      // Read before the status changes below, so it tells whether the car already held a place on
      // arrival.
      const bool held = HoldsCautionPlace();
      SetCautionLineStatus(true);
      const bool in_pit_lane = owner && owner->dynamics.pitState.inPitLane;
      if (!held) {
        lineUpValue = 0;
        // A car in the pit lane gets the caution status but no place in the line.
        if (!in_pit_lane) gSteward.lineUp.Add(slotId, t);
        gSteward.lineUpChangeTime = RaceClock() + 2.0f;
      }
      if (player && !in_pit_lane) {
        owner->dynamics.SetAutoDriveReason(true, 4);
        if (!held) {
          race::NoteStep("Commentary::OnFlag", slotId);
          gCommentary.OnFlag(2, gSteward.flagState);
        }
      }
    }
  }
  if (laps >= 0) {
    // Laps past the limit share the last index, and the capacity test below keeps shorter races
    // inside their arrays.
    const int32_t i = std::min(laps, kMaxLaps - 1);
    if (i < lapCapacity) {
      lapPositions[i] = static_cast<uint8_t>(std::clamp(position, 0, 255));
      if (gSteward.CountLeaderLap(*this)) ++lapsLed;
      if (v > 0.0f) {
        lapTimes[i] = v;
        currentLap[0] = v;
        // A negative best means none has been set yet.
        if (bestLap < 0.0f || v < bestLap) {
          bestLap = v;
          bestLapStart = lapStart;
        }
        // The splits of the best lap are copied as a set, so they always belong to one lap.
        // currentLap[0] must already hold the new time.
        if (!(leaderTimes[0] > 0.0f) || v < leaderTimes[0])
          for (int k = 0; k < 3; ++k) leaderTimes[k] = currentLap[k];
      }
    }
  }
  // A lap that never reached validity 1 is not counted, but the next one still starts below.
  if (lapValidity != 0) {
    ++lapsCompleted;
    race::NoteStep("Commentary::OnLapCompleted", slotId);
    gCommentary.OnLapCompleted(slotId);
    const int32_t type = gGame.sessionType;
    if (type >= kSessionPractice1 && type <= kSessionWarmup) {
      // Timed sessions end for a car at the line, once it has its laps or the time is up; a lap
      // under way is completed first.
      if (finishStatus == 0 && (lapsCompleted >= gSteward.raceLaps || gSteward.endTime <= t)) {
        SetFinished();
        if (type == kSessionQualify && player) gOptions.SelectTracksideCamera(1, 10.0f);
      }
    } else if (type == kSessionRace) {
      // Phase 8 means some car has already finished, so this one finishes at its next pass
      // whatever its lap count.
      if (gGame.racePhase == 8) {
        SetFinished();
        totalElapsed = t - gSteward.greenTime;
        gOptions.SwitchToTracksideAtFinish(slotId);
      } else if (lapsCompleted < gSteward.raceLaps) {
        gOptions.CheckLapNotice(slotId);
      } else {
        SetFinished();
        totalElapsed = t - gSteward.greenTime;
        // The first car to complete the distance moves the race to phase 8 for all the others.
        gGame.SetRacePhase(8);
        gOptions.SwitchToTracksideAtFinish(slotId);
      }
      AgePenalties();
      if (finishStatus != 0)
        for (int32_t k = penaltyCount; k > 0; --k) DeductLap();
    }
    // Half is rounded up: 9 laps need 5 and 10 need 5. The wider type keeps the addition from
    // overflowing. WriteResults writes no file until this is set.
    if (!gSteward.halfDistance && lapsCompleted >= (static_cast<int64_t>(gSteward.raceLaps) + 1) / 2)
      gSteward.halfDistance = true;
  }
  // Must precede InvalidateLapInPitLane below, which acts only on validity 2.
  lapValidity = 2;
  lapStart = t;
  // The start of lap 3 goes to index 2, where LapStartTime(3) looks for it.
  if (lapsCompleted > 0 && lapsCompleted <= lapCapacity) lapStartTimes[lapsCompleted - 1] = t;
  InvalidateLapInPitLane();
}

void ScoringRecord::SetFinished() {
  // A disqualification is final and is not turned into a finish.
  if (finishStatus == 3) return;
  VehicleSlot* owner = Owner();
  const bool player = IsLocalPlayerCar(owner);
  // The check judges only the local player's car and, on the authority, remote cars.
  if (HoldsCautionPlace()) CheckCautionOrder(0.0f, 2);
  // Set after the caution check above, because CountsLap refuses a car once its status is 1.
  finishStatus = 1;
  if (player && owner->dynamics.controlMode == 1) owner->dynamics.SetAutoDriveReason(false, 4);
}

// Announces a retirement or its reversal. With apply_now the same message is applied here at once;
// otherwise the record changes only when ApplyRetirement is called with it.
void ScoringRecord::Retire(bool retire, bool apply_now) {
  if (gGame.sessionType != kSessionRace) return;
  gSteward.lineUp.Remove(slotId);
  EventMessage* m = gOutgoingQueue.Post();
  const float now = RaceClock();
  // If the header cannot be encoded nothing is applied either, so this machine does not act on a
  // retirement it failed to announce.
  if (!m->EncodeHeader(event::kRaceControl, retire ? kRetired : kUnretired, retire ? 1 : 0, slotId,
                       EventMessage::FloatBits(now), event::kOrdinary))
    return;
  // The reason travels as one byte, so it is limited to 0 to 255.
  if (retire) m->payload[0] = static_cast<uint8_t>(std::clamp(retireReason, 0, 255));
  if (apply_now) ApplyRetirement(*m);
}

// Status 2 can be left only by an unretirement and entered only from 0, so a repeated message, or
// one for a finished car, changes nothing.
void ScoringRecord::ApplyRetirement(const EventMessage& m) {
  VehicleSlot* owner = Owner();
  if (!owner) return;
  VehicleGraphics& g = owner->dynamics.graphics;
  if (m.Subtype() == kUnretired) {
    if (finishStatus != 2) return;
    finishStatus = 0;
    if (!g.driverShown) {
      g.driverShown = true;
      g.SetViewMode(g.viewMode, true);
    }
  } else if (m.Subtype() == kRetired && finishStatus == 0) {
    finishStatus = 2;
    uint8_t reason = 0;
    // A reason already known here is kept; the message only fills in a missing one.
    if (retireReason == 0 && m.ReadU8(0, &reason)) retireReason = reason;
    if (g.driverShown) {
      g.driverShown = false;
      g.SetViewMode(g.viewMode, true);
    }
    race::NoteStep("AIDriver::Stop", slotId);
    owner->driver.Deactivate();
    float pos[3], ori[3];
    const float* was = owner->dynamics.position;
    // A copy is needed because was points at the live position, which SetPose is about to
    // overwrite.
    const float before[3] = {was[0], was[1], was[2]};
    if (gSteward.PitStallSpot(slotId, pos, ori)) {
      owner->dynamics.SetPose(pos, ori);
      owner->dynamics.Stop();
    }
    owner->SetActive(false);
    if (!owner->IsLocalPlayer()) owner->SetOnTrack(false);
    owner->SetLive(false);
    owner->dynamics.pitState.PlaceInStall();
    const float dx = before[0] - pos[0], dy = before[1] - pos[1], dz = before[2] - pos[2];
    if (dx * dx + dy * dy + dz * dz < 4.0f) g.SetLodMultiplier(0.5f);
  } else {
    return;
  }
  if (gGame.controlFlags & 1) gSteward.lineUp.Remove(slotId);
}

void ScoringRecord::Disqualify(const char* text) {
  // Only the authority decides; everywhere else the car learns it from message 28.
  if (finishStatus == 3 || !(gGame.controlFlags & 1)) return;
  VehicleSlot* owner = Owner();
  if (IsLocalPlayerCar(owner)) {
    char line[256];
    char label[64];
    std::snprintf(label, sizeof label, "%s", gTextDictionary.Translate("Disqualified:"));
    std::snprintf(line, sizeof line, "%s %s", label, text ? gTextDictionary.Translate(text) : "");
    gMessageDisplay.PostMessageLine(line, 3, MessageDisplay::kColourByLevel, false);
  }
  gSteward.lineUp.Remove(slotId);
  // finishStatus is not changed here; it becomes 3 in ApplyDisqualification.
  EventMessage* m = gOutgoingQueue.Post();
  m->EncodeHeader(event::kRaceControl, kDisqualified, 0, slotId,
                  EventMessage::FloatBits(RaceClock()), event::kOrdinary);
  race::NoteStep("Commentary::OnDisqualified", slotId);
  if (IsLocalPlayerCar(owner)) gCommentary.OnPenalty(text);
}

void ScoringRecord::ApplyDisqualification(const EventMessage&) {
  // The authority showed the reason when it decided; a client's driver sees the prefix.
  if (!(gGame.controlFlags & 1) && finishStatus != 3 && IsLocalPlayerCar(Owner()))
    gMessageDisplay.PostMessageLine(gTextDictionary.Translate("Disqualified:"), 3, MessageDisplay::kColourByLevel, false);
  finishStatus = 3;
  if (gGame.controlFlags & 1) gSteward.lineUp.Remove(slotId);
}

// Returns false only when a client's crossing is refused. A message that is too short or has an
// unknown code is ignored and returns true.
bool ScoringRecord::ApplyCrossingMessage(const EventMessage& m) {
  float value = 0.0f;
  int16_t code = 0, laps = 0;
  if (!m.ReadF32(0, &value) || !m.ReadS16(4, &code) || !m.ReadS16(6, &laps)) return true;
  if (code < 0 || code > 2) return true;  // the caller counts the drop
  // The authority counts a client's laps itself: its values and times are claims.
  if ((gGame.controlFlags & 1) && m.origin != event::kLocalOrigin) return ApplyRemoteCrossing(code, RaceClock());
  // A count of -1 is the mark PassSector sends for a pass outside the counted laps.
  if (laps == -1)
    PassSector(value, m.Time(), code, laps);
  else
    CompleteLap(value, m.Time(), code, laps);
  return true;
}

// Compares the car's lap distance with the line's, taking the short way round.
bool ScoringRecord::NearTimingLine(int32_t code) const {
  VehicleSlot* owner = Owner();
  const float lap = gAIDatabase.lapLength;
  // Without a lap to measure on there is nothing to compare with.
  if (!owner || !(lap > 0.0f) || !std::isfinite(lap) || !owner->dynamics.NearestWaypoint()) return true;
  const float line = code == 1 ? gAIDatabase.sector1Length : code == 2 ? gAIDatabase.sector2Length : 0.0f;
  // On a lap of 1000, a car at 990 is 990 from the line at 0, which becomes -10, just short of it.
  float gap = std::fmod(owner->dynamics.LapDistance() - line, lap);
  if (gap > 0.5f * lap) gap -= lap;
  if (gap < -0.5f * lap) gap += lap;
  const float* v = owner->dynamics.velocity;
  const float speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  // The car's last states may lag its report by the link's delay: a second of travel.
  const float reach = kCrossingReach_m + (std::isfinite(speed) ? std::min(speed, 150.0f) : 0.0f);
  return std::isfinite(gap) && std::fabs(gap) <= reach;
}

// The authority's test of a client's crossing: order, place and time must all fit before anything
// is recorded. The time used is the authority's own clock.
bool ScoringRecord::ApplyRemoteCrossing(int32_t code, float t) {
  if (finishStatus != 0 || !std::isfinite(t)) return false;
  // Counted lines only in their order, as a stepped car's record takes them. A pass
  // that counts nothing keeps no order: a client may have reported none before the
  // green, and the first line after it starts the timed laps.
  const bool counts = CountsLap(0) && !startLine;
  if (counts && ((code == 0 && sector != 2) || (code == 1 && sector != 0) || (code == 2 && sector != 1))) return false;
  // Only where the host last saw the car: a report from elsewhere on the lap would
  // start or end a lap the car never drove.
  if (!NearTimingLine(code)) return false;
  if (!counts) {
    PassSector(t, t, code, -1);
    return true;
  }
  const float v = lapValidity == 2 ? t - lapStart : kUnset;
  // No car laps the track in under half the computer's ideal time.
  const float ideal = gAIDatabase.idealLapTime;
  // With an ideal lap of 60, a lap under 30 is refused. The negated test also refuses a time that
  // is not a number.
  if (code == 0 && lapValidity == 2 && ideal > 0.0f && std::isfinite(ideal) && !(v >= 0.5f * ideal)) return false;
  CompleteLap(v, t, code, lapsCompleted);
  return true;
}

void ScoringRecord::SetCautionLineStatus(bool on) {
  if (on) {
    // A car already in status 10 keeps its follow target and restart state, so a further pass
    // under caution does not reset them.
    if (raceStatus != 10) {
      raceStatus = 10;
      followTarget = -99;
      ResetRestartOrder();
    }
  } else if (raceStatus != gGame.racePhase) {
    raceStatus = 5;
  }
  TellDriverStatus(Owner(), slotId);
}

// Taking the flag down sets the status from the current race phase, not from what it was before
// the flag. The driver is told on each call, even when nothing changed.
void ScoringRecord::SetBlueFlag(bool on) {
  if (on)
    raceStatus = 11;
  else if (raceStatus == 11)
    raceStatus = gGame.racePhase;
  TellDriverStatus(Owner(), slotId);
}

float ScoringRecord::LapStartTime(int32_t lap) const {
  // Start times are stored one index below their lap, so lap 0 gives kUnset. The wider type keeps
  // the subtraction from overflowing.
  const int64_t i = static_cast<int64_t>(lap) - 1;
  if (i < 0 || i > lapsCompleted || i >= lapCapacity || !lapStartTimes) return kUnset;
  return lapStartTimes[i];
}

float ScoringRecord::LapTime(int32_t lap) const {
  // Only completed laps within the arrays have times, so callers may ask for lap -1 before the
  // first is done.
  if (lap < 0 || lap >= lapsCompleted || lap >= lapCapacity || !lapTimes) return kUnset;
  return lapTimes[lap];
}

// A tie is enough, so several cars can be true at once, even all of them before any lap is led.
bool ScoringRecord::LedMostLaps() const {
  const int32_t n = gDynMan.ActiveCountBounded();
  for (int32_t i = 0; i < n; ++i) {
    const VehicleSlot* o = gDynMan.activeList[i];
    if (o && o->scoring.lapsLed > lapsLed) return false;
  }
  return true;
}

void ScoringRecord::DeductLap() {
  if (penaltyCount <= 0) return;
  LoseLap();
}

// Fills the first free entry, marked -1. When all are taken the stop is not recorded.
void ScoringRecord::RecordPitLap() {
  for (int32_t& p : pitLaps)
    if (p == -1) {
      p = lapsCompleted;
      return;
    }
}

// Outside a race, a lap that starts or runs through the pit lane loses its time but still counts.
void ScoringRecord::InvalidateLapInPitLane() {
  VehicleSlot* owner = Owner();
  if (gGame.sessionType == kSessionRace || !owner || !owner->dynamics.pitState.inPitLane || lapValidity != 2) return;
  lapValidity = 1;
  if (IsLocalPlayerCar(owner))
    gMessageDisplay.PostMessageLine(gTextDictionary.Translate("Lap Time Will Not Count"), 3,
                                    MessageDisplay::kColourByLevel, false);
}

bool ScoringRecord::IsOnGridSpot(bool strict) const {
  const VehicleSlot* owner = Owner();
  if (!owner) return false;
  const float* v = owner->dynamics.velocity;
  // Compares squared speed, so the limit is a speed of 1 without a square root.
  const bool moving = v[0] * v[0] + v[1] * v[1] + v[2] * v[2] > 1.0f;
  if (moving) return false;
  float pos[3], ori[3];
  if (!gSteward.GridSpot(slotId, pos, ori)) return false;
  float fwd[3], up[3], side[3], car_fwd[3];
  EulerToAxes(ori, fwd, up, side);
  // up and side are only scratch here; the test needs the two forward axes alone.
  EulerToAxes(owner->dynamics.angles, car_fwd, up, side);
  const float* p = owner->dynamics.position;
  const float d[3] = {p[0] - pos[0], p[1] - pos[1], p[2] - pos[2]};
  const float dist = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  // Signed distance along the spot's heading: being too far forward has its own, tighter limit,
  // while behind the spot only the total distance counts.
  const float along = d[0] * fwd[0] + d[1] * fwd[1] + d[2] * fwd[2];
  const float cosine = car_fwd[0] * fwd[0] + car_fwd[1] * fwd[1] + car_fwd[2] * fwd[2];
  // With strict set the limits are the wider ones: a car 2.0 behind its spot and facing forward
  // passes here and fails the test below.
  if (strict) return !(dist > 2.25f || along > 1.5f || cosine < 0.75f);
  return !(dist > 1.75f || along > 1.25f || cosine < 0.85f);
}
