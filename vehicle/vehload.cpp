// Reading the vehicle physics file (.hdv), the setup files applied over it (.svm) and
// the engine and damage files it names, into VehicleParams and the car's VehicleSetup.
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ai/ai_db.h"
#include "common/ascii.h"
#include "common/config_line.h"
#include "common/trace.h"
#include "presentation/specialfx.h"
#include "race/vehicle_setup.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "shell/scene_list.h"
#include "shell/vehicle_list.h"
#include "vehicle/data_checksum.h"
#include "vehicle/data_lines.h"
#include "vehicle/tire_manager.h"
#include "vehicle/vehicle_params.h"

// Turns the text of vehicle, setup, engine and damage files into numbers, and computes
// aerodynamic, anti-sway and torque values from the record they fill. Lines are read one at a time
// and offered to the keys of their section in turn; a field whose key does not appear keeps its
// earlier value. ReadVehiclePhysicsFile runs a PhysicsFileReader that goes over the file once for
// the linked names and again for the values, sending physical figures to VehicleParams and
// adjustable ones to VehicleSetup. Linked files are read at the line that names them, so line
// order decides which value stands. A setup file needs a record already filled from its vehicle
// file.
VehicleParams gVehicleParams;

namespace {

constexpr double kDegToRad = 0.017453292519943295;
// Pi / 30: files give engine speeds in rpm, while the record keeps rad/s, so 6000 rpm is stored as
// about 628.3.
constexpr double kRpmToRadPerSec = 0.10471975511965977;
// The inverse of the factor above, used to show stored speeds in rpm again in the messages.
constexpr double kRadPerSecToRpm = 9.549296585513721;
// Reset writes its kelvin defaults with this same offset (100 C is 373.16 there), so the two must
// change together or a default and the same temperature read from a file would differ.
constexpr double kCelsiusToKelvin = 273.16;
// Reset multiplies this by 1e-6, which gives 2.6e-11 per joule, the unit brakeWearRate is kept in.
constexpr double kDefaultBrakeWearPerMegajoule = 2.6e-05;

bool InRun() { return gGame.phase == Game::kRun; }

// Messages are dropped while the game is in its run phase. The do/while(0) makes the macro a
// single statement, so it can stand as the body of an if without braces.
#define VEHLOAD_MSG(...)                        \
  do {                                          \
    if (!InRun()) SW_TRACE(1, __VA_ARGS__);     \
  } while (0)

// Exactly n doubles (1..4) into f; the leading ones stay even when the count is wrong.
bool D(ConfigLine& cl, const char* key, double* f, int n = 1) {
  switch (n) {
    case 1: return cl.ReadDoubles(key, &f[0]);
    case 2: return cl.ReadDoubles(key, &f[0], &f[1]);
    case 3: return cl.ReadDoubles(key, &f[0], &f[1], &f[2]);
    default: return cl.ReadDoubles(key, &f[0], &f[1], &f[2], &f[3]);
  }
}

// Float counterpart of D. It writes f[0] to f[n-1], so the caller must pass the start of at least
// n consecutive floats; an n other than 1, 2 or 3 reads four.
bool F(ConfigLine& cl, const char* key, float* f, int n) {
  switch (n) {
    case 1: return cl.ReadFloats(key, &f[0]);
    case 2: return cl.ReadFloats(key, &f[0], &f[1]);
    case 3: return cl.ReadFloats(key, &f[0], &f[1], &f[2]);
    default: return cl.ReadFloats(key, &f[0], &f[1], &f[2], &f[3]);
  }
}

// Reads through a local bool because the record stores flags as bytes. The field is written only
// when the key was read, and then holds exactly 0 or 1.
bool B(ConfigLine& cl, const char* key, uint8_t& field) {
  bool v = false;
  if (!cl.ReadBools(key, &v)) return false;
  field = v ? 1 : 0;
  return true;
}

// A setting's key pair, "<stem>Range" and "<stem>Setting", with the general setting
// it fills and its scale. Each section's pairs are made once per process: every line
// is offered to every key, and building the names at each line cost more than
// reading it.
struct PairKey {
  // n is the index into VehicleSetup::general. Corner leaves it at 0 and uses the position in its
  // list instead.
  PairKey(const char* stem, int32_t n_in = 0, double scale_in = 1)
      : range(std::string(stem) + "Range"), setting(std::string(stem) + "Setting"), n(n_in), scale(scale_in) {}
  std::string range, setting;
  int32_t n;
  double scale;
};
using PairKeys = std::vector<PairKey>;

// The scale is a separate argument and k.scale is not consulted, because the RevLimit pair needs a
// scale known only once the rev multiplier has been read.
void Pair(ConfigLine& cl, const PairKey& k, SetupSetting& s, double scale) {
  s.Read(cl, k.range.c_str(), k.setting.c_str(), scale);
}

void GeneralPairs(ConfigLine& cl, VehicleSetup& setup, const PairKeys& keys) {
  for (const PairKey& k : keys) Pair(cl, k, setup.general[k.n], k.scale);
}

// "<stem>LEFT" ... "<stem>FORE" and "<stem>ROT" of one aerodynamic body, made once.
struct DirectionKeys {
  // The suffix order must match the dirs table in PhysicsFileReader::Direction, which pairs the
  // two by index: dirs[1] of "FW" is "FWRIGHT", for motion to the right.
  explicit DirectionKeys(const char* stem) : rot(std::string(stem) + "ROT") {
    const char* const suffixes[6] = {"LEFT", "RIGHT", "UP", "DOWN", "AFT", "FORE"};
    for (int i = 0; i < 6; ++i) dirs[i] = std::string(stem) + suffixes[i];
  }
  std::string dirs[6];
  std::string rot;
};

bool SameText(const char* a, const char* b) { return AsciiEqualNoCase(a, b); }

}  // namespace

// ---- Reset ----

