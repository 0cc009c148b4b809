/*
 * Keeps one car's motion state in step with whichever simulator drives it, chosen by controlMode:
 * 0 the shared high-detail model gHDVehicle, 1 the AI model, 2 network prediction. Step dispatches
 * on that mode, and in mode 0 copies the model's results back into this object. Pose and velocity
 * setters work the other way, updating this object first and then forwarding to gHDVehicle in mode
 * 0. Reset clears the old state, reads the vehicle and setup files and hands them to ResetWith.
 * Drawing extrapolates from the last step without changing the simulated state.
 */
#include "race/vehicle_dynamics.h"

#include <cstring>

#include "ai/ai_db.h"
#include "shell/plrfile.h"
#include <cmath>
#include <memory>

#include "common/rotation.h"
#include "common/trace.h"
#include "engine/instance.h"
#include "engine/scene.h"
#include "engine/vidman.h"
#include "shell/game.h"
#include "shell/vehicle_list.h"
#include "net/NetComm.h"
#include "race/dynman.h"
#include "race/event_message.h"
#include "race/htree.h"
#include "race/vehicle_snapshot.h"
#include "race/step_probe.h"
#include "race/vehicle_setup.h"
#include "vehicle/hdvehicle.h"
#include "vehicle/vehicle_params.h"

// The id is held in three places, and the pit state and sound set use their own copies, so change
// it through here to keep them equal.
void VehicleDynamics::SetSlotId(int32_t id) {
  slotId = id;
  pitState.slotId = id;
  soundSet.ownerSlotId = id;
}

// Only a hand-over to mode 0 in the running phase pushes this car's state into gHDVehicle. Leaving
// mode 0 prepares the slot's AI driver whatever hand_over says.
void VehicleDynamics::SetControlMode(int32_t mode, bool hand_over) {
  const int32_t old = controlMode;
  // Stored before the hand-over below, because SetPose forwards to gHDVehicle only when
  // controlMode is already 0.
  controlMode = mode;
  if (hand_over && gGame.phase == Game::kRun && mode == 0) {
    // The player takes the car: the pose is set again (the high-detail model's
    // placing, velocity and fuel come with it).
    if (old != 0) {
      float p[3], a[3];
      // GetPose adds the body offset and SetPose takes it off again, so the car stays where it is
      // while gHDVehicle receives the pose. SetPose leaves velocity alone, so MatchVelocity still
      // gets the current one.
      GetPose(p, a);
      SetPose(p, a);
      race::NoteStep("HDVehicle::MatchVelocity");
      gHDVehicle.MatchVelocity(Double3(velocity).v);
      gHDVehicle.SetFuel(fuel);
    }
    return;
  }
  // The range check guards the slots array; a car without a slot changes mode but has no driver to
  // prepare.
  if (old == 0 && mode != 0 && slotId >= 0 && slotId < DynMan::kSlotCount) {
    AIDriver& driver = gDynMan.slots[slotId].driver;
    driver.SetMode(18);
    driver.ClearControlHold();
    startTimer = static_cast<float>(gHDVehicle.state.starterTimer);
  }
}

