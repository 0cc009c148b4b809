// Set-up of the computer-driven car model from the car's data: wheel places, mass
// and centre of gravity, springs, driveline, brakes, aero and the collision probes.
#include <cmath>
#include <cstring>

#include "ai/weather.h"
#include "common/ascii.h"
#include "common/random.h"
#include "common/trace.h"
#include "engine/instance.h"
#include "engine/probes.h"
#include "presentation/specialfx.h"
#include "race/step_probe.h"
#include "race/vehicle_dynamics.h"
#include "race/vehicle_setup.h"
#include "shell/plrfile.h"
#include "shell/scene_list.h"
#include "vehicle/pmodel.h"
#include "vehicle/tire_manager.h"
#include "vehicle/vehicle_params.h"

namespace {

// General setting numbers the set-up reads besides the named ones.
enum : int32_t {
  kFrontAntiSway = 5, kRearAntiSway = 6, kFrontToeIn = 7, kRearToeIn = 8, kLeftFenderFlare = 9,
  kRightFenderFlare = 10, kFrontWing = 27, kRadiator = 29, kBrakeDuct = 30, kRearBrake = 31, kSteerLock = 34
};

// Largest rev limit that sizes a torque table (4098 entries).
constexpr double kMaxTableRevLimit = 131072.0;

// a / b, or 0 with one message naming the vehicle file and the quantity when b is 0
// or the quotient is not finite: degenerate car data must not put inf or NaN into the model.
double SafeDiv(double a, double b, const char* file, const char* what) {
  // A zero divisor gives q = 0, which is finite, so the test below has to ask for b == 0
  // separately to get the message out.
  const double q = b != 0.0 ? a / b : 0.0;
  if (b == 0.0 || !std::isfinite(q)) {
    SW_TRACE(1, "Vehicle file \"%s\": %s is zero or not finite; 0 used", file, what);
    return 0.0;
  }
  return q;
}

// The value at a setting's last step, taken as its maximum: the full tank and the steering range
// come from here. An empty setting asks for step 0.
double Last(const SetupSetting& s) { return s.ValueAt(s.count > 0 ? s.count - 1 : 0); }

bool IsRoadCourse() {
  char value[256] = {};
  // A key that cannot be read counts as not a road course, which selects the lower downshift
  // factor in step 20.
  return ReadSeasonRaceKey(value, sizeof value, "Track Type", nullptr) == 0 && AsciiEqualNoCase(value, "road course");
}

// The order is relied on: two bodies per corner in wheel order, so index / 2 is the wheel, and the
// rear axle last at 8. Step 5 of the set-up uses both facts.
const char* const kUnsprungBodies[9] = {"fl_wheel", "fl_spindle", "fr_wheel", "fr_spindle", "rl_wheel",
                                        "rl_spindle", "rr_wheel", "rr_spindle", "rear_axle"};

}  // namespace

bool VehicleDynamics::UnsprungBodiesFromModel(const char* path, float masses[9], float heights[9]) {
  // Cleared first, so a model that cannot be read, or one without some of the bodies, leaves zeros
  // there. True means only that the model was read, not that any body was found.
  for (int i = 0; i < 9; ++i) masses[i] = heights[i] = 0.0f;
  if (!path || !path[0]) return false;
  PModel model;
  if (model.Read(path) != 0) return false;
  for (int i = 0; i < 9; ++i) {
    if (const PModelBody* b = model.FindBody(kUnsprungBodies[i])) {
      masses[i] = static_cast<float>(b->mass);
      heights[i] = static_cast<float>(b->position.y);
    }
  }
  return true;
}

void VehicleDynamics::UnsprungMassFromModel(const char* path, float& mass_out, float& height_out) {
  float m[9], h[9];
  mass_out = height_out = 0.0f;
  if (!UnsprungBodiesFromModel(path, m, h)) return;
  double sum = 0.0, moment = 0.0;
  // Sums mass and mass times height, so the height returned is the mass-weighted mean: 20 at 0.3
  // and 60 at 0.5 give 36 / 80 = 0.45.
  for (int i = 0; i < 9; ++i) sum += m[i], moment += static_cast<double>(m[i]) * h[i];
  mass_out = static_cast<float>(sum);
  height_out = sum > 0.0 ? static_cast<float>(moment / sum) : 0.0f;
}

// Rotates the local centre by the rows of the orientation and adds the car's position. SetProbes
// reads the result, so this has to run after the car moves or turns.
void VehicleDynamics::UpdateProbeCentre() {
  const float* R = orientation;
  for (int i = 0; i < 3; ++i)
    probeCentreWorld[i] =
        position[i] + R[3 * i] * probeCentreLocal[0] + R[3 * i + 1] * probeCentreLocal[1] + R[3 * i + 2] * probeCentreLocal[2];
}

