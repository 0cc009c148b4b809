// HDVehicle: the high-detail model of the local player's car, one global object,
// built from the car's physics model, vehicle file and setup when the player's car is
// reset, and emptied when a session ends. Callers note their calls into it
// (race/step_probe.h); the tick comes later, so a built car is placed but not stepped.
#pragma once
#include <cfloat>
#include <cmath>
#include <cstdint>

#include "race/htree.h"
#include "race/vehicle_setup.h"
#include "vehicle/hd_controls.h"
#include "vehicle/head_physics.h"
#include "vehicle/pmodel.h"
#include "vehicle/spring_damper.h"
#include "vehicle/tire_manager.h"

class VehicleParams;
struct FenderAero;
class VehicleSetup;
class VehicleGraphics;
class VehicleDynamics;

// What the dynamics object reads from the model after a tick.
struct HDVehicleState {
  struct Wheel {
    double spin = 0;  // rad/s
    int32_t groundCell = 0;
    double slideSpeed = 0;   // m/s
    double maxFriction = 0;  // N
    double adhesion = 0;
    double brakeTemperature = 0;  // K
  };
  // The main body: its transform of the reference point, its matrix m[3*row + column],
  // velocity and angular velocity (world), inverse mass and force sum.
  double position[3] = {};
  double matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  double velocity[3] = {};
  double angularVelocity[3] = {};
  double inverseMass = 0;
  double forceSum[3] = {};
  Wheel wheels[4];
  int32_t gear = 0;
  double engineSpeed = 0, maxEngineSpeed = 0;  // rad/s
  double throttle = 0, steering = 0, steeringRatio = 1, brake = 0;
  // Not above 0 once the engine has failed; its three effect (smoke) levels then.
  double engineLife = 1;
  double engineEffects[3] = {};
  double fuel = 0;  // litres
  double starterTimer = 0;
  // The damage readouts the commentary asks for.
  double damageSum = 0, maxWheelValue = 0;
  // The chassis build's graphics-origin offset (body frame, m): where the graphics
  // model's origin, the car's reference point, lies from the main body's centre.
  double bodyOffset[3] = {};
};

