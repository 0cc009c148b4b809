/*
 * Brings the player's detailed car to life, moves it about and publishes it. A build empties the
 * record, reads the vehicle file and then the setup, and runs the part, chassis and corner steps
 * in that order; only when all three succeed is the car marked built. The methods that place, stop
 * or push the car do nothing until then. They change the model's bodies and the corner and
 * driveline state, and those that move the car end by refreshing the published state, which
 * outside readers use instead of the model. Resetting first hands temperatures, pressures and disc
 * wear to the garage, then empties everything.
 */
#include "vehicle/hdvehicle.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "common/rotation.h"
#include "career/championship.h"
#include "common/trace.h"
#include "race/contact_calls.h"
#include "race/dynman.h"
#include "race/step_probe.h"
#include "race/vehicle_setup.h"
#include "shell/game.h"
#include "shell/hwinput.h"
#include "shell/plrfile.h"
#include "shell/vehicle_list.h"
#include "vehicle/telemetry.h"
#include "vehicle/vehicle_params.h"

// The constructor runs during static initialisation, when globals of other source files may not
// exist yet, so Clear has to stay free of them.
HDVehicle gHDVehicle;

namespace {
// 20 °C, on the same 273.16 offset that the tyre model adds to the weather's temperatures.
constexpr double kRoomTemp_k = 293.16;
constexpr double kStartPressure_kpa = 155.0;
constexpr double kNewDisc_m = 0.028;
}  // namespace

HDVehicle::HDVehicle() { Clear(); }

// The model and its entries are the record's own; nothing else is touched at exit.
HDVehicle::~HDVehicle() { model.Clear(); }

// Members are reset one by one, so a new field that must not survive into the next session needs
// its own line here; its default in the class only serves the first construction. The test lift,
// the display notice, the step forces and the tick-start copy are left as they are.
void HDVehicle::Clear() {
  model.Clear();
  state = HDVehicleState();
  invulnerability = autopit = false;
  controlState = HDControls();
  head.Clear();
  for (int32_t i = 0; i < 4; ++i) {
    HDCorner& c = corners[i];
    // The whole corner is replaced first, so the index and the starting values have to be written
    // after this. The carcass temperature stays 0 here; only the treads and the disc start at room
    // temperature.
    c = HDCorner();
    c.index = i;
    c.brakeTemp_k = kRoomTemp_k;
    c.discThickness_m = kNewDisc_m;
    for (double& t : c.tireTemp_k) t = kRoomTemp_k;
    c.pressure_kpa = kStartPressure_kpa;
  }
  slotId = -1;
  time = timeStep = 0;
  body = rearAxle = fuelTank = driverHead = nullptr;
  rackPoint[0] = rackPoint[1] = nullptr;
  rackRestX[0] = rackRestX[1] = rackTravel[0] = rackTravel[1] = 0;
  steeringLock = maxSteeringLock = inverseMaxLock = lockRatio = minusHalfMaxLock = 0;
  sprungMass = fuelTankMass = 0;
  carInertia = cgOffset = originOffset = fuelTankRest = engineEmission = Vec3();
  springFactor = damperFactor = 1.0;
  wedge = wedgeFactor = frontAeroPreload = rearAeroPreload = trackBarBase = 0;
  geometrySignature = 0;
  waterTemp_k = oilTemp_k = kRoomTemp_k;
  for (double& u : upgrade) u = 1.0;
  externalForce = externalTorque = Vec3();
  driveline = HDDriveline();
  engine = HDEngine();
  aero = HDAero();
  brake = 0;
  frontAntiSway = rearAntiSway = 0;
  thirdSpring = false;
  frontThird = rearThird = SpringDamper();
  for (int i = 0; i < 4; ++i) {
    undertray[i] = Vec3();
    undertrayRest[i] = undertrayClearance[i] = jackOffset[i] = 0;
  }
  undertrayWheelbase = maxScrapeForce = 0;
  scraping = jacked = false;
  fuelLoad = fuelCapacity = fuelConsumption = tankStiffness = tankDamping = 0;
  fuelTankMount = Vec3();
  holdBrakes = 0;
  controlsEnabled = onboardBrakeBias = abs4Wheel = 0;
  handbrakePressure = brakePressure = rearBrakeValue = 0;
  rearBrake = SetupSetting();
  autoUpshiftGripThresh = autoDownshiftGripThresh = 0;
  for (int32_t k = 0; k < 2; ++k) tractionControlGrip[k] = tractionControlLevel[k] = absGrip[k] = absLevel[k] = 0;
  tireBrand = nullptr;
  compoundIndex = 0;
  wetGripRatio = 0;
  throttle = 0;
  helpForce = helpTorque = Vec3();
  for (int32_t i = 0; i < 4; ++i) jackTarget[i] = Vec3(), undertrayQuery[i] = HatQuery();
  steeringFeedback = 0;
  nonFiniteSteps = failedTicksInRow = 0;
  built_ = false;
  modelFile_ = vehicleFile_ = "";
}

