#include "vehicle/hdvehicle.h"

#include "race/step_probe.h"

HDVehicle gHDVehicle;

void HDVehicle::Build(int32_t slot) { race::NoteStep("HDVehicle::Build", slot); }
void HDVehicle::Reset() { race::NoteStep("HDVehicle::Reset"); }
void HDVehicle::ClearExternalForces() { race::NoteStep("HDVehicle::ClearExternalForces"); }