// Takes a world velocity and makes the rest of the car agree with it: local velocity, wheel spin,
// gear and engine speed. Rotation is zeroed, so the car leaves here moving without turning.
void VehicleDynamics::SetVelocity(const float v[3]) {
  const float* r = orientation;
  for (int i = 0; i < 3; ++i) {
    velocity[i] = v[i];
    // The columns of orientation are the car's axes in the world, so multiplying by the transpose
    // turns a world vector into car axes.
    localVelocity[i] = r[i] * v[0] + r[3 + i] * v[1] + r[6 + i] * v[2];
    angularVelocity[i] = 0.0f;
  }
  // Forward is local -z, so rolling forward gives negative spin: 30 m/s on a 0.3 m wheel is -100
  // rad/s. A zero radius gives 0 instead of a division by zero.
  for (AIWheel& w : wheels) w.spin = w.radius > 0.0f ? localVelocity[2] / w.radius : 0.0f;
  float s;
  switch (drivetrain) {
    case 0: s = (wheels[2].spin + wheels[3].spin) / 2.0f; break;
    case 1: s = (wheels[0].spin + wheels[1].spin + wheels[2].spin + wheels[3].spin) / 4.0f; break;
    case 2: s = (wheels[0].spin + wheels[1].spin) / 2.0f; break;
    default: s = -localVelocity[2]; break;
  }
  // ratios holds seven forward gears; a vehicle file may claim more.
  int32_t n = forwardGears;
  // Only the local n is cut, which keeps the ratios index at 7 or below; forwardGears keeps the
  // file's value. The static flag limits the message to one for all cars.
  if (n > 7) {
    static bool logged = false;
    if (!logged) SW_TRACE(1, "VehicleDynamics::SetVelocity: %d forward gears, 7 used", n);
    logged = true;
    n = 7;
  }
  // The permitted share of revLimit grows with speed: 0.56 at 20 m/s, and the 0.8 cap from about
  // 33 m/s on.
  float share = 0.2f + 0.018f * std::fabs(localVelocity[2]);
  share = share < 0.0f ? 0.0f : share > 0.8f ? 0.8f : share;
  const float limit = share * revLimit;
  int32_t chosen = n;
  float speed = n >= 1 ? -s * ratios[n] : 0.0f;
  // There is no break, so the lowest gear that stays under the limit wins; if none does, top gear
  // remains. With s = -100, ratios 12, 8 and 6 and a limit of 900, third gives 600, second 800 and
  // first 1200, so second is chosen.
  for (int32_t k = n; k >= 1; --k) {
    if (-s * ratios[k] < limit) {
      speed = -s * ratios[k];
      chosen = k;
    }
  }
  // Too slow for the chosen gear, or no forward gears: the engine idles in gear 0.
  if (n >= 1 && speed >= idleSpeed) {
    engineSpeed = speed;
    gear = chosen;
  } else {
    engineSpeed = idleSpeed;
    gear = 0;
  }
  appliedGear = -2;
  if (controlMode == 0) {
    race::NoteStep("HDVehicle::MatchVelocity");
    gHDVehicle.MatchVelocity(Double3(v).v);
  }
}

// Forward is minus the third column of orientation, so with an identity matrix a v of 10 becomes
// (0, 0, -10). It goes through SetVelocity, so rotation, gear and engine speed are reset as well.
void VehicleDynamics::SetForwardSpeed(float v) {
  const float dir[3] = {-v * orientation[2], -v * orientation[5], -v * orientation[8]};
  SetVelocity(dir);
}

// Cosine of the angle between the velocity and the car's nose: 1 straight ahead, 0 sideways, -1
// backwards. A standstill or a NaN speed also returns 0.
float VehicleDynamics::HeadingAlignment() const {
  const float speed = std::sqrt(velocity[0] * velocity[0] + velocity[1] * velocity[1] + velocity[2] * velocity[2]);
  if (!(speed > 0.0f)) return 0.0f;
  return -(velocity[0] * orientation[2] + velocity[1] * orientation[5] + velocity[2] * orientation[8]) / speed;
}

// The pit state is updated after the AI model's step but before the high-detail one. A mode other
// than 0, 1 or 2 only moves the time on.
void VehicleDynamics::Step(float t) {
  race::NoteStep("VehicleDynamics::Step", slotId);
  if (controlMode == 2) {
    lastStepTime = t;
    StepRemote(t);
    return;
  }
  if (controlMode == 1) {
    StepAIModel(t);
    pitState.Update(t);
    return;
  }
  if (controlMode != 0) {
    lastStepTime = t;
    return;
  }
  pitState.Update(t);
  race::NoteStep("HDVehicle::Step", slotId);
  gHDVehicle.Step(t);
  lastStepTime = t;
  // Has to follow the model's step, since the other code reads pose, wheels and fuel from this
  // object and not from gHDVehicle.
  CopyFromHDVehicle();
  if (gHDVehicle.failedTicksInRow >= HDVehicle::kFailedTicksToRecover) RecoverFailedModel();
}

void VehicleDynamics::StepRemote(float t) {
  EventMessage m;
  if (slotId < 0 || slotId >= DynMan::kSlotCount) return;
  // When no prediction is available the car keeps the state it had.
  if (gNetComm.PredictRemoteVehicle(slotId, &m, t)) gDynMan.slots[slotId].ApplySnapshot(m, t);
}

// The matrix must be rebuilt from the new angles before the local vectors are derived from it. The
// snapshot has no vertical acceleration, so that component is set to 0.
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

// Fuel arrives as a share of capacity: 0.5 with a capacity of 100 gives 50.
void VehicleDynamics::SetEngineFromSnapshot(float engine_speed, float fuel_share, float throttle_in) {
  engineSpeed = engine_speed;
  throttle = throttle_in;
  fuel = fuelCapacity * fuel_share;
}