// One wheel corner: 0 front left, 1 front right, 2 rear left, 3 rear right.
struct HDCorner {
  int32_t index = 0;
  double wheelAngle = 0, spin = 0, savedSpin = 0, savedWheelAngle = 0;
  Vec3 stickPoint, savedStickPoint;
  double stickTime = -DBL_MAX;
  double savedStickTime = -DBL_MAX;
  PModelBody* wheel = nullptr;
  PModelBody* spindle = nullptr;  // none when the wheel sits on the rear axle
  uint8_t detached = 0;
  uint8_t onAxle = 0;
  uint8_t suspensionBroken = 0;
  double adhesion = 0, rootAdhesion = 0;
  // (0, toe, camber) turning the wheel; cleared once a spindle carries it.
  Vec3 staticRotation;
  // The spindle's rest rotation and its rest point in the main body's frame, and the
  // wheel centre's rest point there.
  Vec3 restRotation;
  Vec3 restPoint;
  Vec3 wheelRestPoint;
  // Spring geometry: mounts in their own bodies' frames, the motion-ratio term u_y^2.
  Vec3 carrierMount, bodyMount;
  double motionRatio = 0;
  double load = 0;  // static corner load, N
  double staticCompression = 0;
  double freeLength = 0;
  double springRate = 0;
  SpringDamper spring;
  // The spring's compression, its rate and its force at the last force pass.
  double compression = 0, compressionRate = 0, springForce = 0;
  void UpdateSpringForce(double length, double velocity);
  // Tyre (HDVehicle::BuildTire): base radius and its growth per rad/s of spin, the
  // sampled patch's half extents, the vertical rate and damping.
  double radius = 0, radiusGrowth = 0;
  double halfWidth = 0, halfLength = 0;
  double tireRate = 0, tireDamper = 0;
  double staticDeflection = 0;
  double loadedRadius = 0;
  double spinInertia = 0;
  // The radius ripple; amplitude 0 is none.
  double lobeAmplitude = 0, lobePhase = 0, lobeFadeSpeed = 0, lobes = 0;
  double slipSpeedScale = 0, inverseSlipSpeedScale = 0;
  double speedGripFalloff = 0, loadShift = 0;
  LoadCurve loadCurve;
  // Compound grips (the reference ones are the build's saved copies).
  double latGrip = 0, latWetLoss = 0, longGrip = 0, longWetLoss = 0;
  double refLatGrip = 0, refLongGrip = 0;
  TirePeakSlip latPeak, longPeak;
  const SlipCurve* latCurve = nullptr;
  const SlipCurve* brakingCurve = nullptr;
  const SlipCurve* tractiveCurve = nullptr;
  double frictionMultiplier = 0;
  double camberCoefficient = 0, camberKnee = 0, camberSineFrequency = 0, camberFadeFrequency = 0;
  double camberLongLoss = 0;
  double tireRollingResistance = 0;
  // The build's rolling resistance: the steering help's grip bonus starts from it.
  double refRollingResistance = 0;
  // Temperature and wear factor of the grip (0 until the first thermal step).
  double gripFactor = 0;
  // Contact results of the last evaluation; groundQuery.cell is the ground cell.
  double deflection = 0, tireLoad = 0, slideSpeed = 0, maxFriction = 0;
  double surfaceGrip = 1.0, camber = 0, lateralForce = 0;
  double wetness = 0;
  HatQuery groundQuery;
  // Heat, pressure and wear: treads left, centre, right and the carcass (K).
  double tireTemp_k[3] = {};
  double carcassTemp_k = 0, startTemp_k = 0;
  double pressurePerKelvin = 0, pressure_kpa = 0, setPressure_kpa = 0;
  double springBase = 0, ratePerKpa = 0;
  double optimumTemp_k = 0, inverseOptimumTemp = 0, coldSlope = 0, hotSlope = 0, blowOutTemp_k = 0;
  double optimumPressureBase = 0, optimumPressureRise = 0, pressureGripSlope = 0;
  double rollingHeat = 0, slidingHeat = 0, transfer[3] = {}, airTreadRate = 0;
  double inverseHeatDistrib[2] = {};
  double wearRate = 0, wear = 0;
  uint8_t cut = 0;
  // Brake: torques, fade, temperature (K), cooling, the disc and its wear.
  double frictionTorque = 0, brakeCapacity = 0, maxBrakeTorque = 0;
  double fadeRange = 0, piOverFadeRange = 0;
  double brakeTemp_k = 0, brakeOptimum_k = 0;
  double brakeHeating = 0, brakeCoolingBase = 0, brakeCoolingPerSpeed = 0;
  double discThickness_m = 0, discInertia = 0, brakeWearCoefficient = 0, failureThickness = 0;
  // The wheel's spin inertia with its disc, and its reciprocal.
  double wheelInertia = 0, inverseWheelInertia = 0;
  // The brake torque the driveline's last solve applied (handed over by the tick).
  double appliedBrakeTorque = 0;
  // Once per tyre until its next build: a softer, slower, rippled tyre.
  void CutTire();
  // The tyre's contact with the ground under it at the model time: load, slip,
  // friction, the stick spring, camber thrust and rolling resistance on the wheel body.
  void UpdateGroundContact(double model_time);
  // Temperatures, pressure, wear and grip factor over the tick.
  void UpdateTireThermal(double dt);
  void UpdateTirePressure();
  // Brake temperature, fade and disc wear over the tick; the carrier gives the speed.
  void UpdateBrake(double dt, const PModelBody& carrier);
  // Wheel damage: toe and camber offsets, the accumulated bend (rad).
  uint8_t bent = 0;
  double toeOffset = 0, camberOffset = 0, bend = 0;
  // Takes the torque about the wheel's spin axis out of its body's accumulator; answers it.
  double RemoveAxleTorque();
  // The wheel body turned and spun from its carrier: the carrier's orientation, the
  // static rotation of a wheel on the axle, the wheel angle about its axle; the
  // carrier's angular velocity plus the spin. A detached wheel and its spindle rest at
  // the origin, level and still.
  void UpdateWheelOrientation(const PModelBody& carrier);
};

