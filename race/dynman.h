// DynMan: the race field. Owns the 49 vehicle slots, the active list that orders
// the cars taking part, the current (viewed) and the local player's car, and the
// physics clock that steps every car at 320 ticks a second from the race clock.
#pragma once
#include <cstddef>
#include <cstdint>

#include "race/vehicle_slot.h"

class DynMan {
 public:
  static constexpr int kSlotCount = 49;
  static constexpr int kMaxActive = 48;
  static constexpr int kExtraSlot = 48;
  static constexpr int kIterationEnd = 49;
  static constexpr int kTicksPerSecond = 320;
  static constexpr double kTickSeconds = 0.003125;
  // At most this many ticks run in one frame; older time is dropped.
  static constexpr int32_t kMaxCatchUpTicks = 161;

  DynMan();
  DynMan(const DynMan&) = delete;
  DynMan& operator=(const DynMan&) = delete;

  void Enter();
  void Setup();
  void Init();
  void Restart();
  void StepVehicles();
  void Post();
  void Exit();
  void ResetAllSlots();
  void SyncPhysicsTicks(double time);

  bool HasPlayerVehicle() const;
  bool PlayerVehicleActive() const;
  void SetCurrentVehicleByIndex(int32_t index);
  int32_t SetCurrentVehicle(int32_t slot_id);
  void SetPlayerVehicle(int32_t slot_id);
  int32_t BuildActiveList();
  int32_t FirstVehicle();
  int32_t NextVehicle();
  bool IterationDone() const { return cursor > kExtraSlot; }
  void GenerateVehicleTelemetry();
  // The draft's wake table (once for the process) and its 8 Hz pass.
  static constexpr int kWakeRows = 128;
  static constexpr int kWakeColumns = 16;
  void BuildWakeTable();
  void ComputeDraft();
  // The table's bilinear value at a fractional row and column; 0 outside it.
  float WakeAt(double row, double col) const;
  // The local player's driving-aid keys, first in every stepped frame: F1-F9 cycle
  // the aids; the limiter, brake-bias, ignition and starter controls.
  void HandleDrivingAidKeys();

  // The player's active-list entry (the slot that counts as the local player's car).
  const VehicleSlot* PlayerEntry() const;
  // The active count as a bound for walking the active list (0..48).
  int32_t ActiveCountBounded() const;
  // The standings' time text of active-list entry `index`: 0, or 3 when the car is
  // disqualified or (in a race) retired and the text names that state.
  int32_t FormatStandingsTime(int32_t index, char* out, size_t size) const;
  int32_t PhysicsTick() const { return physicsTick; }
  int32_t SubTick() const { return subTick; }
  void SetSubTickForTest(int32_t t) { subTick = t; }
  void ResetForTest();

  VehicleSlot slots[kSlotCount];
  VehicleSlot* activeList[kMaxActive] = {};
  // Set by whoever fills the field (race-field builders, network, replay).
  int32_t activeCount = 1;
  int32_t extraCount = 1;
  VehicleSlot* extraList[1] = {};
  int32_t currentIndex = 0;
  VehicleSlot* currentSlot = nullptr;
  int32_t playerIndex = 0;
  VehicleSlot* playerSlot = nullptr;
  // Set by the components that fill the slots themselves: Init then builds no field.
  bool fieldPreset = false;
  // Network cars loaded into vehicle slots (the multiplayer layer counts them).
  int32_t loadedCarCount = 0;
  // The field is built from network players.
  bool networkField = false;
  // Telemetry templates: 0 off, 1 requested (+gentelem), 2 armed.
  int32_t genTelemetry = 0;
  // Whether the speed-limiter control may be used (the "Ignition" control toggles
  // it); set when the program starts.
  bool speedLimiterUsable = true;
  int32_t cursor = 0;
  // Row 16 is the car casting the wake; rows before it lie ahead, columns across.
  float wakeTable[kWakeRows][kWakeColumns] = {};
  bool wakeTableBuilt = false;

 private:
  void ResetState();
  int32_t GameMode() const;
  void StepOneTick(double t);

  int32_t physicsTick = 0;
  int32_t subTick = 0;
};

extern DynMan gDynMan;

// One press of an aid's key: the profile's level of aid `aid` (0..11) steps up to
// `maximum` and round to 0, the new level is posted under `label`, and the car takes
// its aids again; a disallowed aid only says so.
void CycleDrivingAid(int32_t aid, int32_t* level, int32_t maximum, const char* label);