// The order matters: the garage copy reads the live corners, so it has to come before Clear. The
// garage keeps floats, so the doubles are narrowed here.
void HDVehicle::Reset() {
  // Only a built car has a session's state to hand over: a second reset must not
  // overwrite the garage's readouts with the defaults.
  if (built_) {
    VehicleSetup& g = gVehicleSetup;
    for (int32_t i = 0; i < 4; ++i) {
      const HDCorner& c = corners[i];
      g.brakeTemp_k[i] = static_cast<float>(c.brakeTemp_k);
      g.brakeThickness_m[i] = static_cast<float>(c.discThickness_m);
      for (int j = 0; j < 3; ++j) g.tireTemp_k[i][j] = static_cast<float>(c.tireTemp_k[j]);
      g.tirePressure_kpa[i] = static_cast<float>(c.pressure_kpa);
    }
    g.waterTemp_k = static_cast<float>(waterTemp_k);
    g.oilTemp_k = static_cast<float>(oilTemp_k);
    gTelemetry.CloseFile();
  }
  Clear();
}

void HDVehicle::Warn(const char* text) const {
  if (gGame.phase != Game::kRun) SW_TRACE(1, "%s", text);
}

// Returns false so that a build step can refuse and leave in one statement. The message is
// formatted before the model is emptied, and text beyond 511 characters is cut off. Emptying the
// model leaves the pointers to its bodies and bars without a target, which is why each of them is
// nulled with it.
bool HDVehicle::Refuse(const char* file, const char* what) {
  char text[512];
  std::snprintf(text, sizeof text, "%s: %s; the car is not built", file, what);
  Warn(text);
  model.Clear();
  body = rearAxle = fuelTank = driverHead = nullptr;
  for (HDCorner& c : corners) c.wheel = c.spindle = nullptr;
  rackPoint[0] = rackPoint[1] = nullptr;
  built_ = false;
  return false;
}

void HDVehicle::ImportUpgradeMultipliers() {
  // Set before either early return, so a car outside a career, or a career that gives no answer,
  // runs on neutral factors instead of those of an earlier build.
  for (double& u : upgrade) u = 1.0;
  if (gPlayerFile.GetSettingsType() != PlayerFile::kCareer) return;
  float answer[6];
  if (!gChampionship.RequestUpgradeMultipliers(answer)) return;
  for (int32_t i = 0; i < 6; ++i) upgrade[i] = answer[i];
}

