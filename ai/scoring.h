// ScoringRecord: a car's laps, positions and finish status, part of its slot.
// (Stand-in until the race-control issue: the grid fields the session change moves
// and the fields and calls of the race field's slots and dispatcher.)
#pragma once
#include <cstdint>

struct EventMessage;

class ScoringRecord {
 public:
  void SetGridPosition();
  void RestoreGridPosition();
  void SetPaceLapStatus(int32_t arg);
  void CheckCautionOrder(int32_t a, int32_t b);

  // Running position (1 = leader); the commentary is told of changes by the scoring issue.
  void SetPosition(int32_t n) { position = n; }
  // Stand-ins until the race-control issue.
  void AddPenalty(const EventMessage&) {}
  void ClearPenalties(int8_t) {}
  void ApplyRetirement(const EventMessage&) {}
  void ApplyDisqualification(const EventMessage&) {}
  void StartAtGreen(float, int32_t) {}
  void CheckRules(float, int32_t) {}
  void ResetForSession() {}
  void ResetAtStartSpot() {}
  bool IsOnGridSpot(int32_t) const { return true; }
  void ClearFinish() {}
  void FreeLapArrays() {}

  int32_t slotId = -1;
  int32_t position = 0;
  int32_t gridPosition = 0;
  int32_t startingOrder = 0;
  int32_t orderField = 0;
  // Neighbours in the running order by slot id, -1 for none.
  int32_t carBefore = -1;
  int32_t carAfter = -1;
  // The leader's three times, copied from a running-order message.
  float leaderTimes[3] = {};
  // Line-up value of message 4/43.
  uint32_t lineUpValue = 0;
  // Plain fields until race control I keeps them: best lap (-1.0 none), finish status (0 running).
  float bestLap_s = -1.0f;
  int32_t finishStatus = 0;
};