// One ground sample under a tyre: a point of the ground and its cell.
struct GroundSample {
  double x = 0, h = 0, z = 0;
  const HatCell* cell = nullptr;
};
// The least-squares plane h = a x + b z + c through the samples, as a unit normal with
// n.y > 0 and the offset d of n.p = d; (0, 1, 0) and the first height when singular.
void FitGroundPlane(const GroundSample* samples, int32_t count, Vec3* normal, double* offset);

// A float triple of the race field widened for the model's services.
struct Double3 {
  double v[3];
  explicit Double3(const float f[3]) : v{f[0], f[1], f[2]} {}
};

// The driveline's parameters and the engine and gearbox speeds the hand-over sets.
struct HDDriveline {
  static constexpr int32_t kMaxGears = 7;
  int32_t driveType = 0;  // 0 rear, 1 four-wheel, 2 front
  int32_t forwardGears = 0;
  double ratio[kMaxGears + 1] = {};  // [0] reverse (negative), final drive included
  int32_t gear = 0;
  double inverseClutchInertia = 0, inverseEngineInertia = 0;
  double clutchTorque = 0, gearboxFriction = 0, baulkTorque = 0;
  double diffPump = 0, diffPower = 0, diffCoast = 0, diffPreload = 0;
  double inverseSpinInertia[4] = {};
  double brakeLimit[4] = {};
  double frictionTorque[4] = {};
  double clutchOpen[2] = {};
  // Engine: low and high idle and the rev limit (rad/s), speeds and their saved copies.
  double lowIdle = 0, highIdle = 0, revLimit = 0;
  double engineSpeed = 0, savedEngineSpeed = 0, gearboxSpeed = 0, savedGearboxSpeed = 0;
  bool engineOn = false;
  int32_t requestedGear = 0, requestSource = 0;
  // The torque curve: per 32 rad/s a closed-throttle and a throttle torque (single
  // precision values), its top speed (at most 262,144 rad/s), and the last lookup's two values.
  static constexpr double kMaxTorqueTop = 262144.0;
  static constexpr int32_t kMaxTorqueEntries = 2 + 262144 / 32;
  int32_t torqueCount = 0;
  double closedTorque[kMaxTorqueEntries] = {}, throttleTorque[kMaxTorqueEntries] = {};
  double torqueTop = 0;
  double lookupClosed = 0, lookupThrottle = 0;
  // Per wheel the brake torque the last solve applied beyond the bearing friction; the
  // differential's locking torque of the last solve.
  double appliedBrake[4] = {};
  double diffLock = 0;
  // The last interval's solution: accelerations of the wheels, the shaft and the engine,
  // and the states they held under (brakes and clutch 0 held or locked, gearbox 0
  // engaged; otherwise the sign of the torque that acts).
  double alpha[4] = {}, alphaShaft = 0, alphaEngine = 0;
  int32_t brakeState[4] = {}, clutchState = 0, gearboxState = 0;
  // Solves whose events ran past the bound (the rest of the interval then ran as the
  // states stood).
  int32_t eventOverflows = 0;

  bool Driven(int32_t wheel) const {
    return driveType == 1 || (driveType == 2 ? wheel < 2 : wheel >= 2);
  }
  // r: the gear's ratio over the driven wheels' mean (0 in neutral); the shaft's target
  // speed r x the driven wheels' summed spin.
  double ShaftRatio() const;
  double TargetShaftSpeed(const double spin[4]) const;
  // The engine torque at speed w and throttle u; the lookup speed stays in 0..top.
  double EngineTorque(double w, double u);
};

