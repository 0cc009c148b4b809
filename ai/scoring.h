// ScoringRecord: a car's laps, sector and lap times, positions and finish status,
// part of its slot. Timing-line crossings become sector and lap results here, and
// the record's race-control messages (8, 26, 27, 28) carry them between machines.
#pragma once
#include <cfloat>
#include <cstdint>
#include <memory>

#include "race/contact_calls.h"

struct EventMessage;
class VehicleSlot;

// On the authority, the caution-order check at `moment` for every remote car: the
// checks made for the local player's car are made for them too.
void CheckRemoteCarsCautionOrder(int32_t moment);

// The retire reason's name ("DNF" for any value outside 1..8).
const char* RetireReasonName(int32_t reason);

class ScoringRecord {
 public:
  static constexpr int32_t kMaxLaps = 1000;
  static constexpr float kUnset = -1.0f;


  // Back to the constructed state (arrays freed).
  void ResetForTest();

  void ResetForSession();
  void StartAtGreen(float time, int32_t except_slot);
  void ResetAtStartSpot();
  void BeginTimedLap(float time);
  void SetGridPosition();
  void RestoreGridPosition();
  void SetPosition(int32_t n);
  bool CountsLap(int32_t level) const;

  // A timing line (code 0 finish, 1 and 2 sectors) crossed at time t.
  void CrossTimingLine(int32_t code, float t);
  void PassSector(float v, float t, int32_t code, int32_t laps);
  void CompleteLap(float v, float t, int32_t code, int32_t laps);
  void SetFinished();
  void ClearFinish() { finishStatus = 0; }
  void Retire(bool retire, bool apply_now);
  void ApplyRetirement(const EventMessage& m);
  void Disqualify(const char* text);
  // A contact of this car with another car's slot at time t: its severity, judged later
  // by the rule step (authority only).
  void JudgeContact(int32_t other_slot, float t);
  void JudgeDangerousDriving(float now);
  void ApplyDisqualification(const EventMessage& m);
  // A received message 8 for a car stepped elsewhere.
  // False when the authority refused a client's report about its own car.
  bool ApplyCrossingMessage(const EventMessage& m);
  // A client's crossing on the authority, judged as a stepped car's would be and
  // timed by the host's clock at `t`; false when refused.
  bool ApplyRemoteCrossing(int32_t code, float t);
  // Whether the car as the host last saw it stands within reach of timing line `code`
  // (true when the track gives no lap to measure on).
  bool NearTimingLine(int32_t code) const;
  static constexpr float kCrossingReach_m = 50.0f;

  void SetCautionLineStatus(bool on);
  bool HoldsCautionPlace() const { return raceStatus == 10; }
  // The local player's line to follow under caution or on the pace lap (car ahead,
  // -2 none); the target is stored even when nothing is shown.
  void ShowFollowInstruction(int32_t carAhead);
  void SetBlueFlag(bool on);
  // The pace-lap status: 0 takes the blue flag down.
  void SetPaceLapStatus(int32_t arg) {
    if (arg == 0) SetBlueFlag(false);
  }
  // The caution and restart order (moment 0 every step, 1 green pending or the field
  // released, 2 the finish, 3 pit entry holding a caution place). Judged on the
  // authority for the local player's car and every remote car; for any other car it
  // only clears the slow timer.
  void CheckCautionOrder(float dt, int32_t moment);
  void CheckCautionOrderUnderYellow(float dt);
  void CheckPaceLapOrder(float dt);
  // Laps -= laps (not below 0) and a stop/go.
  void LappedFieldUnderYellow(int32_t laps);
  void CautionLineupRemark(int32_t car);
  // The point lies right of the car's heading.
  bool IsToTheRight(const float point[3]) const;

  // The penalty queue. Only the authority posts 23, 24 and 28; every machine applies
  // them through its handlers, the authority through its own outgoing queue.
  void Warning(const char* text);
  void Fine(const char* text, float amount);
  void IssuePenalty(const char* text, int32_t type, int32_t value);
  void PostPenaltyServed(int32_t type);
  void AddPenalty(const EventMessage& m);
  void ClearPenalties(int8_t type);
  bool HasLinePenalty() const;
  void AgePenalties();
  bool PitsOpenForVehicle() const;
  void ClosedPitEntry();
  // Unwrapped lap distance over the lap length; 0 once that reaches 0.98.
  float LapFraction() const;
  // The per-tick rule step; with pit_only set (an AI-driven car) only the pit-lane
  // speeding part runs.
  void CheckRules(float dt, int32_t pit_only);

