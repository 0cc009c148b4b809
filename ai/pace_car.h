// PaceCar: the controller of the extra car that leads the field under caution.
// (Stand-in until the pace-car issue: its on-track answer, lap distance, caution-lap
// count and timing-line crossings; a script or race control sends it out and parks it.)
#pragma once
#include <cstdint>

class PaceCar {
 public:
  bool IsOnTrack() const;
  float LapDistance() const;
  void CountCautionLap();
  // True when the crossing moves the controller on to the next timing line.
  bool OnLineCrossing(int32_t sector);
  // Sending the car out launches its driver from the stall at the pace speed; parking
  // it deactivates the driver. Bringing it in is only counted until the pace-car issue.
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