void HDVehicle::ImportDrivingAids() {
  race::NoteStep("HDVehicle::ImportDrivingAids", slotId);
  const PlayerFile& p = gPlayerFile;
  // The position in this list is the aid's index: the same number asks the session for permission
  // and selects the field in the controls, so the order must match the indices in HDControls.
  // Levels are clamped before narrowing to a byte; 300 becomes 255, where a plain cast would give
  // 44.
  const int32_t levels[HDControls::kAidCount] = {
      p.throttleControl.value, p.antilockBrakes.value, p.stabilityControl.value, p.shiftMode.value,
      p.autoClutch.value,      p.invulnerability.value, p.oppositeLock.value,   p.steeringHelp.value,
      p.brakeHelp.value,       p.spinRecovery.value,    p.autopit.value,        p.autoPaceLap.value};
  HDControls& c = controlState;
  for (int32_t i = 0; i < HDControls::kAidCount; ++i)
    c.aid[i] = p.IsAidAllowed(i) ? static_cast<uint8_t>(std::clamp(levels[i], 0, 255)) : 0;
  // The forced pairs act on what the session allowed.
  if (c.aid[HDControls::kStabilityControl] || c.aid[HDControls::kBrakeHelp]) c.aid[HDControls::kAntiLock] = 2;
  // The shift aid needs the clutch worked for it, so the clutch aid is switched on even if the
  // player left it off or the session disallowed it.
  if (c.aid[HDControls::kShiftMode]) c.aid[HDControls::kAutoClutch] = 1;
  // Bit 0 is the lift and bit 1 the blip, so both together give 3. Neither passes through the
  // session's permission check.
  c.shiftAids = (p.autoLift.value ? 1 : 0) | (p.autoBlip.value ? 2 : 0);
  c.speedSensitive = static_cast<double>(p.speedSensitiveSteering.value) * 0.925;
  // Both flags are taken from the filtered aids, not from the player's file, so an aid the session
  // forbids stays off here too.
  invulnerability = c.aid[HDControls::kInvulnerability] != 0;
  autopit = c.aid[HDControls::kAutopit] != 0;
}

void HDVehicle::SetUpHead(const char* head_file, const float* eye_point) {
  race::NoteStep("HDVehicle::SetUpHead", slotId);
  const Vec3 eye = eye_point ? Vec3{eye_point[0], eye_point[1], eye_point[2]} : Vec3();
  // The head's rest place in the body frame: the eye point counts from the graphics origin, so
  // that origin's offset from the body's centre is added.
  const Vec3 rest = originOffset + eye;
  // The head starts exactly at rest on the chassis, with the body's orientation. The world inertia
  // depends on the orientation and has to be refreshed after it.
  if (driverHead && body) {
    const Mat3& m = body->orientation;
    driverHead->position = body->position + Mat3::Rotate(m, rest);
    driverHead->SetOrientation(Mat3::ToEuler(m));
    driverHead->UpdateWorldInverseInertia();
  }
  head.Read(driverHead, head_file, rest, Vec3());
}

void HDVehicle::HeadViewOffset(float offset[3], float rotation[3]) const {
  Vec3 o, r;
  if (body) head.GetViewOffset(*body, &o, &r);
  ToFloats(o, offset);
  ToFloats(r, rotation);
}

void HDVehicle::Build(int32_t slot) {
  // A slot out of range or without a vehicle entry becomes empty file names rather than an early
  // return, so an earlier car is still reset and the build steps decide the outcome.
  const VehicleSlot* s = slot >= 0 && slot < DynMan::kSlotCount ? &gDynMan.slots[slot] : nullptr;
  const VehicleEntry* entry = s ? gVehicleList.At(s->vehicleIndex) : nullptr;
  BuildFromFiles(slot, entry ? entry->physicsFile.CStr() : "", s ? s->setupPath : "",
                 entry ? entry->headPhysicsFile.CStr() : "", entry ? entry->eyePoint : nullptr);
}