  float LapStartTime(int32_t lap) const;
  float LapTime(int32_t lap) const;
  int32_t LapsLed() const { return lapsLed; }
  bool LedMostLaps() const;
  void DeductLap();
  void RecordPitLap();
  void InvalidateLapInPitLane();
  bool IsOnGridSpot(bool strict) const;
  void FreeLapArrays();

  VehicleSlot* Owner() const;

  int32_t slotId = -1;
  int32_t raceStatus = 0;
  int32_t lapsCompleted = 0;
  int32_t sector = 2;
  float lapDistance = 0.0f;
  float currentLap[3] = {kUnset, kUnset, kUnset};
  bool startLine = false;
  // The starting position, 1-based, also the grid place (-1 unset).
  int32_t startingOrder = -1;
  float qualifyingTime = kUnset;
  int32_t position = -1;
  // The reference position the display compares with the position.
  int32_t orderField = -1;
  int32_t finishStatus = 0;
  int32_t retireReason = 0;
  struct Penalty {
    int32_t type = 0;
    int32_t lapsToServe = 0;
    int32_t value = 0;
  };
  int32_t penaltyCount = 0;
  Penalty penalties[4];
  int32_t lapValidity = 0;
  float lapStart = 0.0f;
  float bestLap = kUnset;
  float bestSplit[2] = {kUnset, kUnset};
  // The best lap record: lap time, split 1, split 2 of the best lap.
  float leaderTimes[3] = {kUnset, kUnset, kUnset};
  float bestLapStart = kUnset;
  float totalElapsed = 0.0f;
  int32_t lapCapacity = 0;
  std::unique_ptr<float[]> lapStartTimes;
  std::unique_ptr<float[]> lapTimes;
  std::unique_ptr<uint8_t[]> lapPositions;
  int32_t lapsLed = 0;
  // Car ahead and behind in the running order by slot id, -1 for none.
  int32_t carBefore = -1;
  int32_t carAfter = -1;
  float totalFines = 0.0f;
  // Rule-check working state, cleared at a session reset and at the start spot.
  static constexpr float kLongAgo = -1.0e9f;
  float wrongWayDistance = 0.0f;
  bool wallWarned = false;
  float wallIntegral[2] = {};
  int32_t dangerousCount = 0;
  float lastJudgementTime = kLongAgo;
  float lastContactTime = kLongAgo;
  // The contact waiting to be judged (other slot -1: none).
  int32_t contactOther = -1;
  float contactTime = kLongAgo;
  float contactSeverity = 0.0f;
  float contactOtherCosine = 0.0f;
  float contactZ = 0.0f;
  bool cutTracking = false;
  int32_t cutLaps = 0;
  int32_t cutPosition = 0;
  int32_t cutBranch = 0;
  float cutLapDistance = 0.0f;
  float cutTimeOff = 0.0f;
  float cutLowestCosine = 0.0f;
  int32_t cutCount = 0;
  // The caution crossing counter; -1 marks a car that left the pits ahead of the pace car.
  int32_t lineUpValue = 0;
  // Restart-order state, cleared when the car takes the caution line.
  bool restartWarned = false;
  uint8_t mayPass = 1;
  float slowTimer = 0.0f;
  float aheadTimer = 0.0f;
  float slowReferenceGap = 0.0f;
  float lastGap = 0.0f;
  float lastRemarkTime = -FLT_MAX;
  int32_t carAheadId = 2147483647;
  float carAheadChangeTime = -FLT_MAX;
  // Blue flag: the shown byte stays unset, so the ignored time never grows.
  bool blueFlagShown = false;
  int32_t blueFlagCar = -1;
  float blueFlagIgnoredTime = 0.0f;
  int32_t followTarget = -2;
  int32_t pitLaps[10] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  // When the car last left the pit lane (race clock).
  float pitExitTime = kLongAgo;
  // Set when the car completed a stop in this pit visit; the pit-lane overspeed integral.
  uint8_t pitStopMade = 0;
  float pitOverspeedIntegral = 0.0f;
  // Pit-lane speeding: the lane as the rule step last saw it, sped on the way in, out.
  bool ruleInPitLane = false;
  bool spedEntering = false;
  bool spedLeaving = false;

 private:
  void PostCrossing(float value, float t, int32_t code, int32_t laps, bool reliable);
  void ResetRestartOrder();
  void CheckPitLaneSpeed(float dt, VehicleSlot& owner);
  void CheckWrongWay(float dt, VehicleSlot& owner);
  void CheckRidingWall(float dt, VehicleSlot& owner);
  void CheckCutTrack(float dt, VehicleSlot& owner);
  void CheckBlueFlag(VehicleSlot& owner);
  void ClearRuleState();
  // Laps - 1, laps led as a deducted lap.
  void LoseLap();
};
