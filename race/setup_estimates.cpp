// The garage's performance estimates of the current setup: acceleration time, top
// speed and cornering grip, from the garage's car record and its tyre compound.
#include <algorithm>

#include "common/owned_string.h"
#include "common/round_int.h"
#include "common/text_dictionary.h"
#include "race/vehicle_setup.h"
#include "shell/plrfile.h"
#include "vehicle/tire_manager.h"
#include "vehicle/vehicle_params.h"

namespace {

constexpr double kGravity = 9.81;
constexpr double kFuelDensity = 0.726;
// The ride height the aero is evaluated at, a float as the car record keeps heights.
constexpr float kEstimateHeight = 0.025f;
constexpr double kCorneringSpeed = 75.0;
// 150 km/h in metres per second, matching the 0-150 label in FormatSetupEstimates.
constexpr double kTargetKph = 41.66666666666667;
// 100 mph in metres per second, matching the 0-100 label.
constexpr double kTargetMph = 44.704;
constexpr double kAccelStep = 0.04;
// A car that creeps towards a terminal speed below the target never reaches it.
constexpr double kAccelGiveUp = 600.0;
// In metres per second, about 0.49 km/h or 0.3 mph, so the search step is finer than the whole
// units shown.
constexpr double kTopSpeedStep = 0.135;
// The reciprocal of kGravity; the two must change together.
constexpr double kToG = 0.1019367991845056;
constexpr double kMsToMph = 2.236936292054402;

enum WheelIndex { kFL = 0, kFR = 1, kRL = 2, kRR = 3 };

const TireCompound* EstimateCompound(const VehicleSetup& setup) {
  TireBrand* brand = gTireManager.FindTireBrand(gVehicleParams.tireBrand);
  // Null for an unknown brand; the estimates then return 0.
  return brand ? brand->CompoundByIndex(setup.general[VehicleSetup::kTireCompound].index) : nullptr;
}

// The driven wheels' figures by the car's wheel drive; false for an unknown drive.
struct Drive {
  double radius = 0, grip = 0, loadShare = 0, axleShare = 0;
  int32_t wheels = 2;
  LoadCurve curve;
};

// Fills d with what AccelerationAt and GearTopSpeed need. On false d is not usable, and both
// callers return 0.
bool DriveFor(const TireCompound& tc, double rear_share, Drive& d) {
  const TireWheelParams& fr = tc.wheels[kFR];
  const TireWheelParams& rr = tc.wheels[kRR];
  const double r = rear_share, f = 1 - rear_share;
  double sens[3];
  switch (gVehicleParams.wheelDrive) {
    case 0:
      d.radius = rr.radius * 0.98;
      d.grip = rr.dryLatLong[1];
      // The rear share is raised by 18 percent here and the front share lowered by 18 percent in
      // case 2, as load moves rearwards under power: r = 0.55 gives 0.649. axleShare keeps the
      // plain share, which AccelerationAt applies to the aerodynamic load.
      d.loadShare = r * 1.18;
      std::copy(rr.loadSens, rr.loadSens + 3, sens);
      d.axleShare = r;
      break;
    case 1:
      d.radius = (rr.radius + fr.radius) * 0.5;
      d.grip = 0.5 / (f * 0.82 + r * 1.18) * (r * rr.dryLatLong[1] * 1.18 + f * fr.dryLatLong[1] * 0.82);
      d.loadShare = 1.0;
      for (int i = 0; i < 3; ++i) sens[i] = (rr.loadSens[i] + fr.loadSens[i]) * 0.5;
      d.wheels = 4;
      d.axleShare = 1.0;
      break;
    case 2:
      d.radius = fr.radius;
      d.grip = fr.dryLatLong[1];
      d.loadShare = f * 0.82;
      std::copy(fr.loadSens, fr.loadSens + 3, sens);
      d.axleShare = f;
      break;
    default: return false;
  }
  d.radius *= 0.98;
  FitCubicSegment(sens[0], sens[1], sens[2], d.curve);
  return true;
}

// Fuel volume becomes mass through the density: 100 litres add 72.6 kg.
double EstimateMass(const VehicleSetup& s) { return s.general[VehicleSetup::kFuel].Value() * kFuelDensity + gVehicleParams.mass; }

// The largest full-throttle torque from w up to wl in ten steps: the launch, where
// the clutch lets the engine rev above the road speed.
double LaunchTorque(double w, double wl) {
  double best = 0, closed = 0, full = 0;
  // The torque at w itself is the starting best and the whole answer when w is already at or above
  // wl.
  gVehicleParams.EngineTorqueAt(w, closed, best);
  const double step = (wl - w) * 0.1;
  if (!(step > 0) || !(w <= wl)) return best;
  for (int k = 1; k <= 10; ++k) {
    const double x = w + k * step;
    // Rounding can push the tenth sample just past wl.
    if (x > wl) break;
    gVehicleParams.EngineTorqueAt(x, closed, full);
    best = std::max(best, full);
  }
  return best;
}

}  // namespace