void VehicleParams::Reset() {
  // Kept across the reset (left to the caller's record).
  const double keep_mass = mass;
  // On a newly built record these hold the zeros of the member initialisers. On a reused one they
  // carry the previous vehicle's figures until a file gives new ones.
  double keep_inertia[3], keep_tank[3], keep_stab[3], keep_idle[2];
  std::memcpy(keep_inertia, inertia, sizeof keep_inertia);
  std::memcpy(keep_tank, fuelTankPos, sizeof keep_tank);
  std::memcpy(keep_stab, aiTorqueStab, sizeof keep_stab);
  std::memcpy(keep_idle, idleRpmLogic, sizeof keep_idle);
  char keep_brand[64];
  std::memcpy(keep_brand, tireBrand, sizeof keep_brand);
  const double keep_engine_inertia = engineInertia;
  const double keep_clutch[5] = {clutchInertia, clutchTorque, clutchWear, clutchFriction, baulkTorque};
  const int32_t keep_drive = wheelDrive, keep_gears = forwardGears;
  RpmTorquePoint keep_points[kMaxTorquePoints];
  std::memcpy(keep_points, torquePoints, sizeof keep_points);

  // The strings own their storage, so they are emptied through Assign and must stay outside the
  // range cleared below.
  tireBrandFile.Assign("");
  gearFile.Assign("");
  restrictorEngineFile.Assign("");
  normalEngineFile.Assign("");
  damageFile.Assign("");
  physicalModelFile.Assign("");
  tireIntegrity = -1;
  // Everything after the linked files is plain data: zero it, then write the defaults.
  char* from = reinterpret_cast<char*>(&rules);
  // Clears from rules to the end of the object. This relies on the declaration order: a member
  // declared after rules must be plain data, since a string or vector there would lose its storage
  // pointer. A new field is zeroed without further work, and needs a line below only when its
  // default is not zero.
  std::memset(from, 0, static_cast<size_t>(reinterpret_cast<char*>(this + 1) - from));

  mass = keep_mass;
  std::memcpy(inertia, keep_inertia, sizeof keep_inertia);
  std::memcpy(fuelTankPos, keep_tank, sizeof keep_tank);
  std::memcpy(aiTorqueStab, keep_stab, sizeof keep_stab);
  std::memcpy(idleRpmLogic, keep_idle, sizeof keep_idle);
  std::memcpy(tireBrand, keep_brand, sizeof keep_brand);
  engineInertia = keep_engine_inertia;
  clutchInertia = keep_clutch[0];
  clutchTorque = keep_clutch[1];
  clutchWear = keep_clutch[2];
  clutchFriction = keep_clutch[3];
  baulkTorque = keep_clutch[4];
  wheelDrive = keep_drive;
  forwardGears = keep_gears;
  std::memcpy(torquePoints, keep_points, sizeof keep_points);
  // The kept points are out of use while the count is 0: EngineTorqueAt then returns zero torque
  // until an engine file supplies a curve.
  torquePointCount = 0;

  cgHeight = 0.2;
  fuelTankMotion[0] = 560;
  fuelTankMotion[1] = 0.7;
  aiMinPassesPerTick = 2;
  aiRotationThreshold = 0.05;
  aiEvenSuspension = 1.0;
  // The float literal is widened on purpose of value: 0.7f becomes about 0.69999999 as a double,
  // so writing plain 0.7 here would change the stored number slightly. The other casts below
  // behave alike.
  aiSpringRate = static_cast<double>(0.7f);
  aiDamperSlow = 1.0;
  aiDamperFast = static_cast<double>(0.2f);
  aiDownforceZArm = static_cast<double>(0.275f);
  aiDownforceBias = 1.0;
  for (auto& f : fender) f.peakYaw[1] = 1.0;
  fwLiftPeakYaw[1] = 1.0;
  rwLiftPeakYaw[1] = 1.0;
  diffuserPeakYaw[1] = 1.0;
  // Written as a negative number, so it differs from the 0 the clearing would have left.
  fixInnerSuspHeight = -1.0;
  adjustSuspRates = 1;
  alignWheels = 1;
  allowNoAntiSway = 1;
  autoUpshiftGripThresh = autoDownshiftGripThresh = 0.63;
  tractionControlGrip[0] = absGrip[0] = 1.0;
  tractionControlGrip[1] = absGrip[1] = 0.2;
  tractionControlLevel[0] = absLevel[0] = 0.3;
  tractionControlLevel[1] = absLevel[1] = 0.9;
  abs4Wheel = 1;
  fuelConsumption = 4.4e-05;
  fuelEstimate = 1.0;
  idleThrottle = 1.0;
  // Already in rad/s, as the header notes for this field: 300 and 400 are about 2865 and 3820 rpm.
  // Values from an engine file are converted to the same unit.
  launchRpmLogic[0] = 300;
  launchRpmLogic[1] = 400;
  // 150 rpm, stored as about 15.7 rad/s.
  revLimitLogic = 150 * kRpmToRadPerSec;
  optimumOilTemp_k = 373.16;
  combustionHeat = 75;
  engineSpeedHeat = 0.0017;
  oilMinimumCooling = 0.0007;
  oilWaterHeatTransfer[0] = 0.0055;
  oilWaterHeatTransfer[1] = 5.5e-05;
  waterMinimumCooling = 0.002;
  radiatorCooling[0] = 0.00047;
  radiatorCooling[1] = 0.00019;
  // Rad/s again: 1750 is about 16711 rpm and the spread of 50 about 477 rpm.
  lifetimeEngineRpm[0] = 1750;
  lifetimeEngineRpm[1] = 50;
  // 120 C in kelvin. The second value is a spread in degrees, so it carries no offset.
  lifetimeOilTemp[0] = 393.16;
  lifetimeOilTemp[1] = 4.0;
  lifetimeAvg = 10000;
  lifetimeVar = 3600;
  engineEmission[1] = 0.6;
  speedLimiter = 1;
  onboardStarter = 1;
  starterTiming[0] = 1.5;
  allowManualOverride = 1;
  semiAutomatic = 1;
  upshiftDelay = downshiftDelay = 0.1;
  upshiftClutchTime = downshiftClutchTime = 0.2;
  downshiftBlipThrottle = 1.0;
  diffPumpTorque = 200;
  for (auto& c : corners) {
    c.springMult = 1.0;
    c.pushrodSpindle[1] = -0.1;
    c.pushrodBody[1] = 0.2;
    c.spinInertia = 1.0;
    c.modelValueA = 1.0;
    c.modelValueB = 0.1;
    c.frictionTorque = 1.0;
    c.brakeTorque = 1000.0;
    // 500 C in kelvin; Corner adds the same offset to a value read from the file.
    c.brakeOptimumTemp_k = 773.16;
    c.brakeFadeRange = 1250.0;
    c.brakeHeating = 0.00122;
    c.brakeCooling[0] = 0.011;
    c.brakeCooling[1] = 0.00016;
    c.brakeDuctCooling = 0.00015;
    c.brakeDiscInertia = 0.7;
    // Disc wear per joule of braking at the optimum temperature. The figure 2.6e-05 is
    // per megajoule: per joule, every hard stop wore a disc through in a tenth of a second.
    c.brakeWearRate = kDefaultBrakeWearPerMegajoule * 1e-6;
    c.brakeFailure[0] = 0.0065;
    c.brakeFailure[1] = 0.0005;
  }
  feelerFlags = 15;
  feelersAtCGHeight = 1;
  // One default body serves the wings, wheels and numbered parts, so each has a mass and inertia
  // above zero even when no damage file is read.
  auto body = [](PartBody& b) {
    b.mass = 10.0f;
    b.inertia[0] = b.inertia[1] = b.inertia[2] = 1.0f;
    b.collParams[0] = 2500.0f;
    b.collParams[1] = 60.0f;
    b.collParams[2] = 0.7f;
  };
  body(parts.frontWing);
  body(parts.rearWing);
  for (auto& b : parts.wheel) body(b);
  for (auto& b : parts.part) body(b);
  parts.tireCutDull[0] = 8000;
  parts.tireCutDull[1] = 0.3f;
  parts.tireCutSharp[0] = 1000;
  parts.tireCutSharp[1] = 0.6f;
  // The largest finite float, so no finite value lies above the threshold until a damage file sets
  // a lower one.
  parts.wallSkidThresh = 3.4028235e38f;
}

// ---- Evaluators ----

double VehicleParams::FrontAntiSwayRate(double x) const {
  // A setting of exactly 0 means no bar at all when the file allows it, so even the base rate is
  // left out. This test must come first, because both formulas below would return at least the
  // base term.
  if (allowNoAntiSway && x == 0) return 0;
  if (springBasedAntiSway) return frontAntiSwayBase + x;
  // Power law on the setting value. With a base of 1000, rates of 200 and 2 and x = 3 the result
  // is 1000 + 200 x 9 = 2800.
  return frontAntiSwayBase + frontAntiSwayRate[0] * std::pow(x, frontAntiSwayRate[1]);
}

double VehicleParams::RearAntiSwayRate(double x) const {
  if (springBasedAntiSway) return rearAntiSwayBase + x;
  return rearAntiSwayBase + rearAntiSwayRate[0] * std::pow(x, rearAntiSwayRate[1]);
}

// Without a wing section that gave FWDragParams, fwPresent is 0 and the outputs are zero.
// Otherwise lift and drag are quadratics in the setting x, and lift also gains a term linear in
// height measured from the wing centre. coeffs holds the sideways, vertical and fore-aft drag in
// that order.
void VehicleParams::FrontWingAero(float x, float height, float coeffs[3], float& lift) const {
  if (!fwPresent) {
    coeffs[0] = coeffs[1] = coeffs[2] = 0;
    lift = 0;
    return;
  }
  lift = static_cast<float>((height + fwCenter[1]) * fwLiftHeight + fwLiftParams[0] + fwLiftParams[1] * x +
                            fwLiftParams[2] * x * x);
  // The stored component opposes the motion and so has a sign that depends on the direction;
  // callers get its size only.
  coeffs[0] = static_cast<float>(std::fabs(fwDir.right[0]));
  coeffs[1] = static_cast<float>(std::fabs(fwDir.down[1]));
  coeffs[2] = static_cast<float>(fwDragParams[0] + fwDragParams[1] * x + fwDragParams[2] * x * x);
}

// Same layout of outputs as FrontWingAero, but lift depends on the setting alone, with no height
// term.
void VehicleParams::RearWingAero(float x, float coeffs[3], float& lift) const {
  if (!rwPresent) {
    coeffs[0] = coeffs[1] = coeffs[2] = 0;
    lift = 0;
    return;
  }
  lift = static_cast<float>(rwLiftParams[0] + rwLiftParams[1] * x + rwLiftParams[2] * x * x);
  coeffs[0] = static_cast<float>(std::fabs(rwDir.right[0]));
  coeffs[1] = static_cast<float>(std::fabs(rwDir.down[1]));
  coeffs[2] = static_cast<float>(rwDragParams[0] + rwDragParams[1] * x + rwDragParams[2] * x * x);
}

// There is no presence flag for the body. The duct and radiator settings add linearly to both lift
// and drag, and the fixed part of the lift is the vertical component of the force felt when moving
// forward. Height changes only the drag.
void VehicleParams::BodyAero(float duct, float radiator, float height, float coeffs[3], float& lift) const {
  lift = static_cast<float>(duct * brakeDuctLift + radiator * radiatorLift + bodyDir.fore[1]);
  coeffs[0] = static_cast<float>(std::fabs(bodyDir.right[0]));
  coeffs[1] = static_cast<float>(std::fabs(bodyDir.down[1]));
  coeffs[2] = static_cast<float>(duct * brakeDuctDrag + radiator * radiatorDrag + height * bodyDragHeightAvg +
                                 bodyDragBase);
}

