// A pit repair of the wings and the damage readouts the commentary asks for.
#include "race/collision_world.h"
#include "race/step_probe.h"
#include "race/vehicle_dynamics.h"
#include "vehicle/hdvehicle.h"

namespace {

constexpr int32_t kFrontWing = VehicleGraphics::kFrontWingPart, kRearWing = VehicleGraphics::kRearWingPart;
constexpr int32_t kSuspension = 3;  // the car's componentLife entry
constexpr float kFailedSuspensionWheelValue = 0.025f;

}  // namespace

void VehicleDynamics::RepairWings() {
  graphics.RestorePart(kFrontWing);
  graphics.RestorePart(kRearWing);
  pitState.SetDamageRepairable(false);
  if (damageLevel == 1.0f) damageLevel = 0.0f;  // a lost wheel (2) is no wing damage
  // A repair takes off half of the extra drag, so a second one halves what is left.
  if (drag[2] != baseFrontalDrag) drag[2] = (baseFrontalDrag + drag[2]) / 2.0f;
  const bool rear_wing_on = !graphics.PartInstance(kRearWing) || graphics.PartAttached(kRearWing);
  downforce = rear_wing_on ? fullDownforce : groundEffectDownforce;
  BuildAIPerformanceTables(false);
  if (controlMode == 0) {
    race::NoteStep("HDVehicle::LimitAeroDamage");
    gHDVehicle.LimitAeroDamage();
  }
}

float VehicleDynamics::DamageSum() const {
  if (controlMode == 0) return gHDVehicle.DamageSum();
  return (drag[2] - baseFrontalDrag) + (fullDownforce - downforce);
}

float VehicleDynamics::MaxWheelValue() const {
  if (controlMode == 0) return gHDVehicle.MaxWheelValue();
  return componentLife[kSuspension] < 0.0f ? kFailedSuspensionWheelValue : 0.0f;
}