// Replaces just the matrix and the world acceleration; angles and accelLocal keep their earlier
// values.
void VehicleDynamics::SetReplayOrientation(const float matrix[9], const float accel[3]) {
  for (int i = 0; i < 9; ++i) orientation[i] = matrix[i];
  for (int i = 0; i < 3; ++i) accelWorld[i] = accel[i];
}

// Extrapolates from the last step at constant velocity and turn rate: 0.01 s at 50 m/s moves the
// drawn car 0.5 m. The rotation is applied to a copy of the matrix, so repeated drawing does not
// add up in the simulation.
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
  for (AIWheel& w : wheels) w.spin = 0.0f;
  if (controlMode == 0) {
    race::NoteStep("HDVehicle::StopMotion");
    gHDVehicle.StopMotion();
  }
}

// FreeModelData comes first because in mode 0 it resets gHDVehicle, which Build then sets up
// again. With a controlMode outside 0..3 the car is left cleared and ResetWith is not run.
void VehicleDynamics::Reset() {
  race::NoteStep("VehicleDynamics::Reset", slotId);
  FreeModelData();
  lastVisualStateTime = 0.0f;
  std::memset(sentVisualState, 0, sizeof sentVisualState);
  // Seeded from the slot, so each car gets its own value and the same slot starts alike after
  // every reset.
  leanRandom = static_cast<uint32_t>(slotId + 2);
  VehicleSlot* slot = slotId >= 0 && slotId < DynMan::kSlotCount ? &gDynMan.slots[slotId] : nullptr;
  autoDriveReasons = slot && slot->IsLocalPlayer() ? 0u : 1u;
  if (controlMode < 0 || controlMode > 3) return;
  if (controlMode == 0) {
    race::NoteStep("HDVehicle::Build", slotId);
    gHDVehicle.Build(slotId);
  }
  // Both records are large: on the heap, not the game thread's stack.
  auto params = std::make_unique<VehicleParams>();
  auto setup = std::make_unique<VehicleSetup>();
  // The setup is read only after the vehicle file succeeded, into the same two records. Without a
  // list entry both stay as constructed, and ResetWith still runs.
  if (const VehicleEntry* entry = slot ? gVehicleList.At(slot->vehicleIndex) : nullptr) {
    if (ReadVehiclePhysicsFile(*params, entry->physicsFile.CStr(), *setup, kReadVehicle) != 0) {
      SW_TRACE(1, "VehicleDynamics::Reset: car %d: cannot read \"%s\"; defaults used", slotId,
               entry->physicsFile.CStr());
    } else if (slot->setupPath[0] && ReadVehiclePhysicsFile(*params, slot->setupPath, *setup, kReadSetup) != 0) {
      SW_TRACE(1, "VehicleDynamics::Reset: car %d: cannot read setup \"%s\"", slotId, slot->setupPath);
    }
  }
  // Set just for the ResetWith call, so no pointer into the vehicle list is kept afterwards.
  vehicleFileName = slot && gVehicleList.At(slot->vehicleIndex) ? gVehicleList.At(slot->vehicleIndex)->physicsFile.CStr() : "";
  ResetWith(*params, *setup);
  vehicleFileName = "";
}

void VehicleDynamics::ResetWith(const VehicleParams& params, const VehicleSetup& setup) {
  graphics.WatchPart(params.parts.radiatorCoverInstance);
  graphics.SelectDamageVariants(params.parts.deactivateInstance, params.parts.activateInstance);
  // Held to 1..64, so the divisions below cannot meet zero. One pass gives passDt 1/40 s and
  // fastPassDt 1/80 s; two give 1/80 and 1/120, as fastPassDt is the step for one more pass.
  const int32_t n = params.aiMinPassesPerTick < 1 ? 1 : params.aiMinPassesPerTick > 64 ? 64 : params.aiMinPassesPerTick;
  passes = n;
  const float threshold = static_cast<float>(params.aiRotationThreshold);
  spinThresholdSq = threshold * threshold;
  passDt = 1.0f / static_cast<float>(40 * n);
  fastPassDt = 1.0f / static_cast<float>(40 * n + 40);
  subDt = passDt;
  lastStepTime = static_cast<float>(gVidMan.GetGameTime());
  aiGripFactor = 1.0f;
  // Close to the lowest float, so it lies before any game time.
  nextGripRefresh = -3.4e38f;
  SetupVehicleDynamics(setup, params);
  BuildAIPerformanceTables(false);
}

