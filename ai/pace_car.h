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
  void Park(bool) {}
  void ResetForTest() { *this = PaceCar{}; }

  bool active = false;
  bool withholding = false;
  int32_t lastSector = 2;
  int32_t cautionLaps = 0;
};

extern PaceCar gPaceCar;