void HDVehicle::BuildFromFiles(int32_t slot, const char* vehicle_file, const char* setup_file,
                               const char* head_file, const float* eye_point) {
  // Has to precede the slot assignment, since the reset puts the slot back to -1.
  if (built_) Reset();
  slotId = slot;
  // The build's arithmetic runs at 53-bit precision; the caller's setting comes back at the end if
  // it was different.
  const int32_t precision = SetFpuPrecision(kFpuPrecision53);
  time = 0;
  // Each halving step shifts the rate once: 0 gives 320 steps a second, 1 gives 160. The mask
  // keeps the shift count within what the language defines for a 32-bit value.
  const int32_t hz = 320 >> (gPlayerFile.halfRate.value & 31);
  timeStep = 1.0 / hz;
  // The gains have the form of a critically damped spring, w squared and 2w, with w tied to the
  // step rate. At 320 Hz w is 256, giving 65536 and 512; at 160 Hz they drop to 16384 and 128 x 2
  // = 256, so the correction per step stays in proportion.
  const double w = 0.8 * hz;
  ConstraintPositionGain = w * w;
  ConstraintVelocityGain = 2.0 * w;
  ImportUpgradeMultipliers();

  // Both records are large: on the heap, not the game thread's stack.
  auto params = std::make_unique<VehicleParams>();
  auto setup = std::make_unique<VehicleSetup>();
  vehicleFile_ = vehicle_file ? vehicle_file : "";
  // A missing setup leaves the vehicle file's values.
  ReadVehiclePhysicsFile(*params, vehicleFile_, *setup, kReadVehicle);
  if (setup_file && setup_file[0]) ReadVehiclePhysicsFile(*params, setup_file, *setup, kReadSetup);

  // The steps run left to right and the first failure skips the rest, so built_ stays false and
  // the state is not published.
  if (FindParts(params->physicalModelFile.CStr()) && BuildChassis(*setup, *params) && BuildCorners(*setup, *params)) {
    built_ = true;
    // Once per build: the grip bonus is worked out from these every tick.
    for (HDCorner& c : corners) c.refRollingResistance = c.tireRollingResistance;
    HDControls& k = controlState;
    k.launchEfficiency = params->launchEfficiency;
    k.launchLow = params->launchRpmLogic[0];
    k.launchHigh = params->launchRpmLogic[1];
    ImportDrivingAids();
    // Comes after the chassis step because it uses the body and the origin offset.
    SetUpHead(head_file, eye_point);
    FillState();
  }
  // Both names belong to the build's locals and the caller.
  modelFile_ = vehicleFile_ = "";
  if (precision != kFpuPrecision53) RestoreFpuPrecision(precision);
}

void HDVehicle::FillState() {
  // Every field of the state is written here and nowhere else: the race field, the
  // graphics, force feedback and telemetry read the model through it.
  HDVehicleState& s = state;
  // Without a body these fields keep their last values, while everything below is still written.
  if (body) {
    const Mat3& m = body->orientation;
    // The published position is the car's reference point, not the body's centre. A level,
    // unturned body at (10, 1, 20) with offset (0, -0.3, 1.2) gives (10, 0.7, 21.2). The velocity
    // beside it is the body's own, without the share that rotation adds at the offset.
    const Vec3 p = Mat3::TransformPoint(m, body->position, originOffset);
    const Vec3 v[4] = {p, originOffset, body->velocity, body->angularVelocity};
    double* out[4] = {s.position, s.bodyOffset, s.velocity, s.angularVelocity};
    for (int k = 0; k < 4; ++k) out[k][0] = v[k].x, out[k][1] = v[k].y, out[k][2] = v[k].z;
    for (int i = 0; i < 9; ++i) s.matrix[i] = m.m[i];
    s.inverseMass = body->inverseMass;
    // Everything on the main body as the last step left it, the constraints' share too.
    s.forceSum[0] = body->force.x, s.forceSum[1] = body->force.y, s.forceSum[2] = body->force.z;
  }
  s.engineSpeed = driveline.engineSpeed;
  s.maxEngineSpeed = driveline.revLimit;
  s.gear = driveline.gear;
  s.throttle = throttle;
  s.steering = controlState.steer;
  s.steeringRatio = controlState.lockFraction;
  s.brake = brake;
  s.engineLife = engine.life;
  for (int i = 0; i < 3; ++i) s.engineEffects[i] = engine.effects[i];
  s.fuel = fuelLoad;
  s.starterTimer = engine.starterTimer;
  s.damageSum = AeroDamageSum();
  double bend = 0;
  for (const HDCorner& c : corners) bend = std::max(bend, c.bend);
  s.maxWheelValue = bend;
  for (int i = 0; i < 4; ++i) {
    const HDCorner& c = corners[i];
    HDVehicleState::Wheel& w = s.wheels[i];
    w.spin = c.spin;
    w.brakeTemperature = c.brakeTemp_k;
    w.slideSpeed = c.slideSpeed;
    w.maxFriction = c.maxFriction;
    w.adhesion = c.adhesion;
    // The cell's number in the height tree; 0 without one.
    const std::vector<HatCell>& cells = gHeightTree.cells;
    // The pointer is checked against the current array before the subtraction, since a cached cell
    // may not belong to it. The first cell also has number 0, so 0 alone does not prove that there
    // is no ground.
    const HatCell* cell = c.groundQuery.cell;
    w.groundCell = cell && !cells.empty() && cell >= cells.data() && cell < cells.data() + cells.size()
                       ? static_cast<int32_t>(cell - cells.data())
                       : 0;
  }
}

