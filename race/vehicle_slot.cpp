#include "race/vehicle_slot.h"

void VehicleDynamics::SetControlMode(int32_t mode, bool) { controlMode = mode; }

// Stand-in until the race-field issue: no pose or pit state to reset yet.
void VehicleSlot::PlaceAtStart(int32_t) {}

void VehicleSlot::AssignPitStall() {
  pitStall = scoring.gridPosition > 0 ? scoring.gridPosition - 1 : slotId % 44;
  pitStallCompanion = -1;
}

void VehicleSlot::ClearPitStall() {
  pitStall = -1;
  pitStallCompanion = -1;
}
