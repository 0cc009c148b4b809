// ScoringRecord: a car's laps, sector and lap times, positions and finish status,
// part of its slot. Timing-line crossings become sector and lap results here, and
// the record's race-control messages (8, 26, 27, 28) carry them between machines.
#pragma once
#include <cstdint>
#include <memory>

#include "race/contact_calls.h"

struct EventMessage;
class VehicleSlot;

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
  // Race-rules issue: a contact of this car with another car's slot at time t, recorded.
  void JudgeContact(int32_t other_slot, float t) { contacts::gCalls.Note("ScoringRecord::JudgeContact", -1, other_slot, t); }
  void ApplyDisqualification(const EventMessage& m);
  // A received message 8 for a car stepped elsewhere.
  void ApplyCrossingMessage(const EventMessage& m);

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
  void CheckCautionOrder(int32_t, int32_t) {}  // penalties issue
  // Penalties issue: each records its call until then.
  void IssuePenalty(const char* text, int32_t type, int32_t value);
  void PostPenaltyServed(int32_t index);
  void ClosedPitEntry();

  float LapStartTime(int32_t lap) const;
  float LapTime(int32_t lap) const;
  int32_t LapsLed() const { return lapsLed; }
  bool LedMostLaps() const;
  void DeductLap();
  void RecordPitLap();
  void InvalidateLapInPitLane();
  bool IsOnGridSpot(bool strict) const;
  void FreeLapArrays();

  // Penalties issue: the queue is filled by tests until then.
  void AddPenalty(const EventMessage&) {}
  void ClearPenalties(int8_t) {}
  void CheckRules(float, int32_t) {}
  void AgePenalties() {}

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
  // Rule-check working state (penalties issue reads and writes the rest).
  float wrongWayDistance = 0.0f;
  float wallIntegral[2] = {};
  // The caution crossing counter.
  uint32_t lineUpValue = 0;
  uint8_t mayPass = 1;
  int32_t carAheadId = 2147483647;
  bool blueFlagShown = false;
  int32_t followTarget = -2;
  int32_t pitLaps[10] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  // Set when the car completed a stop in this pit visit; the pit-lane overspeed integral.
  uint8_t pitStopMade = 0;
  float pitOverspeedIntegral = 0.0f;

 private:
  void PostCrossing(float value, float t, int32_t code, int32_t laps, bool reliable);
  void ResetRestartOrder();
};
