#include "race/vehicle_dynamics.h"

#include "ai/ai_db.h"
#include "shell/plrfile.h"
#include "common/rotation.h"
#include "net/NetComm.h"
#include "race/dynman.h"
#include "race/event_message.h"
#include "race/htree.h"
#include "race/vehicle_snapshot.h"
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
  if (controlMode == 2) {
    lastStepTime = t;
    StepRemote(t);
    return;
  }
  lastStepTime = t;
}

void VehicleDynamics::StepRemote(float t) {
  EventMessage m;
  if (slotId < 0 || slotId >= DynMan::kSlotCount) return;
  if (gNetComm.PredictRemoteVehicle(slotId, &m, t)) gDynMan.slots[slotId].ApplySnapshot(m, t);
}

void VehicleDynamics::SetStateFromSnapshot(const EventMessage& m) {
  SnapshotFields f;
  VehicleSnapshot::Decode(m.payload, &f);
  for (int i = 0; i < 3; ++i) {
    position[i] = f.position[i];
    angles[i] = f.angles[i];
    velocity[i] = f.velocity[i];
    angularVelocity[i] = f.angularVelocity[i];
  }
  EulerToMatrix(angles, orientation);
  accelWorld[0] = f.accelX, accelWorld[1] = 0.0f, accelWorld[2] = f.accelZ;
  for (int i = 0; i < 3; ++i) {
    localVelocity[i] = orientation[i] * velocity[0] + orientation[3 + i] * velocity[1] + orientation[6 + i] * velocity[2];
    accelLocal[i] =
        orientation[i] * accelWorld[0] + orientation[3 + i] * accelWorld[1] + orientation[6 + i] * accelWorld[2];
  }
  gear = f.gear;
}

void VehicleDynamics::SetEngineFromSnapshot(float engine_speed, float fuel_share, float throttle_in) {
  engineSpeed = engine_speed;
  throttle = throttle_in;
  fuel = fuelCapacity * fuel_share;
}

void VehicleDynamics::SetReplayOrientation(const float matrix[9], const float accel[3]) {
  for (int i = 0; i < 9; ++i) orientation[i] = matrix[i];
  for (int i = 0; i < 3; ++i) accelWorld[i] = accel[i];
}

void VehicleDynamics::QueueVisualState() { race::NoteStep("VehicleDynamics::QueueVisualState", slotId); }

void VehicleDynamics::PoseGraphicsAt(float t) {
  const float dt = t - lastStepTime;
  float p[3], turn[3], m[9], a[3];
  for (int i = 0; i < 3; ++i) {
    p[i] = position[i] + dt * velocity[i];
    turn[i] = dt * angularVelocity[i];
  }
  for (int i = 0; i < 9; ++i) m[i] = orientation[i];
  RotateMatrixAboutAxis(m, turn, a);
  graphics.SetPose(p, a, m);
}

void VehicleDynamics::Stop() {
  for (int i = 0; i < 3; ++i) velocity[i] = localVelocity[i] = angularVelocity[i] = 0.0f;
}

void VehicleDynamics::Reset() { race::NoteStep("VehicleDynamics::Reset", slotId); }

void VehicleDynamics::SetPose(const float position_m[3], const float angles_rad[3]) {
  for (int i = 0; i < 3; ++i) angles[i] = angles_rad[i];
  EulerToMatrix(angles, orientation);
  const float* o = bodyOffset_m;
  for (int i = 0; i < 3; ++i)
    position[i] = position_m[i] - (orientation[3 * i] * o[0] + orientation[3 * i + 1] * o[1] + orientation[3 * i + 2] * o[2]);
  nearestWaypoint = nullptr;
}

void VehicleDynamics::GetPose(float position_m[3], float angles_rad[3]) const {
  const float* o = bodyOffset_m;
  for (int i = 0; i < 3; ++i) {
    position_m[i] = position[i] + (orientation[3 * i] * o[0] + orientation[3 * i + 1] * o[1] + orientation[3 * i + 2] * o[2]);
    angles_rad[i] = angles[i];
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