float VehicleDynamics::SetProbes(const float* lead_velocity) {
  float c[3], d[3], L[3];
  // The lead places the centre where it would be 0.025 s later at the given velocity; a null
  // pointer means no lead.
  for (int i = 0; i < 3; ++i) c[i] = probeCentreWorld[i] + (lead_velocity ? 0.025f * lead_velocity[i] : 0.0f);
  for (int i = 0; i < 3; ++i) d[i] = c[i] - position[i];
  const float* R = orientation;
  // Multiplying by the transposed orientation turns the world offset back into car axes, the
  // reverse of UpdateProbeCentre.
  for (int i = 0; i < 3; ++i) L[i] = R[i] * d[0] + R[3 + i] * d[1] + R[6 + i] * d[2];
  // The probes go to a body instance that carries the car's 13 (a smaller set is
  // someone else's, left as made).
  VornInstance* body = graphics.bodyInstance;
  if (body && body->Probes() && body->Probes()->probes.size() >= 13) {
    const float* o = graphics.bodyOffset;
    for (int n = 0; n < 13; ++n) {
      ProbeSegment s{};
      for (int c = 0; c < 3; ++c) {
        // Probes live in the body instance's frame, so the body offset is taken off both ends.
        // Probe 8 alone keeps its end free of probeShift.
        s.start[c] = L[c] - o[c] + probeShift[c];
        s.end[c] = probeEnds[n][c] - o[c] + (n == 8 ? 0.0f : probeShift[c]);
      }
      body->SetCollisionProbe(&s, n);
    }
  }
  const float len = std::sqrt(L[0] * L[0] + L[1] * L[1] + L[2] * L[2]);
  // The reach grows when the centre has moved away from the car's origin by more than the longest
  // probe.
  return probeHalfSize > len ? probeHalfSize : len;
}

