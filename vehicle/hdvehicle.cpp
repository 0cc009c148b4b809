#include "vehicle/hdvehicle.h"

#include "race/step_probe.h"

HDVehicle gHDVehicle;

void HDVehicle::Reset() { race::NoteStep("HDVehicle::Reset"); }
void HDVehicle::ClearExternalForces() { race::NoteStep("HDVehicle::ClearExternalForces"); }
