// The computer drivers' performance envelope: tables of braking, cornering and
// traction grip by load and of corner speed by curvature, and the queries on them.
#include "race/step_probe.h"
#include "race/vehicle_dynamics.h"

void VehicleDynamics::BuildAIPerformanceTables(bool) {
  race::NoteStep("VehicleDynamics::BuildAIPerformanceTables", slotId);
}