// The engine's and gearbox's controls and housekeeping state.
struct HDEngine {
  double idleThrottle = 0, revWindow = 0, engineBrakingMap = 0;
  uint8_t speedLimiter = 0, limiterOn = 0, onboardStarter = 0;
  double starterTiming[3] = {}, starterTimer = 0;
  // Litres per tick's (throttle x rad/s) burn: the time step and the race's fuel rate.
  double fuelMultiplier = 0;
  double optimumOil_k = 0, combustionHeat = 0, engineSpeedHeat = 0;
  double oilMinimumCooling = 0, waterMinimumCooling = 0, oilWaterTransfer[2] = {};
  // The radiator's cooling constant and per step, and the current value at its setting.
  double coolingBase = 0, coolingPerStep = 0, radiatorCooling = 0;
  double oilPressure = 0, waterPressure = 0;
  double life = 0, lifeSpeed[2] = {}, lifeTemp[2] = {}, extraWear = 0;
  double effects[3] = {};
  // Direction +1 up (and into reverse), -1 down, 0 none; timer, state and start time.
  int32_t shiftDirection = 0, shiftState = 0;
  double shiftTimer = 0, shiftStartTime = 0;
  uint8_t semiAutomatic = 0, allowManualOverride = 0;
  double upshiftDelay = 0, downshiftDelay = 0;
  double upshiftClutchTime = 0, downshiftClutchTime = 0;  // negated
  double blipThrottle = 0;
  double throttleCut = 0;
  double downshiftSpeed[HDDriveline::kMaxGears + 1] = {};
};

// One element's direction vectors (body frame): the +x, -x, +y, -y, +z and -z triples
// and the rotational drag about each axis.
struct AeroElement {
  Vec3 left, right, up, down, aft, fore, rot;
  void Init(const double (&l)[3], const double (&r)[3], const double (&u)[3], const double (&d)[3],
            const double (&a)[3], const double (&f)[3], const double (&t)[3]);
  // force: m0 x (left or right) + m1 x (up or down) + m2 x (aft or fore) by the signs of
  // d; torque_i = -rot_i w_i |w_i|.
  void DirectionalForce(const Vec3& m, const Vec3& d, const Vec3& w, Vec3* force, Vec3* torque) const;
};

struct YawFactor {
  double sideways = 0, twicePeak = 0, piOverPeak = 0, halfGain = 0;
  void Init(double sideways_loss, double peak_yaw, double peak_multiplier);
  double Evaluate(double u, double w) const;
};

struct FenderElement {
  uint8_t present = 0;
  double liftCoeffs[3] = {}, dragCoeffs[3] = {};
  double lift = 0, drag = 0;
  YawFactor yaw;
  Vec3 centre;
  void Init(const FenderAero& p);
  void SetFlare(double x);
  void Scale(double a, double b);
};

// The six aerodynamic elements' coefficients and their undamaged copies.
struct HDAero {
  FenderElement fender[2];
  uint8_t fwPresent = 0, rwPresent = 0, diffuserPresent = 0;
  double fwMaxHeight = 0, fwLiftHeight = 0, fwClearance = 0;
  double fwLift[3] = {}, fwDrag[3] = {}, fwLift0 = 0, fwDrag0 = 0, fwValue = 0, fwLiftAt = 0, fwDragAt = 0;
  double rwLift[3] = {}, rwDrag[3] = {}, rwLift0 = 0, rwDrag0 = 0, rwValue = 0, rwLiftAt = 0, rwDragAt = 0;
  YawFactor fwYaw, rwYaw, diffuserYaw;
  AeroElement fwDir, rwDir, bodyDir;
  // Body: lift and drag bases with their undamaged copies, per radiator step values.
  double bodyLiftBase = 0, bodyLift0 = 0, bodyLiftPerStep = 0;
  double bodyDragBase = 0, bodyDrag0 = 0, bodyDragPerStep = 0;
  double bodyLift = 0, bodyDrag = 0, bodyDragHeightAvg = 0, bodyDragHeightDiff = 0, bodyMaxHeight = 0;
  double radiatorValue = 0, maxRadiator = 0;
  double diffuserBase[3] = {}, diffuserBase0 = 0, diffuserFrontHeight = 0;
  // Centres, body frame, from the axle midpoints.
  Vec3 fwCentre, rwCentre, bodyCentre, diffuserCentre;
  // The car graphics' front and rear parts shown (both wings act without them).
  bool frontShown = true, rearShown = true;
};

