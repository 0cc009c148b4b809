// RaceSimulator: finishes a session without driving it. Every computer-driven car
// runs lap by lap in coarse steps, with lap times drawn from the track's pace and
// the driver's abilities, accidents and mechanical failures; the scoring records
// (laps, running order, best laps, totals) stay current until the session ends.
// The front end's "Simulating ..." pages step one per frame; the object is theirs.
#pragma once
#include <cstdint>

class VehicleSlot;

class RaceSimulator {
 public:
  static constexpr int32_t kSlots = 48;
  // The ability every driver has under the equal-ability option.
  static constexpr float kEqualAbility = 0.94f;

  RaceSimulator() { Reset(); }

  void Reset();
  void SetOptions(bool accidents, bool failures, float multiplier, float step_seconds, bool equal_ability);
  // Sets targetLapTime, variance and strengthFactor from the live field or the
  // game database's "SeasonRaces" entry of the track; sets targetReady.
  void TargetLapTime(int32_t session_kind, const char* track_name, float strength);
  float SimulatedLapTime(const VehicleSlot& car, float target);
  // 1 while the session goes on, 0 once it has ended (the caller stops calling).
  int32_t StepSimulatedRace(float end_time);
  // The qualifying shortcut: one simulated lap for every computer car at once.
  void FinishRemaining();
  // 0 none, 1 accident, 2 mechanical failure.
  int32_t CheckFailure(const VehicleSlot& car, float fraction);
  void UpdatePositions(VehicleSlot& car);
  void Begin(float end_time);
  void Finish();

  // A car takes part unless its slot is unused (-1) or the local player's (0).
  static bool TakesPart(const VehicleSlot& car);
  // A mechanical failure's retire reason from a table value: 1 engine, 2 gearbox,
  // 3 clutch, 4 suspension, 5 brakes, 8 fuel, else 0.
  static uint8_t RetireReasonFor(float r);
  // The AI strength setting of the current game mode.
  static float Strength();

  float lapTime[kSlots];
  float progress[kSlots];
  bool accidentsEnabled;
  bool failuresEnabled;
  bool targetReady;
  bool equalAbility;
  float failureMultiplier;
  float strengthFactor;
  float targetLapTime;
  float variance;
  float step;
  float clock;
  float endTime;
  int32_t totalLaps;
  int32_t sessionKind;

 private:
  void KeepFinite();
};