// The steps build on each other: wheel places give the centre of gravity, that gives the body
// offset, and the offset places wheels, damage parts and probes. wheels[i].radius is read from
// step 4 on but not set in this function, so it must hold a valid value by then.
void VehicleDynamics::SetupVehicleDynamics(const VehicleSetup& setup, const VehicleParams& params) {
  race::NoteStep("VehicleDynamics::SetupVehicleDynamics", slotId);
  const char* file = vehicleFileName ? vehicleFileName : "";
  auto div = [file](double a, double b, const char* what) { return SafeDiv(a, b, file, what); };
  auto corner = [&setup](int c, int32_t n) { return setup.corner[c][n].Value(); };
  auto general = [&setup](int32_t n) { return setup.general[n].Value(); };
  VehicleGraphics& g = graphics;

  // 1. Wheel positions.
  float wp[4][3];
  std::memcpy(wp, g.wheelRest, sizeof wp);
  // Gives both wheels of an axle one z and mirrors them about x = 0: x of 0.80 and -0.76 become
  // 0.78 and -0.78.
  if (params.alignWheels) {
    for (int axle = 0; axle < 2; ++axle) {
      float* l = wp[2 * axle];
      float* r = wp[2 * axle + 1];
      const float z = (l[2] + r[2]) / 2.0f;
      const float half = (l[0] - r[0]) / 2.0f;
      l[2] = r[2] = z;
      l[0] = half;
      r[0] = -half;
    }
  }
  const double tracks[2] = {params.frontWheelTrack, params.rearWheelTrack};
  for (int axle = 0; axle < 2; ++axle) {
    // A track of 0 means keep the model's own.
    if (tracks[axle] == 0.0) continue;
    // Half the difference goes to each side, so the axle's middle stays put. A track of 1.60 on
    // wheels at 0.78 and -0.78 moves each out by 0.02; a track already right moves nothing.
    const float d = static_cast<float>((tracks[axle] - (wp[2 * axle][0] - wp[2 * axle + 1][0])) / 2.0);
    wp[2 * axle][0] += d;
    wp[2 * axle + 1][0] -= d;
  }
  const double bases[2] = {params.leftWheelBase, params.rightWheelBase};
  for (int side = 0; side < 2; ++side) {
    if (bases[side] == 0.0) continue;
    float* f = wp[side];
    float* r = wp[2 + side];
    // The same for each side's wheelbase. z grows rearward, so the front wheel's z goes down and
    // the rear one's up by half the difference.
    const float d = static_cast<float>((bases[side] - (r[2] - f[2])) / 2.0);
    f[2] -= d;
    r[2] += d;
  }
  // The graphics keep the adjusted places without the body offset, which step 9 adds only to the
  // wheels' own positions.
  std::memcpy(g.wheelRest, wp, sizeof wp);
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 3; ++k) wheels[i].position[k] = wp[i][k];

  // 2. Tyres.
  tyreBrand = gTireManager.FindTireBrand(params.tireBrand);
  SetAllTireCompounds(setup.general[VehicleSetup::kTireCompound].index, false);
  // An unknown brand leaves this null, and step 9 then uses the default tyre for each wheel.
  const TireCompound* compound = tyreBrand ? tyreBrand->CompoundByIndex(compoundIndex) : nullptr;
  TireWheelParams default_tyre;
  default_tyre.SetDefaults();

  // 3. Weight distribution.
  const double v = general(VehicleSetup::kCGRight), r = general(VehicleSetup::kCGRear);
  const double left_x = (wp[0][0] + wp[2][0]) / 2.0, right_x = (wp[1][0] + wp[3][0]) / 2.0;
  const double cg_x = left_x + (right_x - left_x) * v;
  // r is the share of weight on the rear and v the share on the right, so the four add up to 1.
  // With r = 0.52 and v = 0.5 each front wheel carries 0.24 and each rear wheel 0.26.
  const double shares[4] = {(1 - r) * (1 - v), (1 - r) * v, r * (1 - v), r * v};
  double static_load[4];
  for (int i = 0; i < 4; ++i) {
    wheels[i].weightShare = static_cast<float>(shares[i]);
    static_load[i] = params.mass * 9.81 * shares[i];
  }

  // 4. Body frame.
  const double cg_z = (1 - r) * (wp[0][2] + wp[1][2]) / 2.0 + r * (wp[2][2] + wp[3][2]) / 2.0;
  const double h0 = g.bodyBaseHeight - params.graphicalOffset[1];
  double body_offset[3];
  body_offset[0] = params.graphicalOffset[0] - ((g.bodyMin[0] + g.bodyMax[0]) / 2.0 + cg_x);
  body_offset[2] = params.graphicalOffset[2] - cg_z;
  double provisional_y[4];
  // Wheel heights before the springs give under load. They serve only the unsprung-mass estimate,
  // since the spring rates needed for the final heights come later, in steps 8 and 9.
  for (int i = 0; i < 4; ++i) provisional_y[i] = h0 - corner(i, VehicleSetup::kRideHeight) + wheels[i].radius;

  // 5. Unsprung mass: the wheels and spindles at their corners' provisional heights,
  // the rear axle where the model has it relative to the rear wheels.
  float um[9], uh[9];
  double m_u = 0.0, h_u = 0.0;
  // Without a readable model the unsprung mass stays 0 and step 6 treats the car's whole mass as
  // sitting at the sprung height.
  if (UnsprungBodiesFromModel(params.physicalModelFile.CStr(), um, uh)) {
    double moment = 0.0;
    for (int i = 0; i < 8; ++i) {
      m_u += um[i];
      moment += um[i] * provisional_y[i / 2];
    }
    // Only the axle's height relative to the mean of the rear wheels is taken from the model: an
    // axle at 0.35 with wheels at 0.33 goes 0.02 above their provisional mean.
    const double axle_y =
        uh[8] - (uh[4] + uh[6]) / 2.0 + (provisional_y[2] + provisional_y[3]) / 2.0;
    m_u += um[8];
    moment += um[8] * axle_y;
    h_u = m_u > 0.0 ? moment / m_u : 0.0;
  }

  // 6-7. Centre of gravity height.
  const SetupSetting& fuel_setting = setup.general[VehicleSetup::kFuel];
  // Mass of a full tank at 0.726 per unit of fuel, the factor that step 13 uses for the fuel on
  // board, plus 1. A capacity of 80 gives 59.08.
  const double m_f = Last(fuel_setting) * 0.726 + 1.0;
  // The mean height of full tank, sprung mass and unsprung mass, weighted by mass. It uses the
  // full tank, not the current fuel, so the car's origin does not depend on the load at the start.
  const double y_cg = div((h0 + params.fuelTankPos[1]) * m_f + (params.mass - m_u) * (params.cgHeight + h0) + m_u * h_u,
                          params.mass + m_f, "\"Mass\" plus a full tank");
  body_offset[1] = -y_cg;
  // The local player's car keeps the high-detail model's reference point, the graphics
  // origin, as its position (the origin offset the model gave the graphics less its own):
  // no offset. Its body is drawn there in both control modes, and the program can drive
  // it and hand it back without a jump. The graphics' body offset is this function's last
  // result, so taking it in would add the model's offset again at every set-up.
  if (controlMode == 0)
    for (double& c : body_offset) c = 0.0;
  // Both copies must agree: this class places parts with bodyOffset_m, while SetProbes uses the
  // graphics' one.
  for (int i = 0; i < 3; ++i) bodyOffset_m[i] = g.bodyOffset[i] = static_cast<float>(body_offset[i]);
  double ride_sum = 0.0;
  for (int i = 0; i < 4; ++i) ride_sum += shares[i] * corner(i, VehicleSetup::kRideHeight);
  // Taken from y_cg rather than body_offset, so the zeroed offset of control mode 0 does not
  // change it. BuildAIPerformanceTables uses it as the lever arm for load transfer.
  cgHeightRef = cgHeightRef2 = static_cast<float>(y_cg - h0 + 0.75 * ride_sum);

  // 8. Springs and dampers pulled towards their four-corner means.
  double k[4], slow[4], fast[4], mean_k = 0, mean_slow = 0, mean_fast = 0;
  for (int i = 0; i < 4; ++i) {
    k[i] = corner(i, VehicleSetup::kSpring) * params.corners[i].springMult;
    slow[i] = (corner(i, VehicleSetup::kSlowBump) + corner(i, VehicleSetup::kSlowRebound)) / 2.0;
    fast[i] = (corner(i, VehicleSetup::kFastBump) + corner(i, VehicleSetup::kFastRebound)) / 2.0;
    mean_k += k[i] / 4, mean_slow += slow[i] / 4, mean_fast += fast[i] / 4;
  }
  const double even = params.aiEvenSuspension;
  for (int i = 0; i < 4; ++i) {
    // An evenness of 0 keeps each corner's own rate and 1 gives all four the mean: a spring of 200
    // with a mean of 180 and 0.5 becomes 190. The means were finished in the loop above, before
    // any corner changes.
    k[i] += (mean_k - k[i]) * even;
    slow[i] += (mean_slow - slow[i]) * even;
    fast[i] += (mean_fast - fast[i]) * even;
  }

  // 9. Wheels.
  const float ambient_k = gWeatherMan.ambientTemperature_c + 273.16f;
  for (int i = 0; i < 4; ++i) {
    AIWheel& w = wheels[i];
    const CornerParams& cp = params.corners[i];
    w.spinAngle = w.steerAngle = w.spin = w.deflection = w.load = w.maxForce = w.gripUse = 0.0f;
    w.wheelTorque = w.brakeTorque = w.compression = w.transferLoad = w.slideSpeed = 0.0f;
    for (int c = 0; c < 3; ++c) w.centreWorld[c] = w.pointVelocity[c] = w.contactPoint[c] = w.tyreForce[c] = 0.0f;
    w.groundNormal[0] = 0.0f, w.groundNormal[1] = 1.0f, w.groundNormal[2] = 0.0f;
    w.brakeTemperature = ambient_k;
    w.baseSpinInertia = w.spinInertia = static_cast<float>(2.0 * cp.spinInertia);
    w.inverseSpinInertia = static_cast<float>(div(1.0, w.spinInertia, "\"SpinInertia\""));
    w.steerCos = 1.0f, w.steerSin = 0.0f;
    w.dt = subDt;
    w.anchorX = w.anchorZ = 1e37f;
    w.heightOffset = 0.0f;
    w.groundCell = 0;
    w.groundCellCache = nullptr;
    const TireWheelParams& tyre = compound ? compound->wheels[i] : default_tyre;
    const double kt = TireCompound::TemperatureScaled(tyre, corner(i, VehicleSetup::kPressure));
    // Suspension and tyre act as springs in series: 100000 and 300000 give 75000.
    const double series = div(k[i] * kt, k[i] + kt, "the spring plus tyre rate");
    // Only the aiSpringRate share of the rate goes to the spring; the rest, s in step 10, is
    // carried by the load transfer terms.
    w.spring = static_cast<float>(series * params.aiSpringRate);
    w.damper = static_cast<float>(fast[i] * params.aiDamperFast + slow[i] * params.aiDamperSlow);
    // The suspension's part of the total travel, as the softer of two springs moves more: with the
    // rates above it is 300000 / 400000 = 0.75.
    w.springShare = static_cast<float>(div(kt, k[i] + kt, "the spring plus tyre rate"));
    w.dampingSpeedLimit = static_cast<float>(std::fabs(cp.bumpStage2 - cp.reboundStage2) + 0.5);
    // The final height subtracts how far the static load compresses the unscaled series rate: 3000
    // on 75000 lowers the wheel by 0.04.
    const double y =
        h0 - corner(i, VehicleSetup::kRideHeight) + w.radius - div(static_load[i], series, "the series spring rate");
    w.position[0] = static_cast<float>(wp[i][0] + body_offset[0]);
    w.position[1] = static_cast<float>(y + body_offset[1]);
    w.position[2] = static_cast<float>(wp[i][2] + body_offset[2]);
    w.staticHeight = w.position[1];
    // One toe setting serves an axle and is mirrored for the right wheels; camber is mirrored for
    // the left ones.
    float toe = static_cast<float>(general(i < 2 ? kFrontToeIn : kRearToeIn));
    if (i % 2 == 1) toe = -toe;
    float camber = static_cast<float>(corner(i, VehicleSetup::kCamber));
    if (i % 2 == 0) camber = -camber;
    g.InitWheelTransform(i, w.position, 0.0f, toe, camber);
  }

  // 10. Load transfer.
  const double s = 1.0 - params.aiSpringRate;
  const double z_span = static_cast<double>(wheels[0].position[2]) - wheels[2].position[2];
  for (int i = 0; i < 4; ++i) {
    AIWheel& w = wheels[i];
    // Each wheel uses the other axle's distance from the origin, the lever rule again. With axles
    // at -1.4 and 1.2, the front wheels get 1.2 / 2.6 of the force term. Wheel positions must be
    // final, so this cannot join the loop above.
    const double z_o = i < 2 ? wheels[2].position[2] : wheels[0].position[2];
    w.transferLoad = 0.0f;
    w.transferFromForce = static_cast<float>(-0.5 * s * std::fabs(div(z_o, z_span, "the wheelbase")));
    // The signed division gives front and rear wheels opposite signs here, and left and right ones
    // opposite signs in the roll term.
    w.transferFromPitch = static_cast<float>(div(0.25 * s, w.position[2], "a wheel's z"));
    w.transferFromRoll = static_cast<float>(-div(0.25 * s, w.position[0], "a wheel's x"));
  }

  // 11. Fuel.
  fuel = static_cast<float>(fuel_setting.Value());
  fuelCapacity = static_cast<float>(Last(fuel_setting));
  inverseFuelCapacity = static_cast<float>(div(1.0, fuelCapacity, "the fuel capacity"));
  fuelRate = static_cast<float>(gSpecialFX.aiFuelMult * params.fuelConsumption *
                                gPlayerFile.fuelConsumptionMultiplier[PlayerFile::kCurrent].value *
                                gPlayerFile.aiAdditionalFuelMult.value);

  // 12-13. Pit state and mass.
  pitState.ResetForSession(&setup);
  baseMass = static_cast<float>(params.mass);
  // Mass includes the fuel on board, so inverseMass has to be recomputed whenever fuel changes it.
  mass = baseMass + 0.726f * fuel;
  inverseMass = static_cast<float>(div(1.0, mass, "\"Mass\""));
  for (int i = 0; i < 3; ++i) {
    inertia[i] = static_cast<float>(params.inertia[i]);
    inverseInertia[i] = static_cast<float>(div(1.0, inertia[i], "\"Inertia\""));
    torqueStab[i] = static_cast<float>(params.aiTorqueStab[i]);
  }

  // 14-15. Steering and anti-roll.
  g.steeringRange = static_cast<float>(Last(setup.general[kSteerLock]));
  steerLock = 0.43f;
  antiRollCoupling = static_cast<float>(
      (params.FrontAntiSwayRate(general(kFrontAntiSway)) + params.RearAntiSwayRate(general(kRearAntiSway))) *
      params.aiSpringRate * 0.25);

  // 16. Engine.
  engineInertia = static_cast<float>(params.clutchInertia + params.engineInertia);
  inverseEngineInertia = static_cast<float>(div(1.0, engineInertia, "the engine inertia"));
  engineSpeed = 0.0f;
  revLimit = static_cast<float>(general(VehicleSetup::kRevLimit));
  idleSpeed = static_cast<float>((params.idleRpmLogic[0] + params.idleRpmLogic[1]) / 2.0);
  // Values outside 0 to 2 become 0, which the envelope's drive test treats as rear drive.
  drivetrain = params.wheelDrive < 0 || params.wheelDrive > 2 ? 0 : params.wheelDrive;
  speedLimiter = params.speedLimiter;
  launchActive = 0;
  launchSpeed = static_cast<float>(params.launchRpmLogic[0]);
  // The launch speed is held between idle and the rev limit.
  if (launchSpeed < idleSpeed)
    launchSpeed = idleSpeed;
  else if (launchSpeed > revLimit)
    launchSpeed = revLimit;
  startTimer = 0.0f;
  for (int i = 0; i < 3; ++i) starterTiming[i] = static_cast<float>(params.starterTiming[i]);

  // 17. Sound.
  soundSet.topEngineSpeed = revLimit * 1.02f;
  soundSet.SetRpmRange();
  soundSet.bottomEngineSpeed = static_cast<float>(params.idleRpmLogic[0] * 0.94);
  soundSet.SetRpmRange();

  // 18. Engine map. A limit that is not finite, not positive or huge sizes no table.
  double limit = revLimit;
  if (!(std::isfinite(limit) && limit > 0.0 && limit <= kMaxTableRevLimit)) {
    SW_TRACE(1, "Vehicle file \"%s\": rev limit %g out of range; a 2-entry engine map used", file, limit);
    limit = 0.0;
  }
  // The two extra entries carry the map past the limit: 8000 gives 252 entries, the last at 8032,
  // so a lookup just below the limit still has a pair on either side. A limit reset to 0 leaves
  // entries at 0 and 32.
  torqueTableCount = 2 + static_cast<int32_t>(limit / 32.0);
  torqueTable.assign(static_cast<size_t>(2 * torqueTableCount), 0.0f);
  for (int32_t e = 0; e < torqueTableCount; ++e) {
    double closed = 0.0, full = 0.0;
    params.EngineTorqueAt(32.0 * e, closed, full);
    // Clutch friction is taken off the closed torque only. The second entry is the range from
    // closed to full, so adding the two gives full torque less the friction once.
    torqueTable[static_cast<size_t>(2 * e)] = static_cast<float>(closed - params.clutchFriction);
    torqueTable[static_cast<size_t>(2 * e + 1)] = static_cast<float>(full - closed);
  }
  closedTorque = torqueRange = 0.0f;

  // 19. Gears.
  gearRatio = 0.0f;
  gearboxFailed = 0;
  gear = 0;
  appliedGear = -2;
  // The ratios array has eight places, index 0 for reverse and 1 to 7 for forward gears, hence the
  // cap at 7. Places above the top gear get 0.
  forwardGears = params.forwardGears < 0 ? 0 : params.forwardGears > 7 ? 7 : params.forwardGears;
  for (int32_t e = 0; e < 8; ++e)
    ratios[e] = e <= forwardGears ? static_cast<float>(setup.GetGearRatio(VehicleSetup::kReverse + e)) : 0.0f;
  upshiftTime = static_cast<float>(params.upshiftClutchTime * 0.4 + params.upshiftDelay);
  downshiftTime = static_cast<float>(params.downshiftClutchTime * 0.4 + params.downshiftDelay);
  shiftTimer = 0.0f;
  requestedGear = 0;

  // 20. Shift points.
  upshiftSpeed = revLimit * 0.955f;
  const float floor_speed = idleSpeed * 1.03f;
  for (float& d : downshiftSpeed) d = floor_speed;
  const float f = IsRoadCourse() ? 0.835f : 0.705f;
  for (int32_t e = 2; e <= forwardGears; ++e) {
    const float step = static_cast<float>(div(ratios[e], ratios[e - 1], "a gear ratio"));
    // Dropping a gear divides engine speed by step, so a downshift at this speed lands at f times
    // the upshift speed, too low to shift straight back up. With an upshift at 859.5, ratios 1.5
    // and 2.0 and f = 0.835, the downshift is at about 538 and lands near 718.
    const float d = upshiftSpeed * step * f;
    downshiftSpeed[e] = d > floor_speed ? d : floor_speed;
  }

  // 21. Brakes.
  const double b = general(kRearBrake);
  AIAxleBrakes* axles[2] = {&frontBrakes, &rearBrakes};
  for (int axle = 0; axle < 2; ++axle) {
    const CornerParams& c0 = params.corners[2 * axle];
    const CornerParams& c1 = params.corners[2 * axle + 1];
    AIAxleBrakes& a = *axles[axle];
    const double share = axle == 0 ? 1.0 - b : b;
    // The mean torque of the axle's two wheels times the axle's share: a rear setting of 0.4
    // leaves 0.6 for the front.
    a.brakeTorque = static_cast<float>((c0.brakeTorque + c1.brakeTorque) / 2.0 * share);
    a.frictionTorque = static_cast<float>((c0.frictionTorque + c1.frictionTorque) / 2.0);
    a.brakeHeating = static_cast<float>(0.56 * (c0.brakeHeating + c1.brakeHeating));
    a.brakeCooling = static_cast<float>(0.56 * (c0.brakeCooling[0] + c1.brakeCooling[0]));
    const double duct = general(kBrakeDuct);
    // The duct setting scales only the duct's part of the cooling; the second brakeCooling term
    // acts even with the duct at 0.
    a.ductCooling = static_cast<float>(0.56 * (duct * c0.brakeDuctCooling + c0.brakeCooling[1] +
                                               duct * c1.brakeDuctCooling + c1.brakeCooling[1]));
  }
  // Has to follow the loop above, which has just set both axle torques it inverts.
  UpdateInverseBrakeTorques();

  // 22. Aero. Fender lift counts in the total but acts at the centre of gravity.
  double e_h = 0.0;
  for (int i = 0; i < 4; ++i) e_h += corner(i, VehicleSetup::kRideHeight);
  // A tenth of the sum is 0.4 of the mean ride height: four corners at 0.05 give 0.02.
  e_h *= 0.1;
  const double z_f = (wheels[0].position[2] + wheels[1].position[2]) / 2.0;
  const double z_r = (wheels[2].position[2] + wheels[3].position[2]) / 2.0;
  float fender_drag[2], fender_lift[2];
  params.fender[0].DragLift(static_cast<float>(general(kLeftFenderFlare)), fender_drag[0], fender_lift[0]);
  params.fender[1].DragLift(static_cast<float>(general(kRightFenderFlare)), fender_drag[1], fender_lift[1]);
  float fw[3], rw[3], body[3], fw_lift, rw_lift, body_lift;
  params.FrontWingAero(static_cast<float>(general(kFrontWing)), static_cast<float>(e_h), fw, fw_lift);
  params.RearWingAero(static_cast<float>(general(VehicleSetup::kRearWing)), rw, rw_lift);
  params.BodyAero(static_cast<float>(general(kBrakeDuct)), static_cast<float>(general(kRadiator)),
                  static_cast<float>(e_h), body, body_lift);
  const float diffuser_lift = params.DiffuserAero(static_cast<float>(e_h));
  for (int i = 0; i < 3; ++i) {
    drag[i] = fw[i] + rw[i] + body[i] + fender_drag[0] + fender_drag[1];
    wind[i] = 0.0f;
  }
  const double lift_sum =
      static_cast<double>(fw_lift) + rw_lift + body_lift + diffuser_lift + fender_lift[0] + fender_lift[1];
  // Lift counts upward, so its negative is the downforce. The envelope multiplies this coefficient
  // by speed squared.
  downforce = fullDownforce = static_cast<float>(-lift_sum);
  groundEffectDownforce = -(body_lift + diffuser_lift);
  baseFrontalDrag = drag[2];
  // The front wing's centre is measured from the front axle; rear wing, body and diffuser are
  // measured from the rear one.
  const double moment = fw_lift * (z_f + params.fwCenter[2]) + rw_lift * (z_r + params.rwCenter[2]) +
                        body_lift * (z_r + params.bodyCenter[2]) + diffuser_lift * (z_r + params.diffuserCenter[2]);
  // The lift-weighted mean z of the parts: -0.4 at z = -1.4 and -0.6 at z = 1.4 give -0.28 / -1.0
  // = 0.28 behind the origin. No net lift gives 0 instead of a division by zero.
  double arm = lift_sum != 0.0 ? moment / lift_sum : 0.0;
  if (!std::isfinite(arm)) arm = 0.0;
  // A bias of 0 keeps the computed arm and 1 replaces it with aiDownforceZArm.
  arm += (params.aiDownforceZArm - arm) * params.aiDownforceBias;
  downforceArm = static_cast<float>(arm);

  // 23. Detachable parts, kept for the damage issue; empty places from the graphics.
  damageParts = params.parts;
  auto fill = [&](float* p, const float* from) {
    // A place of exactly zero on all three axes means not given and takes the graphics' place.
    // Both kinds then move into the car's frame.
    if (p[0] == 0.0f && p[1] == 0.0f && p[2] == 0.0f)
      for (int c = 0; c < 3; ++c) p[c] = from[c];
    for (int c = 0; c < 3; ++c) p[c] += bodyOffset_m[c];
  };
  fill(damageParts.frontWingPos, g.instances[VehicleGraphics::kFrontWing].offset);
  fill(damageParts.rearWingPos, g.instances[VehicleGraphics::kRearWing].offset);
  for (int n = 0; n < 12; ++n) fill(damageParts.partPos[n], g.partPositions[n]);

  // 24. Probes.
  nearestWaypoint = nullptr;
  for (float& c : probeCentreLocal) c = 0.0f;
  UpdateProbeCentre();
  for (int c = 0; c < 3; ++c)
    wheelCentreMean[c] =
        (wheels[0].position[c] + wheels[1].position[c] + wheels[2].position[c] + wheels[3].position[c]) / 4.0f;
  // wingProbe must be cleared before SetupProbeEnds, which only ever sets it.
  wingProbe = touchedZeroGripWall = false;
  zeroGripWallImpulse = 0.0f;
  for (int c = 0; c < 3; ++c) probeShift[c] = static_cast<float>(params.feelerOffset[c]);
  // Needs bodyOffset_m from step 7. The scrape points below are copied from the ends it fills.
  SetupProbeEnds(params);

  // 25. Graphics effect points.
  for (int n = 0; n < 13; ++n) {
    for (int c = 0; c < 3; ++c) g.scrapePoints[n][c] = probeEnds[n][c];
    // The four corner points are drawn in: an end at x = 0.90 and z = -2.4 becomes 0.855 and
    // -1.68.
    if (n < 4) g.scrapePoints[n][0] *= 0.95f, g.scrapePoints[n][2] *= 0.7f;
  }
  for (int i = 0; i < 4; ++i) {
    const int a = i < 2 ? 0 : 2;
    const float mid[3] = {(wheels[a].position[0] + wheels[a + 1].position[0]) / 2.0f,
                          static_cast<float>(-params.cgHeight),
                          (wheels[a].position[2] + wheels[a + 1].position[2]) / 2.0f};
    // Undertray offsets in the car data are measured from the middle of the wheel's axle, at the
    // centre-of-gravity height below the origin.
    for (int c = 0; c < 3; ++c) g.undertrayPoints[i][c] = mid[c] + static_cast<float>(params.corners[i].undertray[c]);
  }

  // 26. Exhaust.
  const float rear_mid[3] = {(wheels[2].position[0] + wheels[3].position[0]) / 2.0f,
                             static_cast<float>(-params.cgHeight),
                             (wheels[2].position[2] + wheels[3].position[2]) / 2.0f};
  for (int c = 0; c < 3; ++c) {
    exhaustPoint[c] = rear_mid[c] + static_cast<float>(params.engineEmission[c]);
    soundSet.exhaustPosition[c] = exhaustPoint[c];
    smokeLevels[c] = 0.0f;
  }
  damageLevel = 0.0f;

  // 27-28.
  RollComponentLifetimes(params);
  lastBackfireTime = 0.0f;
  horn = false;
  // Spreads the cars' body-scale work over different frames.
  syncCallCounter = SwRand();
  throttleDrag = 0.0f;

  // 29.
  topGearWheelSpeed = static_cast<float>(div(revLimit, ratios[forwardGears], "the top gear ratio"));
}