void VehicleDynamics::CopyFromHDVehicle() {
  // An unbuilt model has nothing to give.
  if (!gHDVehicle.Built()) return;
  const HDVehicleState& h = gHDVehicle.state;
  float* r = orientation;
  for (int i = 0; i < 9; ++i) r[i] = static_cast<float>(h.matrix[i]);
  for (int i = 0; i < 3; ++i) position[i] = static_cast<float>(h.position[i]);
  // The asin's argument clamped; the pole branch from |R[1][2]| = 1 on.
  float x = r[5];
  x = x < -1.0f ? -1.0f : x > 1.0f ? 1.0f : x;
  angles[0] = -std::asin(x);
  // At the pole yaw and roll turn about the same axis and cannot be told apart, so yaw takes the
  // whole turn and roll is set to 0.
  if (std::fabs(x) >= 1.0f) {
    angles[1] = std::atan2(-r[6], r[0]);
    angles[2] = 0.0f;
  } else {
    angles[1] = std::atan2(r[2], r[8]);
    angles[2] = std::atan2(r[3], r[4]);
  }
  float w[3], spin[3];
  for (int i = 0; i < 3; ++i) {
    velocity[i] = static_cast<float>(h.velocity[i]);
    w[i] = static_cast<float>(h.angularVelocity[i]);
    accelWorld[i] = static_cast<float>(h.inverseMass * h.forceSum[i]);
  }
  for (int i = 0; i < 3; ++i) {
    localVelocity[i] = r[i] * velocity[0] + r[3 + i] * velocity[1] + r[6 + i] * velocity[2];
    // The model's angular velocity is in world axes; this object stores it in car axes.
    spin[i] = r[i] * w[0] + r[3 + i] * w[1] + r[6 + i] * w[2];
    accelLocal[i] = r[i] * accelWorld[0] + r[3 + i] * accelWorld[1] + r[6 + i] * accelWorld[2];
  }
  for (int i = 0; i < 3; ++i) angularVelocity[i] = spin[i];
  for (int i = 0; i < 4; ++i) {
    const HDVehicleState::Wheel& hw = h.wheels[i];
    AIWheel& aw = wheels[i];
    aw.spin = static_cast<float>(hw.spin);
    aw.groundCell = hw.groundCell;
    aw.slideSpeed = static_cast<float>(hw.slideSpeed);
    aw.maxForce = static_cast<float>(hw.maxFriction);
    aw.gripUse = static_cast<float>(hw.adhesion);
    aw.brakeTemperature = static_cast<float>(hw.brakeTemperature);
  }
  // Uses the spins copied just above, averaged over the driven wheels: rear for 0, all four for 1,
  // front for 2.
  switch (drivetrain) {
    case 0: wheelEngineSpeed = (wheels[2].spin + wheels[3].spin) / 2.0f; break;
    case 1: wheelEngineSpeed = (wheels[0].spin + wheels[1].spin + wheels[2].spin + wheels[3].spin) / 4.0f; break;
    case 2: wheelEngineSpeed = (wheels[0].spin + wheels[1].spin) / 2.0f; break;
    default: wheelEngineSpeed = 0.0f; break;
  }
  gear = h.gear;
  // A negative maximum counts as 0, so the range for the clamp below is never inverted.
  const double top = h.maxEngineSpeed > 0.0 ? h.maxEngineSpeed : 0.0;
  engineSpeed = static_cast<float>(h.engineSpeed < 0.0 ? 0.0 : h.engineSpeed > top ? top : h.engineSpeed);
  throttle = static_cast<float>(h.throttle);
  steering = static_cast<float>(h.steering * h.steeringRatio);
  brake = static_cast<float>(h.brake);
  // Written as a negation so that a NaN life also counts as a dead engine. A componentLife already
  // below zero is kept, while the smoke levels are refreshed on each copy.
  if (!(h.engineLife > 0.0)) {
    if (componentLife[0] >= 0.0f) componentLife[0] = -1.0f;
    for (int i = 0; i < 3; ++i) smokeLevels[i] = static_cast<float>(h.engineEffects[i]);
  }
  fuel = static_cast<float>(h.fuel);
  // Mass follows the fuel load: 100 units of fuel add 72.6 to baseMass. Both values are refreshed
  // here so that they match the fuel just copied.
  mass = 0.726f * fuel + baseMass;
  inverseMass = mass > 0.0f ? 1.0f / mass : 0.0f;
}

