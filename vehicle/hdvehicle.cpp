#include "vehicle/hdvehicle.h"

#include "race/step_probe.h"

HDVehicle gHDVehicle;

void HDVehicle::Build(int32_t slot) { race::NoteStep("HDVehicle::Build", slot); }
void HDVehicle::Reset() { race::NoteStep("HDVehicle::Reset"); }
void HDVehicle::ClearExternalForces() { race::NoteStep("HDVehicle::ClearExternalForces"); }
void HDVehicle::SetPose(const float*, const float*) { race::NoteStep("HDVehicle::SetPose"); }
void HDVehicle::MatchVelocity(const float*) { race::NoteStep("HDVehicle::MatchVelocity"); }
void HDVehicle::StopMotion() { race::NoteStep("HDVehicle::StopMotion"); }
void HDVehicle::SetFuel(float litres) {
  race::NoteStep("HDVehicle::SetFuel");
  state.fuel = litres;
}