// Fills the 13 probe ends in the car's frame: 0 to 3 the corners, 4 to 7 the middles of front,
// rear, right and left, 8 to 11 the upper corners and 12 underneath. An end given in the car data
// wins over one measured from the graphics.
void VehicleDynamics::SetupProbeEnds(const VehicleParams& params) {
  const VehicleGraphics& g = graphics;
  const float* bo = bodyOffset_m;
  const int flags = params.feelerFlags;
  const bool adjust = gPlayerFile.feelerAdjustments.value != 0;
  const bool from_graphics = g.HasBodyInstance();
  const float* m = g.bodyMin;
  const float* M = g.bodyMax;
  for (int n = 0; n < 13; ++n) {
    const float* key = params.feelers[n];
    float* end = probeEnds[n];
    // Three zeros mean the end is not given. A given end takes none of the flag adjustments below,
    // as the loop moves on.
    if (key[0] != 0.0f || key[1] != 0.0f || key[2] != 0.0f) {
      for (int c = 0; c < 3; ++c) end[c] = key[c] + bo[c];
      if (params.feelersAtCGHeight && n < 8) end[1] = 0.0f;
      continue;
    }
    if (!from_graphics) continue;  // kept as they were
    const bool left = n == 0 || n == 2 || n == 8 || n == 10;
    const bool front = n == 0 || n == 1 || n == 8 || n == 9;
    if (n < 4) {
      // Points diagonally outward from this corner, so the support points found are the outermost
      // ones that way.
      const float d[3] = {left ? 1.0f : -1.0f, 0.0f, front ? -1.0f : 1.0f};
      float x = 0.0f, z = 0.0f, p[3];
      bool any_x = false, any_z = false;
      // Keeps the outermost x and z over the parts offered. With use_z false a part can widen the
      // corner without setting how far forward it reaches.
      auto take = [&](const float q[3], bool use_z) {
        if (!any_x || (left ? q[0] > x : q[0] < x)) x = q[0];
        any_x = true;
        if (!use_z) return;
        if (!any_z || (front ? q[2] < z : q[2] > z)) z = q[2];
        any_z = true;
      };
      const bool wing = front && g.GetInstanceSupportPoint(VehicleGraphics::kFrontWing, d, p);
      float wing_p[3] = {};
      if (wing) {
        // Copied out now because the calls below reuse p. Adding the instance's offset brings the
        // point into the body's frame, where it can be compared.
        for (int c = 0; c < 3; ++c) wing_p[c] = p[c] + g.instances[VehicleGraphics::kFrontWing].offset[c];
      }
      // With a front wing present the body gives only x, and the front z comes from the wheel and
      // the wing.
      if (g.GetInstanceSupportPoint(VehicleGraphics::kBody, d, p)) take(p, !wing);
      // Relies on the wheel instances following kWheelFL in the order of the corners.
      if (g.GetInstanceSupportPoint(VehicleGraphics::kWheelFL + n, d, p)) {
        for (int c = 0; c < 3; ++c) p[c] += g.instances[VehicleGraphics::kWheelFL + n].offset[c];
        take(p, true);
      }
      if (wing) take(wing_p, true);
      end[0] = x + bo[0], end[1] = 0.0f, end[2] = z + bo[2];
      if (flags & 1) {
        // Flag 1 blends 62% of the body's box with 38% of the measured corner: a box edge at 0.95
        // and a corner at 0.90 give 0.931.
        end[0] = 0.62f * (bo[0] + (left ? M[0] : m[0])) + 0.38f * end[0];
        end[2] = 0.62f * (bo[2] + (front ? m[2] : M[2])) + 0.38f * end[2];
      }
      if (flags & 2) end[1] = -0.015f;
      if ((flags & 4) && adjust) end[0] += left ? 0.06f : -0.06f;
    } else if (n < 8) {
      end[0] = end[1] = end[2] = 0.0f;
      // z points rearward and x left, so the box minimum is the front for probe 4 and the right
      // side for probe 6.
      if (n == 4) end[2] = m[2] + bo[2];
      if (n == 5) end[2] = M[2] + bo[2];
      if (n == 6) end[0] = m[0] + bo[0];
      if (n == 7) end[0] = M[0] + bo[0];
      if (flags & 2) end[1] = -0.015f;
      if ((flags & 4) && adjust) {
        if (n == 6) end[0] -= 0.07f;
        if (n == 7) end[0] += 0.07f;
      }
    } else if (n < 12) {
      const float wide = (flags & 8) ? 0.5f : 0.1f;
      // Searches mostly upward. The rear pair leans back by 0.8 to find the high tail, and flag 8
      // spreads the four further sideways.
      const float d[3] = {left ? -wide : wide, 1.0f, front ? ((flags & 8) ? -0.1f : 0.0f) : 0.8f};
      // Zeroed because the result of the call below is not tested.
      float p[3] = {};
      g.GetInstanceSupportPoint(VehicleGraphics::kBody, d, p);
      for (int c = 0; c < 3; ++c) end[c] = p[c] + bo[c];
      float q[3];
      if (!front && g.GetInstanceSupportPoint(VehicleGraphics::kRearWing, d, q)) {
        for (int c = 0; c < 3; ++c) q[c] += g.instances[VehicleGraphics::kRearWing].offset[c];
        // Both points are projected on the search direction, and the rear wing replaces the body
        // only where it reaches further. wingProbe records that at least one end came from the
        // wing.
        if (q[0] * d[0] + q[1] * d[1] + q[2] * d[2] > p[0] * d[0] + p[1] * d[1] + p[2] * d[2]) {
          for (int c = 0; c < 3; ++c) end[c] = q[c] + bo[c];
          wingProbe = true;
        }
      }
      if ((flags & 4) && adjust) {
        if (front) end[2] -= 0.25f, end[1] += 0.2f;
        else end[1] += 0.4f;
      }
    } else {
      end[0] = end[2] = 0.0f;
      // Halfway between the car's origin and the bottom of the body's box.
      end[1] = (bo[1] + m[1]) / 2.0f;
    }
  }
  float w = 0.0f;
  for (const float* end : probeEnds) {
    const float len = std::sqrt(end[0] * end[0] + end[1] * end[1] + end[2] * end[2]);
    if (len > w) w = len;
  }
  // The longest end's distance from the origin. SetProbes returns at least this much, so it has to
  // be updated whenever the ends change.
  probeHalfSize = w;
  bodyRadius = w + 0.1f;
  // The body instance's 13 probes, in the graphics' frame (the body sits at the body
  // offset): SetProbes moves them every step, these are where they start. A body a
  // test bench gave keeps the probes it was given.
  if (VornInstance* body = g.ownsBody ? g.bodyInstance : nullptr) {
    ProbeSegment segments[13] = {};
    for (int n = 0; n < 13; ++n)
      for (int c = 0; c < 3; ++c) {
        // The car's origin as seen from the body's frame. probeShift is not applied here;
        // SetProbes adds it when it places the probes.
        segments[n].start[c] = -g.bodyOffset[c];
        segments[n].end[c] = probeEnds[n][c] - g.bodyOffset[c];
      }
    // Creating 13 probes is what satisfies the size test in SetProbes; with fewer it would leave
    // the body's probes alone.
    body->CreateCollisionProbes(segments, 13);
  }
  behindWall = false;
}
