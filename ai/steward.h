// Steward: race control. Runs the sessions of an event by the clock (practice and
// qualifying open and close, the race start: countdown, pace lap, green), counts
// laps from the timing triggers through each car's scoring record, keeps the
// running order and writes the results file. On the machine with the race-control
// authority every decision is posted as a race-control message; the others apply
// what they receive.
#pragma once
#include <cfloat>
#include <climits>
#include <cstdint>
#include <vector>

#include "ai/lineup.h"
#include "presentation/cinematic_script.h"

struct EventMessage;
class ScoringRecord;
class VornInstance;
class VehicleSlot;
struct ProbeHit;

// Running-order comparators: negative when car a goes first.
int32_t CompareRace(const VehicleSlot& a, const VehicleSlot& b);
int32_t ComparePractice(const VehicleSlot& a, const VehicleSlot& b);

// A start or pit light: the frame of the animated material on its two instances.
struct StewardLight {
  void Set(int32_t frame);
  int32_t state = 0;
  VornInstance* light = nullptr;
  VornInstance* glow = nullptr;
};

// A stretch of the lap: its flag (0 clear) and where it ends (lap distance, m).
struct TrackSection {
  int32_t flag = 0;
  float end = 0.0f;
};

class Steward {
 public:
  static constexpr float kNone = FLT_MAX;

  void Setup();
  int32_t Init();
  void Restart();
  void Update();
  void Post();
  // Caution lights by the flag state; all off until the green phases.
  void UpdateFlagLights();
  void FindCautionLights();

  // The flag state machine (authority): sections and incident detection each frame
  // of a race, one step of the caution, and the decision posted (message 22) and applied.
  void UpdateSections();
  void DetectIncident();
  void StepFlags(bool detected, int32_t index);
  bool IsFullCaution();
  bool PitsMayOpen(int32_t extraLaps) const;
  void PostFlag(int32_t state, int32_t index);
  // Applies a flag state (slot of the car named, -1 none); a state outside 0..8 does nothing.
  void SetFlag(int32_t state, int32_t slot);
  // An outside request for a caution (weather), with its text shown first.
  void ThrowCaution(const char* text);
  // The car at running place `place` (0-based), with the stand-ins for an empty or
  // car-less entry; -1 with no active car.
  int32_t RunningOrderVehicle(int32_t place) const;
  // The car's secondary (time-like) lap distance from its car model; 0 for a car
  // outside the field's slots.
  float SecondaryLapDistance(const VehicleSlot& car) const;
  void BuildSections();
  void FreeSections();

  void UpdateSessionClock();
  // The pace-lap order check of the local player's car and, on the authority, of every
  // remote car; after the green (`started`) only for cars starting their first lap.
  void PaceLapChecks(bool started);
  void UpdateRaceControl();
  void SendSessionStart();
  void ApplySessionStart(const EventMessage& m);
  void RequestPhase(int32_t phase, float end_time);
  void ApplyPhaseMessage(const EventMessage& m);
  void GreenFlag(float time, int32_t except_slot);
  bool AllOnGridSpots() const;
  bool RestartReady();
  bool AllVehiclesFinished() const;
  void FinishNextVehicle();
  void SetStartLight(int32_t frame) { startLight.Set(frame); }
  // The engine's trigger responses: the car's slot and the trigger's code come from
  // their SPECIAL1 values; a slot outside the field touches nothing. Both clear the
  // probe's hit and answer 0.
  static int OnTimingTrigger(ProbeHit* hit);
  static int OnPitStopTrigger(ProbeHit* hit);
  // A timing line (code 0..2) crossed by car `slot` at time t.
  void OnTimingLine(int32_t slot, int32_t code, float t);
  // A pit trigger (-11 in, -25 out, -69 wrong side) passed by car `slot`.
  void OnPitLine(int32_t slot, int32_t code);
  bool CountLeaderLap(const ScoringRecord& car);
  void UpdateRunningOrder();
  void SendSpeedCompensation(const int32_t* order, int32_t count);

  bool GridSpot(int32_t slot, float pos[3], float ori[3]) const;
  bool PitStallSpot(int32_t slot, float pos[3], float ori[3]) const;
  bool PitBoxSpot(int32_t slot, float pos[3], float ori[3]) const;
  bool StartSpot(int32_t slot, float pos[3], float ori[3]) const;

  // Writes the results file of a race that got half way (see results.cpp).
  void WriteResults();

  // Called by the race field's dispatcher. Messages 10 and 11: false (nothing
  // changes) when an entry names no section or the payload is no list of entries.
  bool ApplyOrderMessage(const EventMessage& m);
  void ApplyLineUpMessage(const EventMessage& m) { lineUp.Apply(m); }
  void CloseGridGap(int32_t) {}
  void AddToLineUp(int32_t slot, float t) { lineUp.Add(slot, t); }
  void RemoveFromLineUp(int32_t slot) { lineUp.Remove(slot); }
  void MoveToEndOfLine(int32_t slot) { lineUp.MoveToEnd(slot); }

  void ResetForTest() { *this = Steward{}; }

  // The track's pre-race presentation: loaded at a race's restart, run in phase 2.
  CinematicScript script;
  int32_t raceLaps = INT_MAX;
  // The next phase change, or the green-flag time once green.
  float greenTime = 0.0f;
  float endTime = kNone;
  float lapsRatio = 1.0f;
  bool halfDistance = false;
  // The session was finished by the race simulator, not driven.
  bool simulatedSession = false;
  bool skipRequested = false;
  bool presentation = false;
  bool roadCourse = false;
  char day[12] = "Wednesday";
  int32_t timeOfDay = 32400;
  float pitSpeedLimit = 22.222221f;
  float formationSpeed = 22.222221f;
  bool greenGiven = false;
  bool restartLatch = false;
  // The front end's pending in-race restart of an offline race, which raises its
  // popup; nothing in this program asks for one yet (tests set it).
  bool inRaceRestartRequested = false;
  int32_t qualifyingCar = 0;
  float countdownBase = kNone;
  StewardLight startLight, pitLight2, pitLight1;
  float pitLight1Distance = 0.0f;
  bool trackOrderFlag = false;
  std::vector<StewardLight> cautionLights;
  int32_t sectionCount = 0;
  float sectionsPerMetre = 0.0f;
  std::vector<TrackSection> sections;
  std::vector<int32_t> previousSectionFlags;
  float sectionTimer = 0.0f;
  int32_t flagState = 0;
  int32_t cautionLaps = 5;
  int32_t detachedAtDecision = 0;
  // The slice of the active list the next incident check looks at.
  int32_t incidentSlice = 0;
  float orderTimer = 0.0f;
  int32_t orderCount = 0;
  // Race control's running-order table: entry i holds the slot id in place i + 1, 255 empty.
  static constexpr int kOrderEntries = 49;
  int32_t runningOrder[kOrderEntries] = {};
  LineUp lineUp;
  // The AI drivers' shared line-up change time (the cars read it; the restart waits
  // on the line-up's own change time).
  float lineUpChangeTime = 0.0f;
  int32_t leaderLapsCounted = 0;
  bool lineCrossed = false;
  float gapMessageTime = -1.0e9f;
  bool countdownSeen = false;
  char lastCountdown[16] = {};
  // Pit stalls of the track; the extra car takes the last.
  int32_t stallCount = 44;
  // The scene and AI database names of the event, noted at Init for the results file.
  char sceneName[128] = {};
  char aidbName[128] = {};
  // The missing trigger polygons found at Init (bits by code order).
  int32_t missingTriggers = 0;
};

extern Steward gSteward;
