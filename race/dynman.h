// DynMan: the 49 vehicle slots and the fixed-rate stepping of every car.
// (Stand-in until the race-field issue: the slots, the active list and the phase hooks.)
#pragma once
#include <cstdint>

#include "race/vehicle_slot.h"

class DynMan {
 public:
  static constexpr int kSlotCount = 49;
  static constexpr int kMaxActive = 48;

  void Enter();
  void Setup();
  void Init();
  void Restart();
  void StepVehicles();
  void Post();
  void Exit();
  bool HasPlayerVehicle() const;
  int32_t BuildActiveList();
  void ResetForTest() { *this = DynMan{}; }

  VehicleSlot slots[kSlotCount];
  VehicleSlot* activeList[kMaxActive] = {};
  int32_t activeCount = 0;
  VehicleSlot* currentSlot = nullptr;
  VehicleSlot* playerSlot = nullptr;
  int32_t fieldSize = 0;
  int32_t genTelemetry = 0;
};

extern DynMan gDynMan;
