// VehicleSlot: one car of the field (48 racers and one extra car).
// (Stand-in until the race-field issue: identity, pit stall, control mode and the
// scoring record that the phase driver touches.)
#pragma once
#include <cstdint>

#include "ai/scoring.h"

class VehicleDynamics {
 public:
  // -1 none, 0 local player, 1 AI model, 2 remote, 3 replay
  void SetControlMode(int32_t mode, bool hand_over);
  int32_t controlMode = -1;
};

class VehicleSlot {
 public:
  void PlaceAtStart(int32_t arg);
  void AssignPitStall();
  void ClearPitStall();
  bool IsLocalPlayer() const { return dynamics.controlMode == 0; }

  int32_t slotId = -1;
  int32_t pitStall = -1;
  int32_t pitStallCompanion = -1;
  VehicleDynamics dynamics;
  ScoringRecord scoring;
};
