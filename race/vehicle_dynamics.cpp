#include "race/vehicle_dynamics.h"

#include "ai/ai_db.h"
#include "shell/plrfile.h"
#include "race/htree.h"
#include "race/step_probe.h"

void VehicleDynamics::SetSlotId(int32_t id) {
  slotId = id;
  pitState.slotId = id;
}

// The hand-over between the player and the computer driver comes with the
// auto-drive work; the mode itself is what the field reads.
void VehicleDynamics::SetControlMode(int32_t mode, bool) { controlMode = mode; }

void VehicleDynamics::Step(float t) {
  race::NoteStep("VehicleDynamics::Step", slotId);
  lastStepTime = t;
}

void VehicleDynamics::Stop() {
  for (int i = 0; i < 3; ++i) velocity[i] = localVelocity[i] = angularVelocity[i] = 0.0f;
}

void VehicleDynamics::Reset() { race::NoteStep("VehicleDynamics::Reset", slotId); }

void VehicleDynamics::SetPose(const float position_m[3], const float angles_rad[3]) {
  for (int i = 0; i < 3; ++i) {
    position[i] = position_m[i];
    angles[i] = angles_rad[i];
  }
}

// Named per-tick operations; each notes its call until its own issue fills it.
void VehicleDynamics::StartEngine(bool) { race::NoteStep("VehicleDynamics::StartEngine", slotId); }
void VehicleDynamics::FreeModelData() { race::NoteStep("VehicleDynamics::FreeModelData", slotId); }
void VehicleDynamics::PrepareAIPath() {
  race::NoteStep("VehicleDynamics::PrepareAIPath", slotId);
  if (gPlayerFile.GetSettingsType() != 6)  // not in the driving school
    gAIDatabase.ComputeSpeedProfile(*this);
}

namespace {
AICarModel& ModelOf(AICarModel* m) {
  static ConstantGripModel stock;
  return m ? *m : stock;
}
}  // namespace

float VehicleDynamics::AIMaxCornerSpeed(float vc, const float g[3], float c, int32_t steps) {
  return ModelOf(aiModel).MaxCornerSpeed(vc, g, c, steps);
}
float VehicleDynamics::AIGripAlongPath(float v, float vc, const float g[3], float c) {
  return ModelOf(aiModel).GripAlongPath(v, vc, g, c);
}
float VehicleDynamics::AIGripAlongPathForWaypoints(float v, float vc, const float g[3], float c) {
  return ModelOf(aiModel).GripAlongPathForWaypoints(v, vc, g, c);
}
void VehicleDynamics::ResolveVehicleContacts() { race::NoteStep("VehicleDynamics::ResolveVehicleContacts", slotId); }
void VehicleDynamics::UpdateWheelEffects() { race::NoteStep("VehicleDynamics::UpdateWheelEffects", slotId); }
void VehicleDynamics::RollMechanicalFailures(float) {
  race::NoteStep("VehicleDynamics::RollMechanicalFailures", slotId);
}
void VehicleDynamics::RecoverFlippedOrStuck(float) {
  race::NoteStep("VehicleDynamics::RecoverFlippedOrStuck", slotId);
}
void VehicleDynamics::UpdateAIBrakeTemperatures(float) {
  race::NoteStep("VehicleDynamics::UpdateAIBrakeTemperatures", slotId);
}

void VehicleDynamics::SetAutoDriveReason(bool set, int32_t reason) {
  const uint32_t bits = static_cast<uint32_t>(reason);
  autoDriveReasons = set ? (autoDriveReasons | bits) : (autoDriveReasons & ~bits);
}

void VehicleDynamics::SmoothGroundClearance(const float point[3]) {
  HatQuery q;
  q.x = point[0], q.y = point[1], q.z = point[2], q.maxRise = 2.0, q.best = static_cast<double>(1e37f);
  if (!gHeightTree.QueryGroundHeight(q)) return;
  const float c = groundClearance_m;
  float d = point[1] - static_cast<float>(q.height);
  d = d < c - 0.1f ? c - 0.1f : d > c + 0.1f ? c + 0.1f : d;
  groundClearance_m = (c + d) / 2.0f;
}
