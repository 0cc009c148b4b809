// PaceCar: the controller of the extra car that leads the field under caution.
// (Stand-in until the pace-car issue: its on-track answer, lap distance, caution-lap
// count and timing-line crossings; it is never sent out or parked.)
#pragma once
#include <cstdint>

class PaceCar {
 public:
  bool IsOnTrack() const;
  float LapDistance() const;
  void CountCautionLap();
  // True when the crossing moves the controller on to the next timing line.
  bool OnLineCrossing(int32_t sector);
  // Race control I-b's stand-ins until the pace-car issue: the script sends the car
  // out and parks it; bringing it in is only counted.
  void Deploy(bool pullOff);
  void Park(bool visible);
  void BringIn() { ++bringInCalls; }
  void ResetForTest() { *this = PaceCar{}; }

  bool active = false;
  bool pullOffPending = false;
  // The pace car's lap distance when the pits closed.
  float closedAtDistance = 0.0f;
  int32_t bringInCalls = 0;
  bool withholding = false;
  int32_t lastSector = 2;
  int32_t cautionLaps = 0;
};

extern PaceCar gPaceCar;
