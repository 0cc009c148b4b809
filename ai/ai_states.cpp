#include <algorithm>
#include <cmath>

#include "ai/ai_driver.h"
#include "race/vehicle_slot.h"

void AIDriver::SetState(int32_t event, int32_t) {
  VehicleSlot* slot = Slot();
  if (!slot) return;
  if (event == 0) {
    if (slot->scoring.finishStatus == 2) aiState = 0;
  }
}

void AIDriver::Update() {}
