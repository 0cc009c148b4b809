// PitState: a car's pit menu, pit request and stop state, part of its dynamics object.
// (Stand-in until the pit issue: the slot id copy and the placement calls.)
#pragma once
#include <cstdint>

class VehicleSetup;

class PitState {
 public:
  // Pit issue: the setup is taken then.
  void ResetForSession(const VehicleSetup* = nullptr) {}
  void PlaceInStall() {}
  void LeaveStall() {}

  int32_t slotId = -1;
  // Carried as snapshot bit 25: set when the local car starts a race out of its stall.
  bool startedOutOfStall = false;
  // Pit issue: the trigger polygons set these until then.
  bool inPitLane = false;
  int32_t wrongSideEntries = 0;
  // The pit request state (3: on the way in), kept by the pit issue.
  int32_t pitRequest = 0;
};