float VehicleParams::DiffuserAero(float h) const {
  if (!diffuserPresent) return 0;
  // One height serves both the linear base term and the front height term, so their factors are
  // added first. With a base of (-0.7, 4, 20), a front factor of 1 and h = 0.05 the result is -0.7
  // + 0.25 + 0.05 = -0.4.
  return static_cast<float>(diffuserBase[0] + (diffuserBase[1] + diffuserFrontHeight) * h + diffuserBase[2] * h * h);
}

// Evaluates the two quadratics in the flare setting x. A fender counts as present once its section
// gave FenderCenter; until then both results are zero.
void FenderAero::DragLift(float x, float& drag, float& lift) const {
  if (!present) {
    drag = lift = 0;
    return;
  }
  drag = static_cast<float>(dragParams[0] + dragParams[1] * x + dragParams[2] * x * x);
  lift = static_cast<float>(liftParams[0] + liftParams[1] * x + liftParams[2] * x * x);
}

// Linear interpolation between neighbouring curve points, for the closed and the full throttle
// torque together. The points are taken to be in rising speed order. Outside the curve the nearest
// segment is extended rather than held flat, so results there can go beyond the values in the
// file.
void VehicleParams::EngineTorqueAt(double w, double& closed, double& full) const {
  // The count is limited to the array's size before it is used as a bound, so a count outside
  // 0..128 cannot index past the points.
  const int32_t n = torquePointCount < 0 ? 0 : (torquePointCount > kMaxTorquePoints ? kMaxTorquePoints : torquePointCount);
  if (n == 0) {
    closed = full = 0;
    return;
  }
  // A single point has no segment to interpolate on, so its torques hold at all speeds. The code
  // below needs at least two.
  if (n == 1) {
    closed = torquePoints[0].closed;
    full = torquePoints[0].full;
    return;
  }
  int32_t e = 0;
  while (e < n && !(torquePoints[e].speed > w)) ++e;
  // e is the first point above w, and k starts the segment. With points at 100, 200 and 300: w =
  // 250 gives e = 2, k = 1, t = 0.5; w = 50 gives e = 0, k = 0, t = -0.5; w = 350 gives e = 3,
  // which steps back to k = 1 with t = 1.5.
  const int32_t k = e == 0 ? 0 : (e == n ? n - 2 : e - 1);
  const RpmTorquePoint& a = torquePoints[k];
  const RpmTorquePoint& b = torquePoints[k + 1];
  // Two points at one speed (the file's order is only warned about) give no slope.
  const double t = b.speed != a.speed ? (w - a.speed) / (b.speed - a.speed) : 0.0;
  closed = a.closed + t * (b.closed - a.closed);
  full = a.full + t * (b.full - a.full);
  // The two lines can cross, above all where they are extended. Both then take the mean, so full
  // is not left below closed: closed 10 and full 4 become 7 and 7.
  if (full < closed) closed = full = (closed + full) / 2;
}

// ---- Engine file ----

namespace {

// Shared by the engine file and the [ENGINE] section of the vehicle and setup files, so the same
// keys work in each. The rev limit is scaled by the multiplier and into rad/s; the two map
// settings are plain numbers.
void ReadEngineSettingKeys(ConfigLine& cl, VehicleSetup& setup, double rev_multiplier) {
  static const PairKey kRevLimit("RevLimit");
  static const PairKeys kMaps = {{"EngineMap", 40}, {"EngineBrakingMap", 41}};
  Pair(cl, kRevLimit, setup.general[VehicleSetup::kRevLimit], rev_multiplier * kRpmToRadPerSec);
  GeneralPairs(cl, setup, kMaps);
}

}  // namespace

// Overwrites only the fields whose keys the file has. The rev multiplier scales speeds and the
// torque multiplier scales torques and engine inertia; both are applied while reading, so the
// stored figures need no further scaling. When the file does not open, nothing is changed.
int32_t ReadEngineFile(VehicleParams& p, const char* path, VehicleSetup& setup, float rev_multiplier,
                       float torque_multiplier) {
  DataLineReader in;
  if (!path || !in.Open(path)) return -1;
  in.IndexKeys();
  const double rm = rev_multiplier, tm = torque_multiplier;
  ConfigLine cl;
  // Counts from 0 in each call, so a second engine file replaces the curve from its start instead
  // of extending it.
  int32_t points = 0;
  for (int kind; (kind = in.Next(cl)) != DataLineReader::kEnd;) {
    if (kind == ConfigLine::kEmpty) break;  // the engine file ends at its first empty line
    if (kind != ConfigLine::kContent) continue;
    D(cl, "FuelConsumption", &p.fuelConsumption);
    D(cl, "FuelEstimate", &p.fuelEstimate);
    if (D(cl, "EngineInertia", &p.engineInertia)) p.engineInertia *= tm;
    if (D(cl, "IdleRPMLogic", p.idleRpmLogic, 2)) {
      p.idleRpmLogic[0] *= rm * kRpmToRadPerSec;
      p.idleRpmLogic[1] *= rm * kRpmToRadPerSec;
      // Only a message: a reversed or equal range is stored as the file gave it. The launch range
      // below is treated the same way.
      if (!(p.idleRpmLogic[0] < p.idleRpmLogic[1])) VEHLOAD_MSG("Bad engine idle range");
    }
    if (D(cl, "IdleThrottle", &p.idleThrottle)) {
      p.idleThrottle *= rm;
      // The limit comes after the multiplier, so the stored throttle stays within 0..1: 0.95 with
      // a multiplier of 1.1 gives 1.045 and is stored as 1.
      if (p.idleThrottle < 0) p.idleThrottle = 0;
      if (p.idleThrottle > 1) p.idleThrottle = 1;
    }
    D(cl, "LaunchEfficiency", &p.launchEfficiency);
    if (D(cl, "LaunchRPMLogic", p.launchRpmLogic, 2)) {
      p.launchRpmLogic[0] *= rm * kRpmToRadPerSec;
      p.launchRpmLogic[1] *= rm * kRpmToRadPerSec;
      if (!(p.launchRpmLogic[0] < p.launchRpmLogic[1])) VEHLOAD_MSG("Bad engine launch range");
    }
    if (D(cl, "RevLimitLogic", &p.revLimitLogic)) p.revLimitLogic *= rm * kRpmToRadPerSec;
    double pt[3];
    if (D(cl, "RPMTorque", pt, 3)) {
      // For "6000, -50, 400" with a rev multiplier of 1.1 and a torque multiplier of 0.9, the
      // speed is 6600 rpm or about 691 rad/s, and the torques become -45 and 360.
      const double speed = pt[0] * rm * kRpmToRadPerSec;
      // The 128th point is kept with its message; later ones are dropped with it.
      if (points >= VehicleParams::kMaxTorquePoints - 1)
        VEHLOAD_MSG("Too many RPM-torque points @ %f", speed * kRadPerSecToRpm);
      if (points < VehicleParams::kMaxTorquePoints) {
        RpmTorquePoint& q = p.torquePoints[points];
        q.speed = speed;
        q.closed = pt[1] * tm;
        q.full = pt[2] * tm;
        // This and the order check below only report. The point is kept, and EngineTorqueAt copes
        // with crossed torques and with two equal speeds.
        if (q.full < q.closed) VEHLOAD_MSG("RPM-torque brake > throttle @ %f", q.speed * kRadPerSecToRpm);
        if (points > 0 && !(q.speed > p.torquePoints[points - 1].speed))
          VEHLOAD_MSG("RPM-torque curve out of order @ %f", q.speed * kRadPerSecToRpm);
        ++points;
      }
    }
    if (D(cl, "OptimumOilTemp", &p.optimumOilTemp_k)) p.optimumOilTemp_k += kCelsiusToKelvin;
    D(cl, "CombustionHeat", &p.combustionHeat);
    D(cl, "EngineSpeedHeat", &p.engineSpeedHeat);
    D(cl, "OilMinimumCooling", &p.oilMinimumCooling);
    D(cl, "OilWaterHeatTransfer", p.oilWaterHeatTransfer, 2);
    D(cl, "WaterMinimumCooling", &p.waterMinimumCooling);
    D(cl, "RadiatorCooling", p.radiatorCooling, 2);
    if (D(cl, "LifetimeEngineRPM", p.lifetimeEngineRpm, 2)) {
      p.lifetimeEngineRpm[0] *= rm * kRpmToRadPerSec;
      p.lifetimeEngineRpm[1] *= rm * kRpmToRadPerSec;
    }
    // Only the first value is a temperature and gets the kelvin offset; the second is a spread,
    // which an offset would falsify.
    if (D(cl, "LifetimeOilTemp", p.lifetimeOilTemp, 2)) p.lifetimeOilTemp[0] += kCelsiusToKelvin;
    D(cl, "LifetimeAvg", &p.lifetimeAvg);
    D(cl, "LifetimeVar", &p.lifetimeVar);
    D(cl, "EngineEmission", p.engineEmission, 3);
    B(cl, "OnboardStarter", p.onboardStarter);
    D(cl, "StarterTiming", p.starterTiming, 3);
    ReadEngineSettingKeys(cl, setup, rm);
  }
  // Written after the loop, so the count matches the points stored by this call. A file with no
  // RPMTorque line leaves the earlier count and curve in place.
  if (points > 0) p.torquePointCount = points;
  return 0;
}

