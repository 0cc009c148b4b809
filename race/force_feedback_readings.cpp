/*
 * Gathers one frame's force-feedback inputs from the viewed car, the detailed vehicle model and
 * the player's profile. The record is reset first, so without a current car it keeps its default
 * values.
 */
#include "race/force_feedback_readings.h"

#include "presentation/specialfx.h"
#include "race/dynman.h"
#include "race/htree.h"
#include "shell/plrfile.h"
#include "vehicle/hdvehicle.h"

namespace race {

void ReadForceFeedback(ForceFeedbackReadings& out) {
  out = ForceFeedbackReadings{};
  const VehicleSlot* slot = gDynMan.currentSlot;
  if (slot == nullptr) return;
  const VehicleDynamics& d = slot->dynamics;
  for (int32_t w = 0; w < 4; ++w) {
    out.wheelSpin[w] = d.wheels[w].spin;
    // A wheel without a cached ground cell, or on a cell without a surface, reads as surface 0.
    const HatCell* cell = d.wheels[w].groundCellCache;
    // The terrain surface's first sound number names its kind.
    out.surface[w] = cell != nullptr && cell->surface != nullptr ? cell->surface->sounds[0] : 0;
  }
  out.frontPresent[0] = d.graphics.PartAttached(0);
  out.frontPresent[1] = d.graphics.PartAttached(1);
  out.engineSpeed = d.engineSpeed;
  out.brake = d.brake;
  out.steering = d.steering;
  const bool player = gDynMan.HasPlayerVehicle() && slot == gDynMan.playerSlot;
  // Unassisted needs three things together: the viewed car is the player's, its control mode is 0,
  // and the automatic pit option is not at work in the pit lane.
  out.assisted = !(player && d.controlMode == 0 && !(d.pitState.inPitLane && gPlayerFile.autopit.value != 0));
  out.steeringLoad = static_cast<float>(gHDVehicle.steeringFeedback);
  // The front tyres' grip factor (temperature and wear), as the model's last tick left it.
  out.frontGrip[0] = static_cast<float>(gHDVehicle.corners[0].gripFactor);
  out.frontGrip[1] = static_cast<float>(gHDVehicle.corners[1].gripFactor);
  // This asks for a player's car, whichever car is being viewed.
  out.hasMatrix = gDynMan.HasPlayerVehicle() && gDynMan.playerSlot != nullptr;
  if (out.hasMatrix)
    for (int32_t i = 0; i < 9; ++i) out.matrix[i] = gHDVehicle.state.matrix[i];
}

}  // namespace race
