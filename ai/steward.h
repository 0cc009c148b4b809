// Steward: race control (flags, cautions, pace laps, results). (Stand-in until the race-control issue.)
#pragma once
#include <cstdint>

struct EventMessage;

class Steward {
 public:
  void Setup();
  void Init();
  void Restart();
  void Update();
  void Post();
  void UpdateFlagLights();

  // Called by the race field's dispatcher and slots. Stand-ins until the race-control issue.
  void ApplyOrderMessage(const EventMessage&) {}
  void ApplySessionStartMessage(const EventMessage&) {}
  void ApplyPhaseMessage(const EventMessage&) {}
  void ApplyLineUpMessage(const EventMessage&) {}
  void SetFlag(int8_t, int8_t) {}
  void CloseGridGap(int32_t) {}
  void AddToLineUp(int32_t, float) {}
  void RemoveFromLineUp(int32_t) {}
  void MoveToEndOfLine(int32_t) {}
  // Where the car starts the session; true when it starts out of its stall.
  bool StartSpot(int32_t, float position[3], float angles[3]) {
    for (int i = 0; i < 3; ++i) position[i] = angles[i] = 0.0f;
    return false;
  }
  void ResetForTest() { *this = Steward{}; }
  // Race control's running-order table: entry i holds the slot id in place i + 1.
  static constexpr int kOrderEntries = 49;
  int32_t runningOrder[kOrderEntries] = {};
  float greenTime = 0.0f;
  int32_t cautionLapCount = 0;
  bool trackOrderFlag = false;
  // Pit stalls of the track; the extra car takes the last.
  int32_t stallCount = 44;
};

extern Steward gSteward;
