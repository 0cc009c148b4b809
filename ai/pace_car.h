// PaceCar: the controller of the extra car (slot 48) that leads the field under
// caution. Each frame race control runs Update: under a caution it sends the pace
// car out when the leader passes the release window, moves it to the pit-side line
// once the leader has closed up, and sends it to the pits under green. It counts the
// caution laps from its own finish-line crossings.
//
// The same object is the auto-drive controller of the race field: Release puts it
// back to its initial values at every session restart, so a session that ended
// under caution does not start the next one with a deployed pace car.
#pragma once
#include <cstdint>

class VehicleSlot;

class PaceCar {
 public:
  // The gap (m) under which the pace car pulls off, and the band within which the gap
  // is measured along the leader's heading instead of along the lap.
  static constexpr float kPullOffGap_m = 30.0f;
  static constexpr float kAlongBand_m = 50.0f;

  void Update();
  void Deploy(bool pullOff);
  void Park(bool visible);
  void PullOff();
  void GoToPits();
  bool IsOnTrack() const;
  float LapDistance() const;
  // The pace car's secondary lap distance with its record's sector taken as the last
  // timing line it crossed; the record keeps its own sector.
  float SecondaryLapDistance() const;
  void CountCautionLap();
  // True when the crossing moves the controller on to another timing line.
  bool OnLineCrossing(int32_t sector);
  // The race clock; on a networked client the clock the network keeps in slot 48.
  float ClockTime() const;
  // The gap (m) from the leader (a racing slot) forward to the pace car: the short way
  // round the lap, along the leader's waypoint direction within the band. False when
  // either car's distance or the lap length is unusable.
  bool GapToLeader(int32_t leader, float* gap_m) const;
  void Release() { *this = PaceCar{}; }
  void ResetForTest() { *this = PaceCar{}; }

  bool active = false;
  bool pullOffPending = false;
  int32_t lastSector = 2;
  int32_t cautionLaps = 0;
  float deployLapDistance = 0.0f;
  float deployTime = 0.0f;
  // Race control's green withholding, set by its message 40.
  bool withholding = false;
  // Race control's: the pace car's lap distance when the pits closed.
  float closedAtDistance = 0.0f;

 private:
  // Slot 48 when it holds a car; otherwise null, said once per session.
  VehicleSlot* Car();
  bool missingLogged_ = false;
};

extern PaceCar gPaceCar;