class HDVehicle {
 public:
  // The reset state of the record only: no other global is read or written.
  HDVehicle();
  ~HDVehicle();
  HDVehicle(const HDVehicle&) = delete;
  HDVehicle& operator=(const HDVehicle&) = delete;

  // Builds the model for the slot's car; a model the build cannot use leaves the car
  // not built, with one level-1 message naming the file and what was wrong.
  void Build(int32_t slot);
  // The build from named files for the slot (its graphics give the wheel positions);
  // an empty setup name builds from the vehicle file alone.
  void BuildFromFiles(int32_t slot, const char* vehicle_file, const char* setup_file, const char* head_file = "",
                      const float* eye_point = nullptr);
  // Hands a built car's tyre, brake and engine state to the garage and empties the model.
  void Reset();
  bool Built() const { return built_; }
  // Zeroes the external force and torque that the car contacts add to.
  void ClearExternalForces();
  // The model's reference point placed at the position with the body at the Euler
  // angles, moved by an offset, stopped; velocities from another model.
  void SetPose(const double position_m[3], const double angles_rad[3]);
  void Translate(const double offset_m[3]);
  void StopMotion();
  void MatchVelocity(const double velocity_mps[3]);
  void SetFuel(float litres);
  // A car contact's force at a world point.
  void AddForceAtPoint(const double point[3], const double force[3]);
  // A wheel's position in the main body's frame less the reference point, and the
  // wheel's and its carrier's orientations relative to the main body.
  void WheelLocalPose(int32_t wheel, double position[3], double wheel_orientation[9],
                      double spindle_orientation[9]) const;
  // One tick of model time timeStep, ending at the race time: controls, the sub-steps,
  // the engine's, tyres' and brakes' housekeeping and the spindles' re-seat. Nothing
  // happens while the front end is active at a time scale other than 1.0.
  void Step(double race_time);
  // Each spindle turned out of line with the chassis (its axle within 60 degrees of the
  // body's x axis and within about 45 of level) back at its rest place.
  void ReseatSpindles();
  // The recovery's hand-over: every spindle, wheel and the fuel tank back at its build
  // place on the main body, moving with it; the failed ticks forgotten.
  void RestSuspension();
  // One evaluation of every force on the model's bodies, and its steps.
  void ComputeForces();
  void ComputeContactForces();
  void ComputeSuspensionForces();
  void PitCrewPush();
  void ApplyFuelSlosh();
  // The tick's first step: the player's inputs through the driving aids into the
  // steering, throttle, clutch and brake limits, the gear requests, then the engine
  // controls.
  void ApplyControls();
  // One step of the setup's brake bias (the driver's keys); nothing without
  // "OnboardBrakeBias".
  void AdjustBrakeBias(int32_t direction);
  // Every driven wheel's adhesion above x.
  bool DrivenWheelsAbove(double x) const;
  // The driver's head: its view offset and rotation from rest (zeros without a head).
  void HeadViewOffset(float offset[3], float rotation[3]) const;
  // The gearbox's shift, the limiters, idle, starter, misfire and fuel feed on the throttle.
  void EngineControls(int32_t shift_mode, int32_t auto_clutch);
  // Fuel, temperatures, pressures and engine life over the tick.
  void UpdateEngine();
  // A gear outside -1..forward gears is ignored; source 0 manual, 1 direct, 4 automatic.
  void RequestGear(int32_t gear, int32_t source);
  void StartEngine(bool instant);
  void SwitchOffEngine() { driveline.engineOn = false; }
  bool CanStartEngine() const;
  // A running engine's life at the smallest normal double: it fails on the next tick.
  void WearOutEngine();
  void SetSpeedLimiter(bool on, bool silent);
  double FuelPressure() const;
  // Once per collision tick: each wheel's skid, smoke and wetness levels into the
  // graphics' effect records, the engine's smoke and the disc glow; underbody sparks
  // go to the dynamics object as surface contacts.
  void UpdateWheelEffects(VehicleGraphics& graphics, VehicleDynamics& dynamics);
  // The 57 values of a telemetry sample in the recorder's channel order.
  void FillTelemetry(float out[57]) const;
  double FuelFeed() const;
  double FuelNoise() const;
  // The random part of a failure at life 0 (life_before: the life before the tick):
  // false when the engine runs on damaged, true for the final failure.
  static bool FailureTree(HDEngine& e, double life_before, bool speed_wear);
  // The aero pass: body, diffuser, fenders and wings on the main body.
  void ComputeAeroForces();
  void ComputeFenderForces(int32_t fender, const Vec3& wind);
  // Running adjustments by general setting index (pit stops); others do nothing.
  void ApplyAdjustment(int32_t type, double value);
  void ApplyTrackBar(double value);
  void SetFrontWing(double x);
  void SetRearWing(double x);
  void SetRadiator(double x);
  // The pit jacks lift each corner's jack point by its height above the ground under
  // it; four exact zeros let the car down.
  void SetJackHeights(const float lift_m[4]);
  // Contact damage: a wheel bent by 0..1, a corner torn off, the body's and rear wing's
  // aero constants raised (limited above their undamaged values).
  void BendWheel(int32_t wheel, float amount);
  void DetachPart(int32_t part);
  void DamageBodyAero(float a);
  void DamageRearWing(float a);
  // A pit repair's limit on the aero damage, and the damage readouts, which answer the
  // state's values.
  void LimitAeroDamage();
  float DamageSum() const { return static_cast<float>(state.damageSum); }
  // The six aero constants' distance from their undamaged copies.
  double AeroDamageSum() const;
  float MaxWheelValue() const { return static_cast<float>(state.maxWheelValue); }
  // The reset state without the garage hand-over.
  void ResetForTest() { Clear(); }
  // Tests that fill `state` by hand: the dynamics object copies it as a built car's.
  void MarkBuiltForTest() { built_ = true; }