// ---- Damage file ----

int32_t ReadDamageFile(VehicleParams& params, const char* path) {
  DataLineReader in;
  if (!path || !in.Open(path)) return -1;
  in.IndexKeys();
  PhysicalParts& d = params.parts;
  // n is the number of floats the key takes. The mass and inertia keys read four starting at mass,
  // so they rely on PartBody declaring inertia directly after mass; a field put between them would
  // receive the wrong number.
  const struct {
    const char* key;
    float* field;
    int n;
  } keys[] = {
      {"RadiusAdd", &d.radiusAdd, 1},
      {"RadiusMult", &d.radiusMult, 1},
      {"RadiusMax", &d.radiusMax, 1},
      {"Engine", &d.engine, 1},
      {"AeroDiv", &d.aeroDiv, 1},
      {"AeroMin", &d.aeroMin, 1},
      {"VertMult", &d.vertMult, 1},
      {"FrontWingDetach", &d.frontWingDetach, 1},
      {"FrontWingRandom", &d.frontWingRandom, 1},
      {"RearWingDetach", &d.rearWingDetach, 1},
      {"RearWingRandom", &d.rearWingRandom, 1},
      {"WheelBend", &d.wheelBend, 1},
      {"WheelDetach", &d.wheelDetach, 1},
      {"WheelRandom", &d.wheelRandom, 1},
      {"WallSkidThresh", &d.wallSkidThresh, 1},
      {"FrontWingPos", d.frontWingPos, 3},
      {"RearWingPos", d.rearWingPos, 3},
      {"FrontWingMassInertia", &d.frontWing.mass, 4},
      {"RearWingMassInertia", &d.rearWing.mass, 4},
      {"FrontWingCollParams", d.frontWing.collParams, 3},
      {"RearWingCollParams", d.rearWing.collParams, 3},
      {"TireCutDull", d.tireCutDull, 2},
      {"TireCutSharp", d.tireCutSharp, 2},
  };
  // The numbered keys, named once: formatting them at every line cost more than the
  // rest of the line's work.
  struct Numbered {
    char wheelMass[4][24], wheelColl[4][24];
    char partDetach[12][24], partRandom[12][24], partPos[12][24], partMass[12][24], partColl[12][24];
  };
  // A function-local static, filled on the first call and shared by later ones. The longest name,
  // "Part10MassInertia", has 17 characters and fits the 24-byte slots.
  static const Numbered kNumbered = [] {
    Numbered k{};
    for (int i = 0; i < 4; ++i) {
      std::snprintf(k.wheelMass[i], sizeof k.wheelMass[i], "Wheel%dMassInertia", i);
      std::snprintf(k.wheelColl[i], sizeof k.wheelColl[i], "Wheel%dCollParams", i);
    }
    for (int i = 0; i < 12; ++i) {
      std::snprintf(k.partDetach[i], sizeof k.partDetach[i], "Part%dDetach", i);
      std::snprintf(k.partRandom[i], sizeof k.partRandom[i], "Part%dRandom", i);
      std::snprintf(k.partPos[i], sizeof k.partPos[i], "Part%dPos", i);
      std::snprintf(k.partMass[i], sizeof k.partMass[i], "Part%dMassInertia", i);
      std::snprintf(k.partColl[i], sizeof k.partColl[i], "Part%dCollParams", i);
    }
    return k;
  }();
  ConfigLine cl;
  // Lines before a [PHYSICAL] header are skipped, and an empty line closes the section. A further
  // [PHYSICAL] header after that opens it again, with later values replacing earlier ones.
  bool inside = false;
  for (int kind; (kind = in.Next(cl)) != DataLineReader::kEnd;) {
    if (!inside) {
      if (kind == ConfigLine::kContent && std::strstr(cl.line, "[PHYSICAL]")) inside = true;
      continue;
    }
    if (kind == ConfigLine::kEmpty) {
      inside = false;
      continue;
    }
    if (kind != ConfigLine::kContent) continue;
    for (const auto& k : keys) F(cl, k.key, k.field, k.n);
    for (int i = 0; i < 4; ++i) {
      F(cl, kNumbered.wheelMass[i], &d.wheel[i].mass, 4);
      F(cl, kNumbered.wheelColl[i], d.wheel[i].collParams, 3);
    }
    for (int i = 0; i < 12; ++i) {
      F(cl, kNumbered.partDetach[i], &d.partDetach[i], 1);
      F(cl, kNumbered.partRandom[i], &d.partRandom[i], 1);
      F(cl, kNumbered.partPos[i], d.partPos[i], 3);
      F(cl, kNumbered.partMass[i], &d.part[i].mass, 4);
      F(cl, kNumbered.partColl[i], d.part[i].collParams, 3);
    }
    cl.ReadNamePair("RadiatorCoverInstance", d.radiatorCoverInstance, sizeof d.radiatorCoverInstance, nullptr, 0);
    cl.ReadNamePair("DeactivateInstance", d.deactivateInstance, sizeof d.deactivateInstance, nullptr, 0);
    cl.ReadNamePair("ActivateInstance", d.activateInstance, sizeof d.activateInstance, nullptr, 0);
  }
  return 0;
}

// ---- Vehicle physics file ----

namespace {

// The values are indexes into kHeaders, so both lists must keep the same order. The four corners
// must stay consecutive, since Run turns them into corner numbers 0..3 by subtracting kFrontLeft,
// and kBasic must stay last as the bound of the search in SectionOf.
enum Section : int {
  kNone = -1, kGeneral, kFrontWing, kLeftFender, kRightFender, kRearWing, kBodyAero, kDiffuser, kSuspension,
  kControls, kEngine, kDriveline, kFrontLeft, kFrontRight, kRearLeft, kRearRight, kBasic
};
const char* const kHeaders[] = {"[GENERAL]",    "[FRONTWING]",  "[LEFTFENDER]", "[RIGHTFENDER]", "[REARWING]",
                                "[BODYAERO]",   "[DIFFUSER]",   "[SUSPENSION]", "[CONTROLS]",    "[ENGINE]",
                                "[DRIVELINE]",  "[FRONTLEFT]",  "[FRONTRIGHT]", "[REARLEFT]",    "[REARRIGHT]",
                                "[BASIC]"};

// Decides whether a line may stand in a setup file. A line without '=' passes, which covers
// headers. Otherwise the first '=' must close a key ending in SETTING, or the line must start with
// one of the listed keys. "GEAR1SETTING=12" passes and "MASS=600" does not. The comparison is
// case-sensitive, so it needs the line in capitals.
bool IsLegalSetupLine(const char* line) {
  const char* eq = std::strchr(line, '=');
  if (!eq) return true;
  const char* setting = std::strstr(line, "SETTING=");
  // "SETTING" has seven letters, so this holds only when the '=' found first is the one right
  // after it. The word appearing later, inside a value, does not make the line legal.
  if (setting && setting + 7 == eq) return true;
  for (const char* start : {"NOTES=", "DOWNFORCE=", "BALANCE=", "RIDE=", "GEARING=", "CUSTOM=", "SYMMETRIC="})
    if (std::strncmp(line, start, std::strlen(start)) == 0) return true;
  return false;
}

// One object reads one file once: the links, multipliers and gear count are state of that single
// read. Run drives it, and the section methods each take the current line from cl_ and offer it to
// their keys.
class PhysicsFileReader {
 public:
  PhysicsFileReader(VehicleParams& p, const char* path, VehicleSetup& s, int32_t kind)
      : p_(p), s_(s), path_(path), kind_(kind) {
    // Keeps the path up to and including the last backslash as the place to look for linked files:
    // "cars\gt\gt.hdv" gives "cars\gt\". A path without a backslash gives an empty folder.
    folder_ = path;
    const size_t cut = folder_.find_last_of('\\');
    folder_.resize(cut == std::string::npos ? 0 : cut + 1);
  }
  int32_t Run();