void HDVehicle::ClearExternalForces() { externalForce = externalTorque = Vec3(); }

void HDVehicle::SetPose(const double position_m[3], const double angles_rad[3]) {
  if (!Ready()) return;
  const int32_t precision = SetFpuPrecision(kFpuPrecision53);
  const Vec3 a = {angles_rad[0], angles_rad[1], angles_rad[2]};
  // The reverse of the position in FillState: bodies are moved by the main body's centre, so the
  // turned offset is taken off the reference point. With no rotation, (10, 0.7, 21.2) less (0,
  // -0.3, 1.2) gives a centre of (10, 1, 20).
  const Vec3 centre =
      Vec3{position_m[0], position_m[1], position_m[2]} - Mat3::Rotate(Mat3::FromEuler(a), originOffset);
  model.MoveBodies(body, centre, a, false);
  controlState.ForgetWaypoints();
  // Back to a fresh corner's value, because the stick points still hold coordinates of the place
  // the car has left.
  for (HDCorner& c : corners) c.stickTime = -DBL_MAX;
  FillState();
  if (precision != kFpuPrecision53) RestoreFpuPrecision(precision);
}

// Keeps the orientation, and also the waypoints and stick times that SetPose drops.
void HDVehicle::Translate(const double offset_m[3]) {
  if (!Ready()) return;
  const int32_t precision = SetFpuPrecision(kFpuPrecision53);
  model.MoveBodies(body, body->position + Vec3{offset_m[0], offset_m[1], offset_m[2]}, Mat3::ToEuler(body->orientation),
                   false);
  FillState();
  if (precision != kFpuPrecision53) RestoreFpuPrecision(precision);
}

// Wheel spin is held in the corners apart from the wheel bodies, so both are stopped. The gear and
// the engine and gearbox speeds are left running.
void HDVehicle::StopMotion() {
  if (!Ready()) return;
  for (int32_t i = 0; i < model.bodyCount; ++i) {
    PModelBody& b = model.bodies[i];
    b.velocity = Vec3();
    b.SetAngularVelocity(Vec3());
  }
  for (HDCorner& c : corners) c.spin = c.savedSpin = 0;
  externalForce = externalTorque = Vec3();
  helpForce = helpTorque = Vec3();
  FillState();
}

void HDVehicle::AddForceAtPoint(const double point[3], const double force[3]) {
  if (!Ready()) return;
  const Vec3 f = {force[0], force[1], force[2]};
  // The torque is the lever arm from the body's centre crossed with the force: 100 N along z,
  // applied 2 m out along x, gives -200 Nm about y. Both sums grow with each contact until they
  // are cleared.
  const Vec3 t = Cross(Vec3{point[0], point[1], point[2]} - body->position, f);
  externalForce += f;
  externalTorque += t;
  const double fv[3] = {f.x, f.y, f.z}, tv[3] = {t.x, t.y, t.z};
  // Passes on this contact alone, not the running sum.
  gHWInput.AddFeedbackForce(fv, tv);
}

// When the car is not ready or the wheel number is outside 0..3, the three output arrays are left
// untouched, so the caller must have filled them beforehand.
void HDVehicle::WheelLocalPose(int32_t wheel, double position[3], double wheel_orientation[9],
                               double spindle_orientation[9]) const {
  if (!Ready() || wheel < 0 || wheel >= 4) return;
  const HDCorner& c = corners[wheel];
  const Mat3& m = body->orientation;
  const Vec3 p = Mat3::InverseTransformPoint(m, body->position, c.wheel->position) - originOffset;
  position[0] = p.x, position[1] = p.y, position[2] = p.z;
  // For a rotation the transpose is the inverse, so multiplying by it from the left turns a world
  // orientation into one relative to the body.
  const Mat3 mt = Mat3::Transposed(m);
  const Mat3 w = Mat3::Multiply(mt, c.wheel->orientation);
  // A wheel without a spindle is carried by the rear axle.
  const PModelBody* carrier = c.spindle ? c.spindle : rearAxle;
  const Mat3 s = carrier ? Mat3::Multiply(mt, carrier->orientation) : Mat3();
  for (int i = 0; i < 9; ++i) wheel_orientation[i] = w.m[i], spindle_orientation[i] = s.m[i];
}

