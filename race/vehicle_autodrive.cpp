// The hand-over of the local player's car between the player and the computer
// driver, kept as the set of reasons why the computer drives it.
#include "presentation/message_display.h"
#include "race/dynman.h"
#include "race/vehicle_dynamics.h"
#include "race/vehicle_slot.h"
#include "shell/game.h"
#include "shell/plrfile.h"

namespace {

VehicleSlot* LocalPlayerSlot(int32_t slot_id) {
  if (slot_id < 0 || slot_id >= DynMan::kSlotCount) return nullptr;
  VehicleSlot& slot = gDynMan.slots[slot_id];
  return slot.IsLocalPlayer() ? &slot : nullptr;
}

}  // namespace

void VehicleDynamics::SetAutoDriveReason(bool set, int32_t reason) {
  const VehicleSlot* slot = LocalPlayerSlot(slotId);
  if (!slot) return;
  const uint32_t bit = static_cast<uint32_t>(reason);
  if (set) {
    if (reason == kAutoDriveAll || (autoDriveReasons & bit) == bit) return;
    if (reason == kAutoDrivePace) {
      // The computer only drives the pace lap and the caution line-up of a race.
      if (gGame.sessionType != kSessionRace) return;
      if (!slot->scoring.HoldsCautionPlace() && gGame.racePhase > 4) return;
      if (gPlayerFile.autoPaceLap.value == 0) return;
    } else if (gPlayerFile.autopit.value == 0) {
      return;
    }
    if (autoDriveReasons == 0) {
      SetControlMode(1, true);
      // On the pace lap a stalled engine would leave the field waiting for the car.
      if (reason == kAutoDrivePace && gGame.racePhase == 3 && engineSpeed * 9.549296f <= 0.0f) StartEngine(true);
    }
    autoDriveReasons |= bit;
    if (reason == kAutoDrivePace) manualControlAnnounced = false;
    return;
  }
  // A car the player already drives keeps its reasons as they are.
  if (controlMode != 1) return;
  if (reason == kAutoDriveAll) {
    autoDriveReasons = 0;
  } else {
    if (bit == 0 || (autoDriveReasons & bit) != bit) return;
    autoDriveReasons &= ~bit;
    if (autoDriveReasons != 0) return;
  }
  if (gDynMan.HasPlayerVehicle()) SetControlMode(0, true);
}

void VehicleDynamics::ShowPrepareForManualControl() {
  if (!LocalPlayerSlot(slotId) || gPlayerFile.autopit.value != 0) return;
  gMessageDisplay.PostMessageLine("Prepare For Manual Control", 3, MessageDisplay::kColourByLevel, false);
}