 private:
  void General();
  void Wing(bool front);
  void Fender(FenderAero& f, int32_t n);
  void BodyAero();
  void Diffuser();
  void Suspension();
  void Controls();
  void EngineLine();
  void EngineEnd();
  void Driveline();
  void DrivelineEnd();
  void Corner(int c);
  void Basic();
  void Direction(const DirectionKeys& keys, AeroDirectionCoeffs& d);
  // Locates a linked file; false when the name leaves the data tree or is not found.
  bool Locate(char* name, size_t size, const char* extension, OwnedString& out);
  // A file the .hdv links to. A key given on many lines is resolved once per read,
  // with the last name given (what the last of repeated reads would leave), and
  // the file is read once: a file of repeated keys used to read the linked file
  // once per line, lines x lines in all.
  struct Link {
    std::string name;  // the last name the key gives in the file
    bool resolved = false, found = false, read = false;
    OwnedString path;
  };
  // First pass: the last name of every linked key, in the sections that read them.
  void ScanLinks();
  // True (the path in `out`) when the link's last name is found; resolves it once.
  bool UseLink(Link& link, const char* extension, OwnedString& out);
  int SectionOf(int kind, int section);
  void BeginSection(int s);
  void EndSection(int s);

  VehicleParams& p_;
  VehicleSetup& s_;
  // Borrowed from the caller, not copied, so the string must outlive the reader.
  const char* path_;
  int32_t kind_;
  std::string folder_;
  // The line being read, shared by the section methods. ScanLinks uses it too, which is why it
  // must finish before the reading pass starts.
  ConfigLine cl_;
  DataLineReader in_;
  // Which of the two engine files this read uses; set by BeginSection when [ENGINE] opens.
  bool plateWanted_ = false;
  float revMultiplier_ = 1.0f, torqueMultiplier_ = 1.0f;
  // Gear setting keys read in the current [DRIVELINE] section, at most 7. DrivelineEnd compares it
  // with the number of forward gears.
  int32_t gearKeys_ = 0;
  Link damage_, gears_, plateEngine_, normalEngine_;
  GearTable gearTable_;  // the gear file's table once read
};

bool PhysicsFileReader::Locate(char* name, size_t size, const char* extension, OwnedString& out) {
  return ResolveVehicleAsset(name, size, extension, folder_.c_str(), out) == 0;
}

// The first call looks the file up and remembers the outcome, including a failure, so repeated
// keys do not search again. When nothing was found, out keeps what it had.
bool PhysicsFileReader::UseLink(Link& link, const char* extension, OwnedString& out) {
  if (!link.resolved) {
    char text[256];
    // Locate takes a writable buffer, so it works on a copy and the stored name stays as it was.
    CopyBounded(text, link.name.c_str(), sizeof text - 1);
    link.found = Locate(text, sizeof text, extension, link.path);
    link.resolved = true;
  }
  if (link.found) out.Assign(link.path.CStr());
  return link.found;
}

// Must follow the same section rules as the main loop in Run, or it would pick up names that pass
// never reaches. Setup files skip the engine names, just as EngineLine does.
void PhysicsFileReader::ScanLinks() {
  char text[256];
  int section = kNone;
  for (int kind; (kind = in_.Next(cl_)) != DataLineReader::kEnd;) {
    const int was = section;
    section = SectionOf(kind, section);
    if (section != was || kind != ConfigLine::kContent) continue;  // as the reading pass skips them
    if (section == kGeneral && cl_.ReadString("DamageFile", text)) damage_.name = text;
    if (section == kDriveline && cl_.ReadString("GearFile", text)) gears_.name = text;
    if (section == kEngine && kind_ != kReadSetup) {
      // RestrictorPlate is tried before Normal, in the same order as in EngineLine, so both passes
      // assign a line to the same link.
      if (cl_.ReadString("RestrictorPlate", text)) plateEngine_.name = text;
      else if (cl_.ReadString("Normal", text)) normalEngine_.name = text;
    }
  }
  // The reading pass starts again from the first line; without this it would find the file already
  // at its end.
  in_.Rewind();
}

// Reads the six directional force vectors and the rotational one. A force along its own axis
// should oppose the motion; one that pushes along with it is reported but still stored.
void PhysicsFileReader::Direction(const DirectionKeys& keys, AeroDirectionCoeffs& d) {
  const struct {
    double* v;
    int axis;
    int sign;  // the sign the component along its own axis must not have
    const char* message;
  } dirs[] = {
      {d.left, 0, 1, "+x force applied when moving in +x direction"},
      {d.right, 0, -1, "-x force applied when moving in -x direction"},
      {d.up, 1, 1, "+y force applied when moving in +y direction"},
      {d.down, 1, -1, "-y force applied when moving in -y direction"},
      {d.aft, 2, 1, "+z force applied when moving in +z direction"},
      {d.fore, 2, -1, "-z force applied when moving in -z direction"},
  };
  for (int i = 0; i < 6; ++i) {
    const auto& k = dirs[i];
    // For FWRIGHT the axis is x and the sign -1, since moving right is moving in -x. A value of
    // 0.8 gives -0.8 and passes; -0.8 gives 0.8 and is reported.
    if (D(cl_, keys.dirs[i].c_str(), k.v, 3) && k.v[k.axis] * k.sign > 0) VEHLOAD_MSG("%s", k.message);
  }
  // Rotational values are stored as magnitudes, so the sign written in the file has no effect.
  if (D(cl_, keys.rot.c_str(), d.rot, 3))
    for (double& r : d.rot) r = std::fabs(r);
}

void PhysicsFileReader::General() {
  ConfigLine& cl = cl_;
  int32_t i = 0;
  // Several [GENERAL] values are kept in both the record and the setup; they are written together
  // so that the two agree.
  if (cl.ReadInts("Rules", &i)) p_.rules = s_.rules = i;
  if (cl.ReadInts("GarageDisplayFlags", &i)) p_.garageDisplayFlags = s_.garageDisplayFlags = i;
  D(cl, "Mass", &p_.mass);
  D(cl, "Inertia", p_.inertia, 3);
  D(cl, "CGHeight", &p_.cgHeight);
  if (D(cl, "WedgePushrod", &p_.wedgePushrod)) s_.wedgePushrod = p_.wedgePushrod;
  D(cl, "GraphicalOffset", p_.graphicalOffset, 3);
  const char* const undertray[] = {"FLUndertray", "FRUndertray", "RLUndertray", "RRUndertray"};
  // The names are in corner order, front left, front right, rear left, rear right, so c indexes
  // both lists.
  for (int c = 0; c < 4; ++c) D(cl, undertray[c], p_.corners[c].undertray, 3);
  char text[256];
  // The brand name passes through three steps: the file's name, a season override if there is one,
  // then removal of the extension, so "street.tbc" is looked up as "street". The brands must
  // already be loaded in gTireManager; with an unknown brand the compound count, file path and
  // integrity value stay unchanged.
  if (cl.ReadString("TireBrand", text)) {
    CopyBounded(p_.tireBrand, text, sizeof p_.tireBrand - 1);
    char over[64];
    if (ReadSeasonRaceKey(over, sizeof over, "TireBrandOverride", nullptr) == 0)
      CopyBounded(p_.tireBrand, over, sizeof p_.tireBrand - 1);
    if (char* dot = std::strrchr(p_.tireBrand, '.')) *dot = 0;
    s_.SetTireBrandName(p_.tireBrand);
    if (const TireBrand* b = gTireManager.FindTireBrand(p_.tireBrand)) {
      s_.general[VehicleSetup::kTireCompound].count = b->CompoundCount();
      p_.tireBrandFile.Assign(b->path.CStr());
      // Added as unsigned so that a sum beyond the 32-bit range wraps around instead of
      // overflowing a signed integer.
      p_.tireIntegrity = static_cast<int32_t>(static_cast<uint32_t>(b->checksum) + kTireIntegrityOffset);
    } else {
      VEHLOAD_MSG("*.hdv file references unknown tire compound \"%s\"", p_.tireBrand);
    }
  }
  D(cl, "FuelTankPos", p_.fuelTankPos, 3);
  D(cl, "FuelTankMotion", p_.fuelTankMotion, 2);
  cl.ReadInts("AIMinPassesPerTick", &p_.aiMinPassesPerTick);
  D(cl, "AIRotationThreshold", &p_.aiRotationThreshold);
  D(cl, "AIEvenSuspension", &p_.aiEvenSuspension);
  D(cl, "AISpringRate", &p_.aiSpringRate);
  D(cl, "AIDamperSlow", &p_.aiDamperSlow);
  D(cl, "AIDamperFast", &p_.aiDamperFast);
  D(cl, "AIDownforceZArm", &p_.aiDownforceZArm);
  D(cl, "AIDownforceBias", &p_.aiDownforceBias);
  D(cl, "AITorqueStab", p_.aiTorqueStab, 3);
  // Each Notes line is added to the text so far. Run empties the notes first, so they do not pile
  // up over several reads.
  if (cl.ReadString("Notes", text)) s_.notes.Append(text);
  if (cl.ReadInts("Symmetric", &i)) s_.symmetric = i != 0;
  cl.ReadInts("FeelerFlags", &p_.feelerFlags);
  D(cl, "FeelerOffset", p_.feelerOffset, 3);
  B(cl, "FeelersAtCGHeight", p_.feelersAtCGHeight);
  const char* const feelers[13] = {"FeelerFrontLeft",     "FeelerFrontRight",  "FeelerRearLeft",
                                   "FeelerRearRight",     "FeelerFront",       "FeelerRear",
                                   "FeelerRight",         "FeelerLeft",        "FeelerTopFrontLeft",
                                   "FeelerTopFrontRight", "FeelerTopRearLeft", "FeelerTopRearRight",
                                   "FeelerBottom"};
  for (int f = 0; f < 13; ++f) F(cl, feelers[f], p_.feelers[f], 3);
  // The text read here only shows that the line has the key; the name used is the one ScanLinks
  // stored. The path is stored in each kind that gets this far, but the file itself is read only
  // for kReadVehicle, and once. Parameters of the damage file are therefore applied at the first
  // such line.
  if (kind_ != kReadVehicleNoLinks && cl.ReadString("DamageFile", text) && UseLink(damage_, ".INI", p_.damageFile) &&
      kind_ == kReadVehicle && !damage_.read) {
    damage_.read = true;
    ReadDamageFile(p_, p_.damageFile.CStr());
  }
  static const PairKeys kPairs = {{"CGRight", 1},      {"CGRear", 2},       {"Wedge", 3},
                                  {"Fuel", 4},         {"NumPitstops", 51}, {"Pitstop1", 52},
                                  {"Pitstop2", 53},    {"Pitstop3", 54}};
  GeneralPairs(cl, s_, kPairs);
  // No range key is offered, because the number of choices comes from the tyre brand found above.
  s_.general[VehicleSetup::kTireCompound].Read(cl, nullptr, "TireCompoundSetting", 1);
}

// The drag parameters mark the wing as present. A section that lacks them leaves the flag at 0,
// and the evaluators return zero even when lift values were given.
void PhysicsFileReader::Wing(bool front) {
  ConfigLine& cl = cl_;
  if (front) {
    if (D(cl, "FWDragParams", p_.fwDragParams, 3)) p_.fwPresent = 1;
    D(cl, "FWLiftParams", p_.fwLiftParams, 3);
    D(cl, "FWMaxHeight", &p_.fwMaxHeight);
    D(cl, "FWLiftHeight", &p_.fwLiftHeight);
    D(cl, "FWLiftSideways", &p_.fwLiftSideways);
    // Only the first value is an angle in degrees; the second is stored as written. The rear wing,
    // fenders and diffuser do the same.
    if (D(cl, "FWLiftPeakYaw", p_.fwLiftPeakYaw, 2)) p_.fwLiftPeakYaw[0] *= kDegToRad;
    static const DirectionKeys kDir("FW");
    static const PairKeys kPairs = {{"FW", 27}};
    Direction(kDir, p_.fwDir);
    D(cl, "FWCenter", p_.fwCenter, 3);
    GeneralPairs(cl, s_, kPairs);
  } else {
    if (D(cl, "RWDragParams", p_.rwDragParams, 3)) p_.rwPresent = 1;
    D(cl, "RWLiftParams", p_.rwLiftParams, 3);
    D(cl, "RWLiftSideways", &p_.rwLiftSideways);
    if (D(cl, "RWLiftPeakYaw", p_.rwLiftPeakYaw, 2)) p_.rwLiftPeakYaw[0] *= kDegToRad;
    static const DirectionKeys kDir("RW");
    static const PairKeys kPairs = {{"RW", 28}};
    Direction(kDir, p_.rwDir);
    D(cl, "RWCenter", p_.rwCenter, 3);
    GeneralPairs(cl, s_, kPairs);
  }
}

// n is the general slot of this fender's flare: 9 for the left and 10 for the right. The
// [SUSPENSION] keys LeftFenderFlare and RightFenderFlare fill the same two slots, so whichever
// comes later in the file stands.
void PhysicsFileReader::Fender(FenderAero& f, int32_t n) {
  ConfigLine& cl = cl_;
  if (D(cl, "FenderCenter", f.center, 3)) f.present = 1;
  D(cl, "FenderDragParams", f.dragParams, 3);
  D(cl, "FenderLiftParams", f.liftParams, 3);
  D(cl, "FenderSideways", &f.sideways);
  if (D(cl, "FenderPeakYaw", f.peakYaw, 2)) f.peakYaw[0] *= kDegToRad;
  static const PairKey kFlare("FenderFlare");
  Pair(cl, kFlare, s_.general[n], 1);
}

void PhysicsFileReader::BodyAero() {
  ConfigLine& cl = cl_;
  D(cl, "BodyDragBase", &p_.bodyDragBase);
  D(cl, "BodyDragHeightAvg", &p_.bodyDragHeightAvg);
  D(cl, "BodyDragHeightDiff", &p_.bodyDragHeightDiff);
  D(cl, "BodyMaxHeight", &p_.bodyMaxHeight);
  static const DirectionKeys kDir("BODY");
  static const PairKeys kPairs = {{"Radiator", 29}, {"BrakeDuct", 30}};
  Direction(kDir, p_.bodyDir);
  D(cl, "BodyCenter", p_.bodyCenter, 3);
  D(cl, "RadiatorDrag", &p_.radiatorDrag);
  D(cl, "RadiatorLift", &p_.radiatorLift);
  D(cl, "BrakeDuctDrag", &p_.brakeDuctDrag);
  D(cl, "BrakeDuctLift", &p_.brakeDuctLift);
  GeneralPairs(cl, s_, kPairs);
}

void PhysicsFileReader::Diffuser() {
  ConfigLine& cl = cl_;
  // DiffuserBase marks the diffuser as present; without it DiffuserAero returns 0 whatever the
  // other keys say.
  if (D(cl, "DiffuserBase", p_.diffuserBase, 3)) p_.diffuserPresent = 1;
  D(cl, "DiffuserFrontHeight", &p_.diffuserFrontHeight);
  D(cl, "DiffuserSideways", &p_.diffuserSideways);
  if (D(cl, "DiffuserPeakYaw", p_.diffuserPeakYaw, 2)) p_.diffuserPeakYaw[0] *= kDegToRad;
  D(cl, "DiffuserCenter", p_.diffuserCenter, 3);
}

void PhysicsFileReader::Suspension() {
  ConfigLine& cl = cl_;
  char text[256];
  // Only the path is stored here and the file is not opened, so this key needs no Link and is
  // looked up at each line that has it.
  if (kind_ != kReadVehicleNoLinks && cl.ReadString("PhysicalModelFile", text))
    Locate(text, sizeof text, ".PM", p_.physicalModelFile);
  D(cl, "FixInnerSuspHeight", &p_.fixInnerSuspHeight);
  if (B(cl, "ApplySlowToFastDampers", p_.applySlowToFastDampers))
    s_.applySlowToFastDampers = p_.applySlowToFastDampers;
  B(cl, "AdjustSuspRates", p_.adjustSuspRates);
  B(cl, "AlignWheels", p_.alignWheels);
  D(cl, "FrontWheelTrack", &p_.frontWheelTrack);
  D(cl, "RearWheelTrack", &p_.rearWheelTrack);
  D(cl, "LeftWheelBase", &p_.leftWheelBase);
  D(cl, "RightWheelBase", &p_.rightWheelBase);
  if (B(cl, "SpringBasedAntiSway", p_.springBasedAntiSway)) s_.springBasedAntiSway = p_.springBasedAntiSway;
  if (B(cl, "AllowNoAntiSway", p_.allowNoAntiSway)) s_.allowNoAntiSway = p_.allowNoAntiSway;
  D(cl, "FrontAntiSwayBase", &p_.frontAntiSwayBase);
  D(cl, "RearAntiSwayBase", &p_.rearAntiSwayBase);
  D(cl, "FrontAntiSwayRate", p_.frontAntiSwayRate, 2);
  D(cl, "RearAntiSwayRate", p_.rearAntiSwayRate, 2);
  static const auto kThird = [] {
    const char* const third[8] = {"BumpTravel",     "ReboundTravel",        "BumpStopSpring", "BumpStopRisingSpring",
                                  "BumpStopDamper", "BumpStopRisingDamper", "BumpStage2",     "ReboundStage2"};
    std::vector<std::string> keys;
    for (const char* end : {"Front3rd", "Rear3rd"})
      for (const char* t : third) keys.push_back(std::string(end) + t);
    return keys;
  }();
  // Walks the eight doubles of ThirdSpringParams from bumpTravel on, so the name list must follow
  // the order of the struct. For r = 1 and k = 2 the index is 10, "Rear3rdBumpStopSpring", which
  // goes to bumpStopSpring of the rear spring.
  for (int r = 0; r < 2; ++r) {
    double* fields = &p_.third[r].bumpTravel;
    for (int k = 0; k < 8; ++k) D(cl, kThird[static_cast<size_t>(r * 8 + k)].c_str(), &fields[k]);
  }
  // The numbers are slots in VehicleSetup::general and must agree with the other users of those
  // slots. Angles are written in degrees in the file, hence the conversion factor on toe and
  // caster.
  static const PairKeys kPairs = {{"FrontAntiSway", 5, 1},      {"RearAntiSway", 6, 1},        {"FrontToeIn", 7, kDegToRad},
               {"RearToeIn", 8, kDegToRad},  {"LeftFenderFlare", 9, 1},     {"RightFenderFlare", 10, 1},
               {"LeftCaster", 11, kDegToRad}, {"RightCaster", 12, kDegToRad}, {"LeftTrackBar", 13, 1},
               {"RightTrackBar", 14, 1},     {"Front3rdPacker", 15, 1},     {"Front3rdSpring", 16, 1},
               {"Front3rdSlowBump", 17, 1},  {"Front3rdFastBump", 18, 1},   {"Front3rdSlowRebound", 19, 1},
               {"Front3rdFastRebound", 20, 1}, {"Rear3rdPacker", 21, 1},    {"Rear3rdSpring", 22, 1},
               {"Rear3rdSlowBump", 23, 1},   {"Rear3rdFastBump", 24, 1},    {"Rear3rdSlowRebound", 25, 1},
               {"Rear3rdFastRebound", 26, 1}};
  GeneralPairs(cl, s_, kPairs);
}

void PhysicsFileReader::Controls() {
  ConfigLine& cl = cl_;
  D(cl, "AutoUpshiftGripThresh", &p_.autoUpshiftGripThresh);
  D(cl, "AutoDownshiftGripThresh", &p_.autoDownshiftGripThresh);
  D(cl, "TractionControlGrip", p_.tractionControlGrip, 2);
  D(cl, "TractionControlLevel", p_.tractionControlLevel, 2);
  B(cl, "ABS4Wheel", p_.abs4Wheel);
  D(cl, "ABSGrip", p_.absGrip, 2);
  D(cl, "ABSLevel", p_.absLevel, 2);
  B(cl, "OnboardBrakeBias", p_.onboardBrakeBias);
  static const PairKeys kPairs = {
      {"SteerLock", 34, kDegToRad}, {"RearBrake", 31}, {"BrakePressure", 32}, {"HandbrakePress", 33}};
  GeneralPairs(cl, s_, kPairs);
}

// The multipliers apply to an engine file from the line that names it, so RevMultiplier and
// TorqueMultiplier must stand above that line. Setting keys below it replace what the engine file
// gave.
void PhysicsFileReader::EngineLine() {
  ConfigLine& cl = cl_;
  B(cl, "SpeedLimiter", p_.speedLimiter);
  cl.ReadFloats("RevMultiplier", &revMultiplier_);
  cl.ReadFloats("TorqueMultiplier", &torqueMultiplier_);
  if (kind_ != kReadSetup && kind_ != kReadVehicleNoLinks) {
    char text[256];
    const bool plate_line = cl.ReadString("RestrictorPlate", text);
    const bool normal_line = !plate_line && cl.ReadString("Normal", text);
    if (plate_line || normal_line) {
      OwnedString& stored = plate_line ? p_.restrictorEngineFile : p_.normalEngineFile;
      Link& link = plate_line ? plateEngine_ : normalEngine_;
      OwnedString found;
      if (UseLink(link, ".INI", found)) {
        // Both paths are stored, but only the engine chosen by plateWanted_ is read, once, and not
        // when only names are asked for.
        if (kind_ != kReadVehicleNamesOnly && plate_line == plateWanted_ && !link.read) {
          link.read = true;
          ReadEngineFile(p_, found.CStr(), s_, revMultiplier_, torqueMultiplier_);
        }
        stored.Assign(found.CStr());
      }
    }
  }
  ReadEngineSettingKeys(cl, s_, revMultiplier_);
}

// Runs when [ENGINE] closes, because the engine file read inside the section can change both
// factors. With an estimate of 50000, a consumption of 4.4e-05 and the three multipliers at 1, the
// product is 2.2 and fuelToLaps about 0.4545. A product of zero or less gives 0 instead of a
// division.
void PhysicsFileReader::EngineEnd() {
  const double product = p_.fuelEstimate * p_.fuelConsumption * gSpecialFX.PlayerFuelMult() * gAIDatabase.FuelUse() *
                         gPlayerFile.fuelConsumptionMultiplier[PlayerFile::kCurrent].value;
  s_.fuelToLaps = product > 0 ? 1 / product : 0;
}

void PhysicsFileReader::Driveline() {
  ConfigLine& cl = cl_;
  D(cl, "ClutchInertia", &p_.clutchInertia);
  D(cl, "ClutchTorque", &p_.clutchTorque);
  D(cl, "ClutchWear", &p_.clutchWear);
  D(cl, "ClutchFriction", &p_.clutchFriction);
  D(cl, "BaulkTorque", &p_.baulkTorque);
  B(cl, "AllowManualOverride", p_.allowManualOverride);
  B(cl, "SemiAutomatic", p_.semiAutomatic);
  D(cl, "UpshiftDelay", &p_.upshiftDelay);
  D(cl, "UpshiftClutchTime", &p_.upshiftClutchTime);
  D(cl, "DownshiftDelay", &p_.downshiftDelay);
  D(cl, "DownshiftClutchTime", &p_.downshiftClutchTime);
  D(cl, "DownshiftBlipThrottle", &p_.downshiftBlipThrottle);
  D(cl, "DiffPumpTorque", &p_.diffPumpTorque);
  char text[256];
  if (cl.ReadString("WheelDrive", text)) {
    // The comparison ignores case; a word other than these three leaves the drive as it was.
    if (SameText(text, "REAR")) p_.wheelDrive = 0;
    else if (SameText(text, "FOUR")) p_.wheelDrive = 1;
    else if (SameText(text, "FRONT")) p_.wheelDrive = 2;
  }
  // The gear table applies where its key stands (the setting keys after it clamp to
  // its counts), so a repeated key applies the table again without reading the file.
  if (kind_ != kReadVehicleNoLinks && cl.ReadString("GearFile", text) && UseLink(gears_, ".INI", p_.gearFile) &&
      kind_ == kReadVehicle) {
    if (!gears_.read) {
      gears_.read = true;
      s_.LoadGearFile(p_.gearFile.CStr());
      // A copy of the table as loaded, kept so that a repeated key can apply it again.
      gearTable_ = s_.gearTable;
    } else {
      s_.ApplyGearTable(gearTable_);
    }
  }
  int32_t gears = 0;
  if (cl.ReadInts("ForwardGears", &gears)) {
    // Seven gear settings exist: more would flag and resample settings past them.
    if (gears < 0 || gears > VehicleParams::kMaxForwardGears) {
      VEHLOAD_MSG("%s line %d: ForwardGears=%d is outside 0..%d; limited", path_, in_.LineNumber(), gears,
                  VehicleParams::kMaxForwardGears);
      gears = gears < 0 ? 0 : VehicleParams::kMaxForwardGears;
    }
    p_.forwardGears = gears;
  }
  s_.general[VehicleSetup::kFinalDrive].Read(cl, nullptr, "FinalDriveSetting", 1);
  s_.general[VehicleSetup::kReverse].Read(cl, nullptr, "ReverseSetting", 1);
  static const char* const kGearKeys[7] = {"Gear1Setting", "Gear2Setting", "Gear3Setting", "Gear4Setting",
                                           "Gear5Setting", "Gear6Setting", "Gear7Setting"};
  // Counts the gear lines that were read, which tells DrivelineEnd how many gears the file was
  // written for. Like final drive and reverse, the gears take no range key.
  for (int g = 0; g < 7; ++g)
    if (s_.general[VehicleSetup::kGear1 + g].Read(cl, nullptr, kGearKeys[g], 1) && gearKeys_ < 7) ++gearKeys_;
  static const PairKeys kPairs = {{"DiffPump", 35}, {"DiffPower", 36}, {"DiffCoast", 37}, {"DiffPreload", 38}};
  GeneralPairs(cl, s_, kPairs);
}

// Makes only the first e gears available, then fits the gear settings when the file gives a
// different number than the car has. The d settings are spread evenly over the e gears, with the
// first and last kept. With fewer than two on either side nothing is spread, which also keeps the
// divisor e - 1 above zero.
void PhysicsFileReader::DrivelineEnd() {
  const int32_t e = p_.forwardGears;
  for (int32_t g = 0; g < 7; ++g) s_.general[VehicleSetup::kGear1 + g].available = g < e ? 1 : 0;
  const int32_t d = gearKeys_;
  if (e >= 2 && d >= 2 && d != e) {
    int32_t old[7];
    // Copied first, because the loop below writes the same settings it interpolates from.
    for (int32_t k = 0; k < d; ++k) old[k] = s_.general[VehicleSetup::kGear1 + k].index;
    for (int32_t j = 0; j < e; ++j) {
      // The position of gear j among the old settings. For d = 5 and e = 6 it runs 0, 0.8, 1.6,
      // 2.4, 3.2, 4; with old indexes 10, 20, 30, 40, 50 the second gear gets 10 + 10 x 0.8 + 0.5
      // = 18.5, cut to 18.
      const float p = static_cast<float>(j) * static_cast<float>(d - 1) / static_cast<float>(e - 1);
      int32_t index;
      if (p <= 0) {
        index = old[0];
      } else if (p >= static_cast<float>(d - 1)) {
        index = old[d - 1];
      } else {
        const int32_t k = static_cast<int32_t>(p);
        index = static_cast<int32_t>(old[k] + (old[k + 1] - old[k]) * (p - static_cast<float>(k)) + 0.5f);
      }
      SetupSetting& s = s_.general[VehicleSetup::kGear1 + j];
      // An index the setting has no choice for is dropped and the gear keeps the one it had.
      if (index >= 0 && index < s.count) s.index = index;
    }
  }
}

void PhysicsFileReader::Corner(int c) {
  ConfigLine& cl = cl_;
  CornerParams& k = p_.corners[c];
  const struct {
    const char* key;
    double* f;
  } ones[] = {{"BumpTravel", &k.bumpTravel},
              {"ReboundTravel", &k.reboundTravel},
              {"BumpStopSpring", &k.bumpStopSpring},
              {"BumpStopRisingSpring", &k.bumpStopRisingSpring},
              {"BumpStopDamper", &k.bumpStopDamper},
              {"BumpStopRisingDamper", &k.bumpStopRisingDamper},
              {"BumpStage2", &k.bumpStage2},
              {"ReboundStage2", &k.reboundStage2},
              {"FrictionTorque", &k.frictionTorque},
              {"BrakeTorque", &k.brakeTorque},
              {"BrakeWearRate", &k.brakeWearRate},
              {"BrakeFadeRange", &k.brakeFadeRange},
              {"BrakeDiscInertia", &k.brakeDiscInertia},
              {"BrakeHeating", &k.brakeHeating},
              {"BrakeDuctCooling", &k.brakeDuctCooling},
              {"SpinInertia", &k.spinInertia},
              {"CGOffsetX", &k.cgOffsetX},
              {"SpringMult", &k.springMult}};
  for (const auto& o : ones) D(cl, o.key, o.f);
  D(cl, "BrakeFailure", k.brakeFailure, 2);
  if (D(cl, "BrakeOptimumTemp", &k.brakeOptimumTemp_k)) k.brakeOptimumTemp_k += kCelsiusToKelvin;
  D(cl, "BrakeCooling", k.brakeCooling, 2);
  D(cl, "PushrodSpindle", k.pushrodSpindle, 3);
  D(cl, "PushrodBody", k.pushrodBody, 3);
  // The position in this list is the index into s_.corner[c], from Camber at 0 to BrakePad at 10,
  // so reordering or inserting an entry would send values to other settings.
  static const PairKeys kPairs = {{"Camber", 0, kDegToRad}, {"Pressure"},  {"RideHeight"},  {"Packer"},
                                  {"Spring"},                {"SlowBump"},  {"FastBump"},    {"SlowRebound"},
                                  {"FastRebound"},           {"BrakeDisc"}, {"BrakePad"}};
  for (size_t j = 0; j < kPairs.size(); ++j) Pair(cl, kPairs[j], s_.corner[c][j], kPairs[j].scale);
}

void PhysicsFileReader::Basic() {
  ConfigLine& cl = cl_;
  const char* const keys[4] = {"Downforce", "Balance", "Ride", "Gearing"};
  for (int i = 0; i < 4; ++i) cl.ReadFloats(keys[i], &s_.sliders[i]);
  int32_t v = 0;
  if (cl.ReadInts("Custom", &v)) s_.custom = v != 0;
}

// The section after a line: a header line opens one, an empty line ends it.
int PhysicsFileReader::SectionOf(int kind, int section) {
  if (section == kNone) {
    if (kind != ConfigLine::kContent) return kNone;
    for (int h = 0; h <= kBasic; ++h)
      if (std::strstr(cl_.line, kHeaders[h])) return h;
    return kNone;
  }
  return kind == ConfigLine::kEmpty ? kNone : section;
}

void PhysicsFileReader::BeginSection(int s) {
  if (s == kEngine) {
    char text[64];
    // Set to false before the lookup, so a missing season key selects the normal engine.
    plateWanted_ = false;
    if (ReadSeasonRaceKey(text, sizeof text, "RestrictorPlate", nullptr) == 0) {
      // Besides true and yes, a value starting with the number 1 counts, such as "1" or "1 x";
      // "10" is read as ten and does not.
      int v = 0;
      char extra = 0;
      plateWanted_ = SameText(text, "true") || SameText(text, "yes") ||
                     (std::sscanf(text, "%d%c", &v, &extra) >= 1 && v == 1);
    }
    // Each [ENGINE] section starts from neutral multipliers, so one section's factors do not carry
    // over into the next.
    revMultiplier_ = torqueMultiplier_ = 1.0f;
  }
  if (s == kDriveline) gearKeys_ = 0;
}

void PhysicsFileReader::EndSection(int s) {
  if (s == kEngine) EngineEnd();
  if (s == kDriveline) DrivelineEnd();
}

// Checks a setup file in full, collects the linked names, then reads the values. A return of -1
// comes before the first write, so a refused file leaves the record and the setup as they were.
int32_t PhysicsFileReader::Run() {
  if (!path_ || !in_.Open(path_)) return -1;
  in_.IndexKeys();
  if (kind_ == kReadSetup) {
    for (int kind; (kind = in_.Next(cl_)) != DataLineReader::kEnd;) {
      if (kind == ConfigLine::kContent && !IsLegalSetupLine(cl_.line)) {
        VEHLOAD_MSG("%s is an illegal .SVM file", path_);
        return -1;
      }
    }
    // An overlong setup file is refused because its remaining lines were not checked. A vehicle
    // file of that length is read up to the limit with a message.
    if (in_.Capped()) {
      VEHLOAD_MSG("%s: more than %d lines; not read", path_, DataLineReader::kMaxLines);
      return -1;
    }
    in_.Rewind();
  }
  if (kind_ != kReadVehicleNoLinks) ScanLinks();
  s_.notes.Assign("");
  // A file without a Custom line therefore counts as custom, and one without a Symmetric line as
  // not symmetric, whatever the setup held before.
  s_.custom = 1;
  s_.symmetric = 0;
  int section = kNone;
  for (int kind; (kind = in_.Next(cl_)) != DataLineReader::kEnd;) {
    const int was = section;
    section = SectionOf(kind, section);
    // The line that changes the section is the header or the closing empty line and holds no keys,
    // so it is consumed here. A section never passes straight into another, so one line either
    // ends or begins one.
    if (section != was) {
      if (was != kNone) EndSection(was);
      else BeginSection(section);
      continue;
    }
    if (section == kNone || kind != ConfigLine::kContent) continue;
    switch (section) {
      case kGeneral: General(); break;
      case kFrontWing: Wing(true); break;
      case kLeftFender: Fender(p_.fender[0], 9); break;
      case kRightFender: Fender(p_.fender[1], 10); break;
      case kRearWing: Wing(false); break;
      case kBodyAero: BodyAero(); break;
      case kDiffuser: Diffuser(); break;
      case kSuspension: Suspension(); break;
      case kControls: Controls(); break;
      case kEngine: EngineLine(); break;
      case kDriveline: Driveline(); break;
      case kBasic: Basic(); break;
      // Only the four corner sections are left for this case, giving corner numbers 0 to 3.
      default: Corner(section - kFrontLeft); break;
    }
  }
  // A file can end without an empty line after its last section; the closing work for [ENGINE] or
  // [DRIVELINE] must still be done.
  if (section != kNone) EndSection(section);
  if (in_.Capped()) VEHLOAD_MSG("%s: more than %d lines; the rest is ignored", path_, DataLineReader::kMaxLines);
  // Comes last, once the ranges and settings from all lines are in place.
  s_.ApplyTrackLimits(-1, -1);
  return 0;
}

}  // namespace

// Does not call Reset: values missing from the file stay from the earlier contents, which is what
// lets a setup file be applied over a vehicle. A caller loading a different car into a used record
// has to reset it first. A kind outside 0..3 returns -1 with nothing touched.
int32_t ReadVehiclePhysicsFile(VehicleParams& params, const char* path, VehicleSetup& setup, int32_t kind) {
  if (kind < kReadVehicle || kind > kReadVehicleNoLinks) return -1;
  PhysicsFileReader reader(params, path, setup, kind);
  return reader.Run();
}
