// PitState: a car's pit menu (what the crew does at the next stop), its pit
// request and stop state, the stop plan from its setup and the timings of a stop
// in progress. Part of the car's dynamics object. PitMenu is the menu inside it;
// the local player's menu can be kept between sessions in PitMod.dat.
#pragma once
#include <cstddef>
#include <cstdint>

#include "race/vehicle_setup.h"

class VehicleSetup;
class VehicleSlot;
class TireBrand;
class TireCompound;
class ScoringRecord;
class ConfigLine;
struct EventMessage;

// One menu item: the setup setting it came from, the index the car has now (a
// changed item shows the difference to it) and whether stepping wraps round.
struct PitMenuItem {
  SetupSetting setting;
  int32_t reference = 0;
  uint8_t wrap = 0;

  double Value() const { return setting.Value(); }
};

class PitMenu {
 public:
  static constexpr int32_t kItems = 12;
  enum Item : int32_t {
    kServePenalty = 0, kFuel, kTires, kDamage, kCompound, kLeftFront, kRightFront, kLeftRear, kRightRear, kWedge,
    kTrackBar, kGrilleTape
  };

  static const char* ItemName(int32_t n);
  // Item n's choice count; item 0 offers none while the car entered under a flag.
  int32_t ChoiceCount(int32_t n) const;
  void NextChoice(int32_t n);
  void PrevChoice(int32_t n);
  // Every item's text; `brand` names the compounds, `scoring` holds the penalty queue.
  void FormatValue(const TireBrand* brand, const ScoringRecord* scoring, bool metric_pressure_units);
  static int32_t CompoundIndex(const char* name);

  PitMenuItem items[kItems];
  // Race control's flag state when the car entered the pit lane; 0 otherwise.
  int32_t flagStateAtEntry = 0;
};

// What the pit control hands to neighbours that do not take it yet, kept where tests
// read it. Each field names the issue that gives it its owner; it goes with that issue.
struct PitStandIns {
  // The high-detail car's running adjustments: the last type and value passed.
  float lastAdjustment[2] = {-1.0f, 0.0f};
  // The high-detail car's tick (pit hold and jacks): held in the box, the four jack lifts.
  bool heldInPit = false;
  float jackHeights[4] = {};
  // The high-detail car's tyre set-up: the pressures set.
  float cornerPressure[4] = {};
  // The front end's runner and flow: its in-session request word (the player drove
  // back to the box).
  int32_t inSessionRequest = 0;
  // The high-detail car's driving aids (Autopit): the car stands in its stall; only
  // tests set it.
  bool inStall = false;
};

class PitState {
 public:
  enum Request : int32_t { kNone = 0, kRequested = 1, kInLane = 2, kInBox = 3, kDone = 4 };
  static constexpr int32_t kPlannedStops = 3;
  // The setup's general settings the menu copies: right track bar and radiator (grille tape).
  static constexpr int32_t kTrackBarSetting = 14;
  static constexpr int32_t kGrilleTapeSetting = 29;
  // Litres added per fuel choice; one can is 41.63953 litres.
  static constexpr float kFuelAmounts[6] = {0.0f, 9.46353f, 20.819765f, 41.63953f, 62.459297f, 83.27906f};

  PitState();

  void Reset();
  // At every session start; `setup` is the car's (null: only the parts that need none).
  void ResetForSession(const VehicleSetup* setup = nullptr);
  void PlaceInStall();
  void LeaveStall();

  static float FuelForChoice(int32_t index);
  // The brand's compound of that index, none outside its compounds.
  const TireCompound* CompoundName(int32_t index) const;
  int32_t CompoundKindOfChoice(int32_t index) const;
  void SetFuelChoice(float amount);
  void SetTireChange(int32_t kind);
  void SetPenaltyPending(bool pending);
  void SetDamageRepairable(bool repairable);
  void LoseGrilleTape();
  void ChooseCrewService();
  void SetCrewService(int32_t s);
  int32_t NextPitstopLap() const;
  // Every item's text, with this car's brand and penalty queue.
  void FormatMenu();

  // PitMod.dat beside the profile: false (traced) when the name does not fit.
  static bool PitModPath(const char* profile_path, char* out, size_t size);
  // False (one logged line, the old file kept) when it cannot be written.
  bool WritePitMod(const char* path) const;
  // Missing file: false, nothing changes. Values clamped to each item's choices.
  bool ReadPitMod(const char* path);
  // The menu from PitMod.dat text already in memory (at most `size` bytes).
  void ReadPitModText(const char* text, size_t size);

  // ---- Pit control ----
  // The one place that changes the request state; posts pit message 6/1.
  void SetRequestState(int32_t s);
  // A received 6/1: false (dropped, counted) for a byte outside the request states.
  bool ApplyPitMessage(const EventMessage& m);
  void RequestPit();
  void CancelRequest();
  void Update(float t);
  void EnterPitLane();
  // A remote car's stop ended (its 6/1 went from 3 to 4): the stop byte, and on the
  // authority the closed-pits penalty or the queued penalty served.
  void EndRemoteStop(VehicleSlot& owner);
  void WarnIncorrectEntrance();
  void ExitPitLane();
  bool IsInPitBox();
  void StartStop(float t);
  float ComputeStopTime(float& floor);
  void UpdateStop(float t);
  void SetPitPrompt(int32_t s);
  void CheckPitPrompt();

  VehicleSlot* Owner() const;

  int32_t slotId = -1;
  // Carried as snapshot bit 25: set when the local car starts a race out of its stall.
  bool startedOutOfStall = false;
  int32_t crewService = -1;
  PitMenu menu;
  const TireBrand* tyreBrand = nullptr;
  uint8_t setUp = 0;
  int32_t plannedStopCount = -1;
  int32_t plannedStopLaps[kPlannedStops] = {};
  float lapsPerFuel = 0.0f;
  bool inPitLane = false;
  // Wrong-side pit-lane entries the trigger counted.
  int32_t wrongSideEntries = 0;
  // The request state (Request).
  int32_t pitRequest = kNone;
  float requestTime = 0.0f;
  uint8_t stopped = 0;
  float stopStart = 0.0f, stopEnd = 0.0f, stopDuration = 0.0f;
  float fuelAtStopStart = 0.0f, refuelStart = 0.0f, targetFuel = 0.0f;
  int32_t tyreChangeKind = 0;
  int32_t fuelFlag = 0, tyreFlag = 0;
  float tyreWorkStart = 0.0f;
  // 0 none, 1 asked, 2 answered yes, 3 answered no.
  int32_t promptState = 0;
  bool noSpotTraced = false;
  PitStandIns standIns;

 private:
  void ApplyAdjustmentToCar(int32_t type, double value);
  void ApplyPitModLine(ConfigLine& cl);
  bool MissedBox();
  void EndStop();
  void CarSetFuel(float litres);
  void CarHoldInPit(bool hold);
  void CarSetJackHeights(const float lifts[4]);
  void CarSetCornerAdjustment(int32_t wheel, double value);
  static int32_t RaceLapsForPits();
  bool StoresPitMod() const;
};