void HDVehicle::MatchVelocity(const double velocity_mps[3]) {
  if (!Ready()) return;
  const Vec3 v = {velocity_mps[0], velocity_mps[1], velocity_mps[2]};
  // All bodies get the same velocity and no rotation, so the joints see no relative motion at the
  // hand-over.
  for (int32_t i = 0; i < model.bodyCount; ++i) {
    model.bodies[i].velocity = v;
    model.bodies[i].SetAngularVelocity(Vec3());
  }
  const Mat3& m = body->orientation;
  // The third matrix column is the body's z axis in the world, which points aft, so s is the
  // forward speed. Rolling forward is a negative spin: 30 m/s on a 0.3 m radius gives -100 rad/s.
  const double s = -(v.x * m.m[2] + v.y * m.m[5] + v.z * m.m[8]);
  for (HDCorner& c : corners) c.spin = c.savedSpin = c.radius > 0 ? -s / c.radius : 0.0;
  HDDriveline& d = driveline;
  // Mean spin of the driven wheels, which the gear ratios below turn into an engine speed.
  const double w = d.driveType == 1   ? (corners[0].spin + corners[1].spin + corners[2].spin + corners[3].spin) / 4
                   : d.driveType == 2 ? (corners[0].spin + corners[1].spin) / 2
                                      : (corners[2].spin + corners[3].spin) / 2;
  // The share of the rev limit allowed when choosing a gear: 0.2 at rest, 0.74 at 30 m/s, and held
  // at 0.8 from about 33 m/s.
  const double f = std::clamp(std::fabs(s) * 0.018 + 0.2, 0.0, 0.8);
  const int32_t top = std::clamp(d.forwardGears, 0, HDDriveline::kMaxGears);
  int32_t chosen = top;
  double speed = -w * d.ratio[top];
  // Downwards from the top gear: the lowest gear still below the target fraction wins.
  for (int32_t g = top; g >= 1; --g) {
    // At -100 rad/s with ratios 12, 8, 5.5 and 4 for gears 1 to 4, the speeds are 1200, 800, 550
    // and 400. With a limit of 0.74 x 800 = 592, fourth fits, third replaces it, and second and
    // first do not, so third at 550 stays. If no gear fits, the top gear and its speed remain.
    const double e = -w * d.ratio[g];
    if (e < f * d.revLimit) chosen = g, speed = e;
  }
  // Too slow for the chosen gear, or rolling backwards, which makes the speed negative: neutral at
  // low idle.
  if (speed < d.lowIdle) {
    RequestGear(0, 4);
    speed = d.lowIdle;
  } else {
    RequestGear(chosen, 4);
  }
  // The saved copies are set with the live values, so that no speed from before the hand-over
  // remains in them.
  d.engineSpeed = d.savedEngineSpeed = d.gearboxSpeed = d.savedGearboxSpeed = speed;
  StartEngine(true);
  // The car is handed over moving, so the brakes must not stay held, even when neutral was chosen.
  holdBrakes = 0;
  for (int32_t i = 0; i < 2; ++i) {
    PModelBody* spindle = corners[i].spindle;
    if (!spindle || corners[i].detached) continue;
    // The attached front spindles return to their rest rotation relative to the body, which drops
    // any steering angle. A copy is turned, so the body's own matrix stays unchanged.
    Mat3 r = m;
    Vec3 euler;
    Mat3::RotateLocal(r, corners[i].restRotation, &euler);
    spindle->SetOrientation(euler);
    spindle->UpdateWorldInverseInertia();
    spindle->SetAngularVelocity(body->angularVelocity);
    // Solver issue: the wheel bodies follow their spindles here.
  }
  FillState();
}

// Works without a built car too. The amount is stored as given, without a look at the tank's
// capacity, and published at once.
void HDVehicle::SetFuel(float litres) {
  race::NoteStep("HDVehicle::SetFuel");
  fuelLoad = litres;
  FillState();
}