  // Build steps, public for the tests.
  // 1.0 each; a career car's from its season's upgrades when the career answers.
  void ImportUpgradeMultipliers();
  // The player's driving aids into the aid fields, as the session allows them.
  void ImportDrivingAids();
  // The driver's head from the vehicle entry's head-physics file and eye point
  // (graphics frame; none is the origin).
  void SetUpHead(const char* head_file, const float* eye_point);
  bool FindParts(const char* model_file);
  bool BuildChassis(const VehicleSetup& setup, const VehicleParams& params);
  void ApplyWedge(double value);
  // The parts of the corner build that the tick reads first: per-corner state, the
  // driveline's parameters.
  bool BuildCorners(const VehicleSetup& setup, const VehicleParams& params);
  // Step 3 of the corner build: one corner's brake, the wheel's inertia with its disc.
  void BuildBrake(int32_t corner, const VehicleSetup& setup, const VehicleParams& params);
  // One corner's tyre from the brand and compound the build found (values zero without).
  void BuildTire(int32_t corner);
  // Kind 1 sets a corner's set pressure (kPa, a pit stop's tyre change); others do nothing.
  void SetCornerAdjustment(int32_t corner, int32_t kind, double value);
  // The event-driven stick-slip solve of the wheel spins, the gearbox shaft and the
  // engine over h; their torques go to the bodies.
  void SolveDriveline(double h);
  // The sub-step's stages over the model (the force pass comes with its issue): the
  // scalar states' saved copies, the predictor over h (saving the forces just
  // computed), the corrector over h from the saved state (its step factor), the undo,
  // and the wheel bodies rebuilt from their carriers.
  void SaveStepState();
  void RestoreStepState();
  void HalfStep(double h);
  double FullStep(double h);
  void RejectStep();
  void SyncWheelBodies();
  // Steps 11, 12 and 14 of the corner build: aero, engine and gearbox; false refuses.
  void BuildAero(const VehicleSetup& setup, const VehicleParams& params);
  bool BuildEngine(const VehicleSetup& setup, const VehicleParams& params);
  void ApplyAeroUpgrades();
  void ApplyTorqueUpgrades();
  void ApplyCaster(const VehicleSetup& setup);
  void SetUpSteering(const VehicleSetup& setup);
  // The bar's end on the body, in world axes; (0, 0, 0) and a message when the bar is missing.
  bool FindBarPoint(const char* name, const PModelBody& on, Vec3* point);
  // The total static lift at the setup's values.
  static double TotalAeroLift(const VehicleSetup& setup, const VehicleParams& params);
  // Tests of the chassis preloads: a finite value stands for the total lift.
  double liftForTest = NAN;

