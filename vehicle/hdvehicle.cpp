#include "vehicle/hdvehicle.h"

#include "race/contact_calls.h"
#include "race/step_probe.h"

HDVehicle gHDVehicle;

void HDVehicle::Build(int32_t slot) { race::NoteStep("HDVehicle::Build", slot); }
void HDVehicle::Reset() { race::NoteStep("HDVehicle::Reset"); }
void HDVehicle::ClearExternalForces() { race::NoteStep("HDVehicle::ClearExternalForces"); }
void HDVehicle::SetPose(const float*, const float*) { race::NoteStep("HDVehicle::SetPose"); }
void HDVehicle::MatchVelocity(const float*) { race::NoteStep("HDVehicle::MatchVelocity"); }
void HDVehicle::StopMotion() { race::NoteStep("HDVehicle::StopMotion"); }
void HDVehicle::LimitAeroDamage() { race::NoteStep("HDVehicle::LimitAeroDamage"); }
void HDVehicle::SetFuel(float litres) {
  race::NoteStep("HDVehicle::SetFuel");
  state.fuel = litres;
}
void HDVehicle::AddForceAtPoint(const float point[3], const float force[3]) {
  contacts::gCalls.Note("HDVehicle::AddForceAtPoint", -1, 0, 0.0f, 0.0f, point, force);
}
void HDVehicle::Translate(const float offset[3]) { contacts::gCalls.Note("HDVehicle::Translate", -1, 0, 0.0f, 0.0f, offset); }
void HDVehicle::BendWheel(int32_t wheel, float amount) {
  contacts::gCalls.Note("HDVehicle::BendWheel", -1, wheel, amount);
}
void HDVehicle::DetachPart(int32_t part) { contacts::gCalls.Note("HDVehicle::DetachPart", -1, part); }
void HDVehicle::DamageBodyAero(float a) { contacts::gCalls.Note("HDVehicle::DamageBodyAero", -1, 0, a); }
void HDVehicle::DamageRearWing(float a) { contacts::gCalls.Note("HDVehicle::DamageRearWing", -1, 0, a); }
void HDCorner::CutTire() { contacts::gCalls.Note("HDCorner::CutTire", -1, index); }
