// The corner build: per-corner state and springs, brakes, tyres, controls and aid
// settings, anti-sway rates, third springs, undertray and jack points, the fuel tank,
// the brakes' failure setting, and the driveline's parameters. Aero and the engine
// come with their issue.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "ai/steward.h"
#include "common/trace.h"
#include "frontend/options.h"
#include "race/vehicle_setup.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "vehicle/hdvehicle.h"
#include "vehicle/vehicle_params.h"

namespace {

// Turns the setup's fuel load in litres into tank mass.
constexpr double kFuelDensity = 0.726;  // kg per litre
// Indices into setup.general. Each third-spring constant is the first of six consecutive settings
// read by step 6: 15 to 20 for the front axle, 21 to 26 for the rear.
constexpr int32_t kFrontAntiSway = 5, kRearAntiSway = 6, kFront3rdPacker = 15, kRear3rdPacker = 21;
constexpr int32_t kRearBrake = 31, kBrakePressure = 32, kHandbrakePress = 33;
constexpr int32_t kDiffPump = 35, kDiffPower = 36, kDiffCoast = 37, kDiffPreload = 38;

// Repacks a corner's travel and bump-stop values into the form SpringDamper::Set takes, so corner
// and third springs share one setup routine. The initialiser is positional: its order must follow
// the member order of ThirdSpringParams, and a swap of two members of the same type would still
// compile.
ThirdSpringParams TravelsOf(const CornerParams& c) {
  return {c.bumpTravel,     c.reboundTravel,        c.bumpStopSpring, c.bumpStopRisingSpring,
          c.bumpStopDamper, c.bumpStopRisingDamper, c.bumpStage2,     c.reboundStage2};
}

// The value at the last step, taken as the largest; an empty setting asks for index 0 instead of
// -1.
double Largest(const SetupSetting& s) { return s.ValueAt(s.count > 0 ? s.count - 1 : 0); }

// The isfinite test is there for infinity, which would pass v > 0 and give an inverse of zero; NaN
// fails both tests.
bool FinitePositive(double v) { return std::isfinite(v) && v > 0.0; }

// Clamped to 0..1 (NaN 0).
double Clamp01(double v) { return v > 0.0 ? (v < 1.0 ? v : 1.0) : 0.0; }

}  // namespace