  HDVehicleState state;
  // The aids that spare the car damage, as the aid import leaves them.
  bool invulnerability = false;
  bool autopit = false;
  HDControls controlState;
  HeadPhysics head;
  HDCorner corners[4];

  int32_t slotId = -1;
  double time = 0;
  double timeStep = 0;
  PModel model;
  PModelBody* body = nullptr;
  PModelBody* rearAxle = nullptr;
  PModelBody* fuelTank = nullptr;
  PModelBody* driverHead = nullptr;
  // The body-side entries of the two steering bars (none when a bar is missing), their
  // rest x and the rack travel at full lock.
  BarEntry* rackPoint[2] = {};
  double rackRestX[2] = {}, rackTravel[2] = {};
  double steeringLock = 0, maxSteeringLock = 0, inverseMaxLock = 0, lockRatio = 0, minusHalfMaxLock = 0;
  double sprungMass = 0;
  double fuelTankMass = 0;
  Vec3 carInertia;
  Vec3 cgOffset;
  Vec3 originOffset;
  Vec3 fuelTankRest;
  double springFactor = 1.0, damperFactor = 1.0;
  double wedge = 0, wedgeFactor = 0;
  // The track bar's body-side height in the body frame less the RightTrackBar setting.
  double trackBarBase = 0;
  // The graphics' wheel geometry as the telemetry recorder checks it (Telemetry).
  float geometrySignature = 0;
  double frontAeroPreload = 0, rearAeroPreload = 0;
  Vec3 engineEmission;
  double waterTemp_k = 0, oilTemp_k = 0;
  // The cockpit display's one-shot notice: the display reads and clears it. (Set by
  // the high-detail car's own issue; only tests set it until then.)
  bool lcdNotice = false;
  double upgrade[6] = {1, 1, 1, 1, 1, 1};
  Vec3 externalForce, externalTorque;
  HDDriveline driveline;
  HDEngine engine;
  HDAero aero;
  // The driver's brake 0..1 as the controls leave it.
  double brake = 0;
  double frontAntiSway = 0, rearAntiSway = 0;
  bool thirdSpring = false;
  SpringDamper frontThird, rearThird;
  // Underbody: points (body frame) with their rest heights and clearances, jack offsets.
  Vec3 undertray[4];
  double undertrayRest[4] = {}, undertrayClearance[4] = {}, jackOffset[4] = {};
  double undertrayWheelbase = 0, maxScrapeForce = 0;
  bool scraping = false, jacked = false;
  // The fuel in the tank (litres; the state publishes it), the tank's capacity, the
  // consumption; the tank's mount and slosh spring.
  double fuelLoad = 0, fuelCapacity = 0, fuelConsumption = 0;
  Vec3 fuelTankMount;
  double tankStiffness = 0, tankDamping = 0;
  // Each body's force and torque as the sub-step's first force pass left them.
  Vec3 stepForce[PModel::kMaxBodies], stepTorque[PModel::kMaxBodies];
  // The driver's throttle 0..1 as the controls leave it.
  double throttle = 0;
  // Controls issue: the brakes are held until a gear is engaged.
  uint8_t holdBrakes = 0;
  // Controls and brake settings as the build found them.
  uint8_t controlsEnabled = 0, onboardBrakeBias = 0;
  double handbrakePressure = 0, brakePressure = 0, rearBrakeValue = 0;
  SetupSetting rearBrake;
  // Driving-aid parameters; the grips and levels of traction control and ABS in 0..1.
  double autoUpshiftGripThresh = 0, autoDownshiftGripThresh = 0;
  double tractionControlGrip[2] = {}, tractionControlLevel[2] = {};
  uint8_t abs4Wheel = 0;
  double absGrip[2] = {}, absLevel[2] = {};
  // The tyre brand and compound index of the last build; the car's wet-grip ratio.
  const TireBrand* tireBrand = nullptr;
  int32_t compoundIndex = 0;
  double wetGripRatio = 0;
  // Spin recovery's help force and torque (world), cleared by every controls pass.
  Vec3 helpForce, helpTorque;
  // The jacks' world targets; undertray points' cell caches.
  Vec3 jackTarget[4];
  HatQuery undertrayQuery[4];
  // The two front tyres' lateral forces as the last force pass left them.
  double steeringFeedback = 0;
  // Ticks undone because a sub-step left a state that was not sane (the car was put
  // back where the tick began and stopped), in all and in a row; after
  // kFailedTicksToRecover in a row the race field hands the car to its recovery.
  static constexpr int32_t kFailedTicksToRecover = 3;
  int32_t nonFiniteSteps = 0;
  int32_t failedTicksInRow = 0;