// Both totals are factors that the callers multiply by the speed squared. Lift is positive
// upwards, since the callers subtract it from the load, so downforce is negative.
void VehicleSetup::AeroTotals(float& drag, float& lift) const {
  const VehicleParams& p = gVehicleParams;
  float fw[3] = {}, rw[3] = {}, body[3] = {};
  float fw_lift = 0, rw_lift = 0, body_lift = 0, left_drag = 0, left_lift = 0, right_drag = 0, right_lift = 0;
  p.FrontWingAero(static_cast<float>(general[27].Value()), kEstimateHeight, fw, fw_lift);
  p.RearWingAero(static_cast<float>(general[28].Value()), rw, rw_lift);
  p.BodyAero(static_cast<float>(general[30].Value()), static_cast<float>(general[29].Value()), kEstimateHeight, body,
             body_lift);
  const float diffuser = p.DiffuserAero(kEstimateHeight);
  p.fender[0].DragLift(static_cast<float>(general[9].Value()), left_drag, left_lift);
  p.fender[1].DragLift(static_cast<float>(general[10].Value()), right_drag, right_lift);
  // Element 2 of each force vector is the part counted as drag; the diffuser adds to lift only.
  drag = body[2] + rw[2] + fw[2] + right_drag + left_drag;
  lift = diffuser + body_lift + rw_lift + fw_lift + right_lift + left_lift;
}

// For each gear the wheel force is the smaller of what the engine gives and what the tyres hold;
// the best gear wins, and drag is then taken off. A result of 0 also stands for a setup that
// cannot be evaluated, which ends the loops in FormatSetupEstimates.
double VehicleSetup::AccelerationAt(double v) const {
  const TireCompound* tc = EstimateCompound(*this);
  if (!tc) return 0;
  Drive d;
  if (!DriveFor(*tc, general[kCGRear].Value(), d) || !(d.radius > 0)) return 0;
  float drag = 0, lift = 0;
  AeroTotals(drag, lift);
  const double m = EstimateMass(*this);
  if (!(m > 0)) return 0;
  // The load on one driven wheel. At rest, 700 kg with a loadShare of 0.649 on two wheels gives
  // about 2228 N.
  const double u = (m * d.loadShare * kGravity - v * v * lift * d.axleShare) / d.wheels;
  const double traction = d.wheels * u * d.curve.At(u) * d.grip;
  const double rev_limit = general[kRevLimit].Value();
  const double idle = gVehicleParams.idleRpmLogic[1];
  double largest = 0;
  // The gears are taken to be contiguous from first, so the first unavailable one ends the search.
  for (int32_t n = kGear1; n <= kGear7 && general[n].available; ++n) {
    const double ratio = GetGearRatio(n);
    if (!(ratio > 0)) return 0;
    const double w = ratio / d.radius * v;
    // A gear past the rev limit gives no force. When all are past it, largest stays 0 and only
    // drag remains.
    if (w > rev_limit) continue;
    double torque = 0, closed = 0;
    // Only first gear may rev above road speed, up to a tenth of the way from idle to the limit:
    // idle 400 and limit 1900 give 550.
    if (n == kGear1) torque = LaunchTorque(w, idle + (rev_limit - idle) * static_cast<double>(0.1f));
    else gVehicleParams.EngineTorqueAt(w, closed, torque);
    largest = std::max(largest, std::min(torque * ratio / d.radius, traction));
  }
  return (largest - v * v * drag) / m;
}

double VehicleSetup::CorneringAt(double v) const {
  const TireCompound* tc = EstimateCompound(*this);
  if (!tc) return 0;
  const double r = general[kCGRear].Value(), f = 1 - r;
  float drag = 0, lift = 0;
  AeroTotals(drag, lift);
  const double m = EstimateMass(*this);
  if (!(m > 0)) return 0;
  // Negative lift adds to the weight, so grip grows with speed.
  const double weight = m * kGravity - lift * v * v;
  const double axle_load[2] = {weight * f, weight * r};
  const TireWheelParams& fr = tc->wheels[kFR];
  const TireWheelParams& rr = tc->wheels[kRR];
  // The sideways force is estimated from the static axle loads and lateral grip, then multiplied
  // by the height of the centre of gravity to give the load that moves across the car.
  const double transfer = (axle_load[1] * rr.dryLatLong[0] + axle_load[0] * fr.dryLatLong[0]) *
                          (gVehicleParams.cgHeight + kEstimateHeight) * 1.1764705882352942;
  const double axle_transfer[2] = {transfer * f, transfer * r};
  const TireWheelParams* axle_tire[2] = {&fr, &rr};
  double sum = 0;
  for (int a = 0; a < 2; ++a) {
    double inner = (axle_load[a] - axle_transfer[a]) / 2, outer = (axle_load[a] + axle_transfer[a]) / 2;
    // A transfer larger than the axle load would make the inner wheel's load negative. The inner
    // wheel is held at 0 and the outer takes the whole axle, so the sum is kept. With load 4000
    // and transfer 1000 the wheels carry 1500 and 2500.
    if (inner < 0) {
      inner = 0;
      outer = axle_load[a];
    }
    LoadCurve curve;
    FitCubicSegment(axle_tire[a]->loadSens[0], axle_tire[a]->loadSens[1], axle_tire[a]->loadSens[2], curve);
    const double grip = axle_tire[a]->dryLatLong[0];
    // The two wheels are evaluated apart because the curve depends on load, so an uneven split
    // changes the axle's grip.
    sum += (inner * curve.At(inner) + outer * curve.At(outer)) * grip;
  }
  return sum / m;
}

