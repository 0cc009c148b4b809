// ScoringRecord: a car's laps, positions and finish status, part of its slot.
// (Stand-in until the race-control issue: the grid fields the session change moves.)
#pragma once
#include <cstdint>

class ScoringRecord {
 public:
  void SetGridPosition();
  void RestoreGridPosition();
  void SetPaceLapStatus(int32_t arg);
  void CheckCautionOrder(int32_t a, int32_t b);

  int32_t slotId = -1;
  int32_t position = 0;
  int32_t gridPosition = 0;
};