// motionRatio and staticCompression are read in step 2 and the wheel bodies in step 8, and nothing
// here assigns them, so they must be filled before the call. A refused inertia leaves early with
// the corner state, springs and part of the driveline already overwritten; nothing is rolled back.
// The step numbers do not follow the running order.
bool HDVehicle::BuildCorners(const VehicleSetup& setup, const VehicleParams& p) {
  using S = VehicleSetup;
  // 1. Per-corner state.
  for (int32_t i = 0; i < 4; ++i) {
    HDCorner& c = corners[i];
    c.wheelAngle = c.spin = c.savedSpin = 0;
    c.adhesion = c.rootAdhesion = 1.0;
    c.stickPoint = Vec3();
    // The lowest finite double, so any ordinary time compares later than it.
    c.stickTime = c.savedStickTime = -DBL_MAX;
    c.spinInertia = p.corners[i].spinInertia;
    c.detached = c.suspensionBroken = 0;
  }

  // 2. Corner springs.
  for (int32_t i = 0; i < 4; ++i) {
    HDCorner& c = corners[i];
    const CornerParams& k = p.corners[i];
    const SetupSetting* s = setup.corner[i];
    // With adjustSuspRates the spring and damper factors grow as the motion ratio shrinks: a ratio
    // of 0.8 multiplies both by 1.25. The ratio must not be zero.
    const double m = p.adjustSuspRates ? 1.0 / c.motionRatio : 1.0;
    c.spring.Set(c.motionRatio, m * springFactor, m * damperFactor, TravelsOf(k), s[S::kSpring].Value() * k.springMult,
                 s[S::kPacker].Value(), s[S::kFastBump].Value(), s[S::kSlowBump].Value(), s[S::kFastRebound].Value(),
                 s[S::kSlowRebound].Value(), s[S::kRideHeight].Value(), c.staticCompression);
  }

  // 3. Brakes, and the driveline's wheel inertias with their discs.
  HDDriveline& d = driveline;
  for (int32_t i = 0; i < 4; ++i) {
    BuildBrake(i, setup, p);
    // Tested before the inverse is copied to the driveline, where an infinite or NaN value would
    // spread into the wheel speeds.
    if (!FinitePositive(corners[i].wheelInertia))
      return Refuse(vehicleFile_, "a wheel's spin inertia is not finite and positive");
    d.inverseSpinInertia[i] = corners[i].inverseWheelInertia;
    d.frictionTorque[i] = p.corners[i].frictionTorque;
  }

  // 4. Tyres.
  tireBrand = gTireManager.FindTireBrand(p.tireBrand);
  // An unknown brand does not stop the build: tireBrand stays null and BuildTire still runs for
  // the four corners. The trace is left out while the game is in its run phase.
  if (!tireBrand && gGame.phase != Game::kRun)
    SW_TRACE(1, "*.hdv file references unknown tire compound \"%s\"", p.tireBrand);
  compoundIndex = setup.general[S::kTireCompound].index;
  for (int32_t i = 0; i < 4; ++i) BuildTire(i);

  // 7. Controls and brake settings; the brakes held until a gear is engaged.
  controlsEnabled = gOptions.IsFrontEndActive() ? 0 : 1;
  handbrakePressure = setup.general[kHandbrakePress].Value();
  brakePressure = setup.general[kBrakePressure].Value();
  rearBrake = setup.general[kRearBrake];
  rearBrakeValue = rearBrake.Value();
  onboardBrakeBias = p.onboardBrakeBias;
  holdBrakes = 1;

  // 9. Driving-aid parameters.
  autoUpshiftGripThresh = p.autoUpshiftGripThresh;
  autoDownshiftGripThresh = p.autoDownshiftGripThresh;
  abs4Wheel = p.abs4Wheel;
  for (int32_t k = 0; k < 2; ++k) {
    // These four pairs are used as fractions, so 1.3 becomes 1, while -0.2 and NaN become 0.
    tractionControlGrip[k] = Clamp01(p.tractionControlGrip[k]);
    tractionControlLevel[k] = Clamp01(p.tractionControlLevel[k]);
    absGrip[k] = Clamp01(p.absGrip[k]);
    absLevel[k] = Clamp01(p.absLevel[k]);
  }

  // 13 (brakes). "Failure Rate" 0: the discs never wear; 2 and 3 scale their wear by
  // the race-length ratio in every session.
  const int32_t failures = gPlayerFile.failureRate[PlayerFile::kCurrent].value;
  // The ratio is multiplied in place, so this must run once for each fresh wear coefficient: with
  // a ratio of 0.5, a second pass would leave a quarter. Settings other than 0, 2 and 3 leave the
  // wear as it is.
  for (HDCorner& c : corners) {
    if (failures == 0) c.brakeWearCoefficient = 0;
    if (failures == 2 || failures == 3) c.brakeWearCoefficient *= static_cast<double>(gSteward.lapsRatio);
  }

  // 12, 14. The driveline's parameters; engine and gearbox shifting come with their issue.
  if (!FinitePositive(p.clutchInertia)) return Refuse(vehicleFile_, "ClutchInertia is not finite and positive");
  if (!FinitePositive(p.engineInertia)) return Refuse(vehicleFile_, "EngineInertia is not finite and positive");
  // Both inertias have passed the check above, so neither division is by zero or NaN.
  d.inverseClutchInertia = 1.0 / p.clutchInertia;
  d.inverseEngineInertia = 1.0 / p.engineInertia;
  d.driveType = p.wheelDrive;
  // Keeps the gear count within the ratio array, where index 0 is reverse and 1 to kMaxGears are
  // the forward gears.
  d.forwardGears = std::clamp(p.forwardGears, 0, HDDriveline::kMaxGears);
  d.ratio[0] = setup.GetGearRatio(S::kReverse);
  // Runs over the whole array, not just the gears in use, so that a car with fewer gears does not
  // keep ratios from an earlier build. With 5 forward gears, ratio[5] comes from setting kReverse
  // + 5 and higher slots are 0.
  for (int32_t g = 1; g <= HDDriveline::kMaxGears; ++g)
    d.ratio[g] = g <= d.forwardGears ? setup.GetGearRatio(S::kReverse + g) : 0.0;
  d.clutchTorque = p.clutchTorque;
  d.gearboxFriction = p.clutchFriction;
  d.baulkTorque = p.baulkTorque;
  // The setup value scales the car's own pump torque, while power, coast and preload are taken
  // from the setup as they stand.
  d.diffPump = p.diffPumpTorque * setup.general[kDiffPump].Value();
  d.diffPower = setup.general[kDiffPower].Value();
  d.diffCoast = setup.general[kDiffCoast].Value();
  d.diffPreload = setup.general[kDiffPreload].Value();
  d.lowIdle = p.idleRpmLogic[0];
  d.highIdle = p.idleRpmLogic[1];
  d.revLimit = setup.general[S::kRevLimit].Value();
  // 11, 12, 14. Aero, engine and gearbox.
  BuildAero(setup, p);
  BuildEngine(setup, p);

  // 5. Anti-sway rates.
  const double tf = p.adjustSuspRates ? 0.5 / corners[0].motionRatio + 0.5 / corners[1].motionRatio : 1.0;
  // As for the front, the mean of the axle's two inverse motion ratios: 0.8 and 1.0 give 0.625 +
  // 0.5 = 1.125.
  const double tr = p.adjustSuspRates ? 0.5 / corners[2].motionRatio + 0.5 / corners[3].motionRatio : 1.0;
  frontAntiSway = p.FrontAntiSwayRate(setup.general[kFrontAntiSway].Value()) * tf * springFactor * 0.5;
  rearAntiSway = p.RearAntiSwayRate(setup.general[kRearAntiSway].Value()) * tr * springFactor * 0.5;

  // 6. Third springs: the axle's mean ride height and static compression, at unit motion ratio.
  bool any = false;
  for (int32_t a = 0; a < 2; ++a) {
    const int32_t n = a == 0 ? kFront3rdPacker : kRear3rdPacker;  // packer, spring, slow/fast bump, slow/fast rebound
    // Axle a owns corners 2a and 2a + 1, so the rear reads corners 2 and 3.
    const HDCorner& l = corners[2 * a];
    const HDCorner& r = corners[2 * a + 1];
    const double ride =
        (setup.corner[2 * a][S::kRideHeight].Value() + setup.corner[2 * a + 1][S::kRideHeight].Value()) / 2;
    SpringDamper& s = a == 0 ? frontThird : rearThird;
    // The |= does not short-circuit, so the rear spring is set even when the front one already
    // returned true. Offsets n + 3 and n + 4 look crossed because Set takes the fast value before
    // the slow one, as in step 2.
    any |= s.Set(1.0, springFactor, damperFactor, p.third[a], setup.general[n + 1].Value(), setup.general[n].Value(),
                 setup.general[n + 3].Value(), setup.general[n + 2].Value(), setup.general[n + 5].Value(),
                 setup.general[n + 4].Value(), ride, (l.staticCompression + r.staticCompression) / 2);
  }
  thirdSpring = any;

  // 8. Undertray and jack points from the wheel midpoints at -CGHeight.
  Vec3 mids[2];
  for (int32_t a = 0; a < 2; ++a) {
    mids[a] = 0.5 * (corners[2 * a].wheel->position + corners[2 * a + 1].wheel->position);
    // The wheels supply only x and z; their own height is replaced, so it has no effect on the
    // undertray or the tank mount.
    mids[a].y = -p.cgHeight;
  }
  for (int32_t i = 0; i < 4; ++i) {
    const double* o = p.corners[i].undertray;
    undertray[i] = mids[i / 2] + Vec3{o[0], o[1], o[2]};
    undertrayRest[i] = undertray[i].y;
    undertrayClearance[i] = jackOffset[i] = setup.corner[i][S::kRideHeight].Value();
  }
  undertrayWheelbase = std::fabs(undertray[0].z - undertray[2].z);
  scraping = false;
  maxScrapeForce = 0;

  // 10. Fuel and the tank.
  fuelLoad = setup.general[S::kFuel].Value();
  // The capacity is the top step of the fuel setting, not a separate parameter.
  fuelCapacity = Largest(setup.general[S::kFuel]);
  fuelConsumption = p.fuelConsumption;
  fuelTankMount = mids[1] + Vec3{p.fuelTankPos[0], p.fuelTankPos[1], p.fuelTankPos[2]};
  if (fuelTank) {
    // The extra 1 kg keeps the inverse finite when the tank is empty. A load of 100 litres gives
    // 72.6 + 1 = 73.6 kg.
    fuelTank->mass = fuelLoad * kFuelDensity + 1.0;
    fuelTank->inverseMass = 1.0 / fuelTank->mass;
    fuelTank->position = fuelTankRest;
    fuelTank->velocity = Vec3();
    // SetOrientation derives the spin from the old angular momentum; the next call then clears
    // both.
    fuelTank->SetOrientation(Vec3());
    fuelTank->SetAngularVelocity(Vec3());
    tankStiffness = p.fuelTankMotion[0];
    tankDamping = 2.0 * p.fuelTankMotion[1];
  }
  jacked = false;
  return true;
}

// Compression is positive when the spring is shorter than its free length, and velocity is the
// rate of lengthening, hence the minus. With freeLength 0.30, length 0.25 and velocity -0.1,
// compression is 0.05 and its rate +0.1.
void HDCorner::UpdateSpringForce(double length, double velocity) {
  compression = freeLength - length;
  compressionRate = -velocity;
  springForce = spring.Force(compression, compressionRate);
}