double VehicleSetup::GearTopSpeed(int32_t g) const {
  if (g < 0 || g > 6) return 0;
  const TireCompound* tc = EstimateCompound(*this);
  Drive d;
  if (!tc || !DriveFor(*tc, general[kCGRear].Value(), d) || !(d.radius > 0)) return 0;
  const double ratio = GetGearRatio(kGear1 + g);
  // Road speed at the rev limit: radius 0.33, limit 1900 and ratio 5 give 125.4 m/s.
  return ratio > 0 ? d.radius * general[kRevLimit].Value() / ratio : 0;
}

void VehicleSetup::FormatSetupEstimates() {
  char word[3][128];
  // The acceleration text keeps this N/A when the target is never reached; the other two are
  // overwritten below in any case.
  for (int i = 3; i < 6; ++i) CopyBounded(estimateTexts[i], gTextDictionary.Translate("N/A"), sizeof estimateTexts[i] - 1);
  const bool kph = gPlayerFile.speedUnits.value != 0;
  // Each word is copied out because Translate reuses one buffer, and a second call would change
  // the first word.
  CopyBounded(word[0], gTextDictionary.Translate("EST. ACCEL."), sizeof word[0] - 1);
  CopyBounded(word[1], gTextDictionary.Translate(kph ? "kph" : "mph"), sizeof word[1] - 1);
  CopyBounded(word[2], gTextDictionary.Translate(":"), sizeof word[2] - 1);
  FormatBounded(estimateTexts[0], sizeof estimateTexts[0] - 1, "%s (0-%d %s)%s", word[0], kph ? 150 : 100, word[1],
                word[2]);
  for (int i = 1; i < 3; ++i) {
    CopyBounded(word[0], gTextDictionary.Translate(i == 1 ? "EST. TOP SPEED" : "EST. CORNERING"), sizeof word[0] - 1);
    FormatBounded(estimateTexts[i], sizeof estimateTexts[i] - 1, "%s%s", word[0], word[2]);
  }

  // Acceleration time: a midpoint step every 0.04 s until the target speed.
  const double target = kph ? kTargetKph : kTargetMph;
  double v = 0;
  for (double t = 0; t < kAccelGiveUp; t += kAccelStep) {
    const double a1 = AccelerationAt(v);
    if (!(a1 > 0)) break;
    // 0.02 is half of kAccelStep, the midpoint of the step, and must follow it if the step
    // changes.
    const double a2 = AccelerationAt(v + a1 * 0.02);
    if (!(a2 > 0)) break;
    const double dv = a2 * kAccelStep;
    if (v + dv > target) {
      // The last step is cut in proportion: if half of dv is still missing at t = 5.00, the time
      // shown is 5.02.
      FormatBounded(estimateTexts[3], sizeof estimateTexts[3] - 1, "%.2f %s", t + (target - v) / dv * kAccelStep,
                    gTextDictionary.Translate("s"));
      break;
    }
    v += dv;
  }

  // Top speed. With a negative drag the acceleration stays positive past every gear,
  // so the search ends one step past the tallest gear's rev-limited speed.
  double limit = 0;
  for (int32_t g = 0; g < 7 && general[kGear1 + g].available; ++g) limit = std::max(limit, GearTopSpeed(g));
  limit += kTopSpeedStep;
  v = 0;
  while (v <= limit && AccelerationAt(v) > 0) v += kTopSpeedStep;
  // v is now the first speed tried without positive acceleration, or the first beyond the limit.
  // Without a usable compound the text reads 0.
  FormatBounded(estimateTexts[4], sizeof estimateTexts[4] - 1, "%d %s", RoundToInt(v * (kph ? 3.6 : kMsToMph)),
                gTextDictionary.Translate(kph ? "kph" : "mph"));

  FormatBounded(estimateTexts[5], sizeof estimateTexts[5] - 1, "%.2f %s", CorneringAt(kCorneringSpeed) * kToG,
                gTextDictionary.Translate("g"));
}