 private:
  void Clear();
  // A level-1 message of the build, never in the Run phase.
  void Warn(const char* text) const;
  // Step 6 for a car with a rear axle: the axle to its place and angles with its joints
  // and track bar; an on-axle wheel's joints and hinges with it re-expressed.
  void PlaceRearAxle(const Vec3& to, const Vec3& angles, const Vec3& bodyOld, const Mat3& bodyOldM,
                     const Vec3 wheels[4], double leftTrackBar, double rightTrackBar);
  void SeatOnAxle(const PModelBody& wheel);
  // Warns "file: what", empties the model and answers false.
  bool Refuse(const char* file, const char* what);
  // Publishes the model into `state`: the one writer of every field there.
  void FillState();
  // What a tick changes, kept at its start so that a failed tick is undone whole.
  void SaveTickStart();
  void RestoreTickStart();
  // The engine's failure at the tick its life ran out: damaged but running, or final.
  void FailEngine(double life_before, bool speed_wear);
  bool Ready() const { return built_ && body; }

  struct TickStart {
    Vec3 position[PModel::kMaxBodies], velocity[PModel::kMaxBodies], angularMomentum[PModel::kMaxBodies];
    Vec3 force[PModel::kMaxBodies], torque[PModel::kMaxBodies];
    Mat3 orientation[PModel::kMaxBodies];
    HDCorner corners[4];
    double engineSpeed = 0, gearboxSpeed = 0;
    double undertrayClearance[4] = {};
    bool scraping = false;
    double maxScrapeForce = 0, fwClearance = 0;
  };
  TickStart tickStart_;
  bool built_ = false;
  // The files being built from, for the messages (only during a build).
  const char* modelFile_ = "";
  const char* vehicleFile_ = "";
};

extern HDVehicle gHDVehicle;