// The caller's point lies bodyOffset_m away from position, in car axes, so the matrix is needed
// before the offset can be removed. Unrotated, with an offset of 0.3 in y, a height of 1.0 is
// stored as 0.7. gHDVehicle gets the caller's point unchanged.
void VehicleDynamics::SetPose(const float position_m[3], const float angles_rad[3]) {
  for (int i = 0; i < 3; ++i) angles[i] = angles_rad[i];
  EulerToMatrix(angles, orientation);
  const float* o = bodyOffset_m;
  for (int i = 0; i < 3; ++i)
    position[i] = position_m[i] - (orientation[3 * i] * o[0] + orientation[3 * i + 1] * o[1] + orientation[3 * i + 2] * o[2]);
  // The old waypoint belonged to the previous place.
  nearestWaypoint = nullptr;
  if (controlMode == 0) {
    race::NoteStep("HDVehicle::SetPose");
    gHDVehicle.SetPose(Double3(position_m).v, Double3(angles_rad).v);
  }
}

// Inverse of SetPose: the stored 0.7 with an offset of 0.3 comes back as 1.0.
void VehicleDynamics::GetPose(float position_m[3], float angles_rad[3]) const {
  const float* o = bodyOffset_m;
  for (int i = 0; i < 3; ++i) {
    position_m[i] = position[i] + (orientation[3 * i] * o[0] + orientation[3 * i + 1] * o[1] + orientation[3 * i + 2] * o[2]);
    angles_rad[i] = angles[i];
  }
}

// Named per-tick operations; each notes its call until its own issue fills it.
void VehicleDynamics::FreeModelData() {
  race::NoteStep("VehicleDynamics::FreeModelData", slotId);
  if (controlMode == 0) {
    race::NoteStep("HDVehicle::Reset");
    gHDVehicle.Reset();
  }
  // Swapping with an empty temporary releases the table's memory, which clear() need not do.
  std::vector<float>().swap(torqueTable);
  for (int i = 0; i < 3; ++i)
    velocity[i] = localVelocity[i] = angularVelocity[i] = accelWorld[i] = accelLocal[i] = 0.0f;
  throttle = steering = brake = 0.0f;
  nearestWaypoint = nullptr;
  // A new session's track: nothing to put the car back to yet.
  recoveryTimer = stationaryTimer = 0.0f;
  hasLastGoodPosition = wasAirborne = false;
  for (AIWheel& w : wheels) {
    w.spin = w.slideSpeed = w.maxForce = w.gripUse = 0.0f;
    w.groundCell = 0;
  }
  wheelEngineSpeed = engineSpeed = engineTorque = 0.0f;
  gear = 0;
  appliedGear = -2;
}
// The speed profile is computed on tables built with true; the rebuild with false puts back the
// kind ResetWith leaves.
void VehicleDynamics::PrepareAIPath() {
  race::NoteStep("VehicleDynamics::PrepareAIPath", slotId);
  if (gPlayerFile.GetSettingsType() == 6) return;  // the driving school
  BuildAIPerformanceTables(true);
  gAIDatabase.ComputeSpeedProfile(*this);
  BuildAIPerformanceTables(false);
}

float VehicleDynamics::AIMaxCornerSpeed(float vc, const float g[3], float c, float step) {
  // An attached aiModel takes precedence over the tables. It receives step as an integer, cut
  // towards zero, so 2.9 becomes 2.
  if (aiModel) return aiModel->MaxCornerSpeed(vc, g, c, static_cast<int32_t>(step));
  return AIMaxCornerSpeedFromTables(vc, g, c, step);
}
float VehicleDynamics::AIGripAlongPath(float v, float vc, const float g[3], float c) {
  return aiModel ? aiModel->GripAlongPath(v, vc, g, c) : AIGripAlongPathFromTables(v, vc, g, c);
}
float VehicleDynamics::AIGripAlongPathForWaypoints(float v, float vc, const float g[3], float c) {
  return aiModel ? aiModel->GripAlongPathForWaypoints(v, vc, g, c) : AIGripAlongPathForWaypointsFromTables(v, vc, g, c);
}

// Moves the clearance halfway to the measured height, which is first held within 0.1 of the old
// value, so one call changes it by at most 0.05. From 0.5, a measured 0.9 is cut to 0.6 and gives
// 0.55. If the query finds no ground, the old value stays.
void VehicleDynamics::SmoothGroundClearance(const float point[3]) {
  HatQuery& q = groundQuery;
  q.x = point[0], q.y = point[1], q.z = point[2], q.maxRise = 2.0, q.best = static_cast<double>(1e37f);
  if (!gHeightTree.QueryGroundHeight(q)) return;
  const float c = groundClearance_m;
  float d = point[1] - static_cast<float>(q.height);
  d = d < c - 0.1f ? c - 0.1f : d > c + 0.1f ? c + 0.1f : d;
  groundClearance_m = (c + d) / 2.0f;
}
