// One corner's tyre of the high-detail car from its brand's compound: geometry, the
// vertical rate, grips, slip curves, camber, temperatures, heat and wear; and the pit
// crew's pressure change.
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "common/trace.h"
#include "presentation/specialfx.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "shell/scene_list.h"
#include "vehicle/hdvehicle.h"

namespace {

constexpr double kCelsiusToKelvin = 273.16;
constexpr double kPi = 3.141592653589793;
constexpr double kHalfPi = kPi / 2;
constexpr double kTwoPi = 2 * kPi;
constexpr double kHalfRateTire = 0.9200000166893005;
constexpr double kTwoOverPi = 0.6366197723675814;

// The current track's "TireHeatMult"; 1.0 when missing or not a finite number.
double TireHeatMult() {
  char text[64];
  if (ReadSeasonRaceKey(text, sizeof text, "TireHeatMult", nullptr) != 0) return 1.0;
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  // strtod leaves end at the start when it read no number. "1.5abc" gives 1.5, while "abc" and
  // "inf" give 1.0.
  return end != text && std::isfinite(v) ? v : 1.0;
}

// The highest wet grip among the track's surfaces (0 without surfaces).
double BestWetGrip() {
  double best = 0;
  bool any = false;
  for (const TerrainSurface& s : gSpecialFX.surfaces) {
    const double g = static_cast<double>(s.dryGrip) - static_cast<double>(s.wetLoss);
    // The flag lets the first surface set the value even when its wet grip is negative, so the
    // starting 0 does not act as a floor.
    if (!any || g > best) best = g;
    any = true;
  }
  return best;
}

}  // namespace

void HDVehicle::BuildTire(int32_t index) {
  if (index < 0 || index >= 4) return;
  HDCorner& c = corners[index];
  const TireCompound* compound = tireBrand ? tireBrand->CompoundByIndex(compoundIndex) : nullptr;
  // Mutes the SW_TRACE messages while the race runs; the Warn calls below do not depend on it.
  const bool quiet = gGame.phase == Game::kRun;
  char text[256];
  // Without a compound the tyre keeps zero values (no tyre force): every state stays
  // finite, and the radius stays the chassis build's.
  const double radius = c.radius;
  {
    // Clearing comes first on every build, so a branch below that only warns leaves its value at
    // 0. setPressure_kpa is not cleared: it is an input, and a pressure set through
    // SetCornerAdjustment has to survive the rebuild.
    c.radiusGrowth = c.halfWidth = c.halfLength = c.tireRate = c.tireDamper = 0;
    c.lobeAmplitude = c.lobePhase = c.lobeFadeSpeed = c.lobes = 0;
    c.slipSpeedScale = c.inverseSlipSpeedScale = c.speedGripFalloff = c.loadShift = 0;
    c.loadCurve = LoadCurve();
    c.latGrip = c.latWetLoss = c.longGrip = c.longWetLoss = c.refLatGrip = c.refLongGrip = 0;
    c.latPeak = c.longPeak = TirePeakSlip();
    c.latCurve = c.brakingCurve = c.tractiveCurve = nullptr;
    c.frictionMultiplier = 0;
    c.camberCoefficient = c.camberKnee = c.camberSineFrequency = c.camberFadeFrequency = c.camberLongLoss = 0;
    c.tireRollingResistance = c.gripFactor = 0;
    c.carcassTemp_k = c.startTemp_k = c.pressurePerKelvin = c.springBase = c.ratePerKpa = 0;
    c.optimumTemp_k = c.inverseOptimumTemp = c.coldSlope = c.hotSlope = c.blowOutTemp_k = 0;
    c.optimumPressureBase = c.optimumPressureRise = c.pressureGripSlope = 0;
    c.rollingHeat = c.slidingHeat = c.airTreadRate = c.wearRate = c.wear = 0;
    for (double& t : c.transfer) t = 0;
    for (double& t : c.inverseHeatDistrib) t = 0;
    c.cut = 0;
  }
  c.radius = radius;
  if (!compound) return;
  const TireWheelParams& w = compound->wheels[index];

  // 1. Radius and the ripple.
  c.radius = w.radius;
  c.radiusGrowth = w.radiusRpm;
  c.lobeAmplitude = w.lobeLift;
  c.lobePhase = w.lobePeak;
  c.lobeFadeSpeed = std::fabs(w.lobeZeroLiftSpeed);
  c.lobes = w.lobesPerRev;
  // An amplitude of 0 makes UpdateGroundContact skip the ripple. That happens when the dwell fills
  // a whole turn or there are no lobes.
  if (w.lobeDwell >= kTwoPi || !(w.lobesPerRev > 0)) c.lobeAmplitude = 0;

  // 2. Patch, vertical rate and damping, speed effects, load sensitivity.
  c.halfWidth = w.width * 0.45;
  c.halfLength = w.width * 0.15;
  c.springBase = w.springBase;
  c.ratePerKpa = w.springKpa;
  c.tireRate = TireCompound::TemperatureScaled(w, c.setPressure_kpa);
  c.tireDamper = w.damper;
  c.speedGripFalloff = w.speedEffects[0];
  c.loadShift = w.speedEffects[1];
  FitCubicSegment(w.loadSens[0], w.loadSens[1], w.loadSens[2], c.loadCurve);

  // 3. Grips with the tyre-grip upgrade.
  const double up = upgrade[0];
  // The loss is the dry-to-wet difference, so the contact code can subtract wetness times loss.
  // Dry 1.6, wet 1.1 and an upgrade of 1.05 give 1.68 and 0.525, so full wetness leaves 1.155.
  c.refLatGrip = c.latGrip = w.dryLatLong[0] * up;
  c.latWetLoss = (w.dryLatLong[0] - w.wetLatLong[0]) * up;
  c.refLongGrip = c.longGrip = w.dryLatLong[1] * up;
  c.longWetLoss = (w.dryLatLong[1] - w.wetLatLong[1]) * up;

  // 4. Peak slips and slip curves.
  c.latPeak.Init(w.latPeak[0], w.latPeak[1], w.latPeak[2]);
  c.longPeak.Init(w.longPeak[0], w.longPeak[1], w.longPeak[2]);
  // A curve that is not found stays null; the contact code then reads it as 0.
  c.latCurve = tireBrand->CurveByName(w.latCurve);
  c.brakingCurve = tireBrand->CurveByName(w.brakingCurve);
  c.tractiveCurve = tireBrand->CurveByName(w.tractiveCurve);
  if ((!c.latCurve || !c.brakingCurve || !c.tractiveCurve) && !quiet)
    SW_TRACE(1, "Could not find one of tire slip curves %s/%s/%s", w.latCurve, w.brakingCurve, w.tractiveCurve);

  // 5. The friction multiplier: a curve value not above 0 (or no curve) gives 0.
  const double f = c.latCurve ? c.latCurve->Evaluate(1.0, 0.0001) : 0.0;
  if (f > 0) {
    c.frictionMultiplier = 1.0 / (10000.0 * f);
  } else if (c.latCurve) {
    std::snprintf(text, sizeof text, "%s: the lateral slip curve %s is not above 0 at slip 0.0001; friction multiplier 0",
                  vehicleFile_, w.latCurve);
    Warn(text);
  }

  // 6. Camber.
  if (w.camberLatLong[0] >= kHalfPi && !quiet) SW_TRACE(1, "Tire optimum camber angle should be less than 90 degrees");
  c.camberKnee = w.camberLatLong[0];
  // Puts the sine's quarter wave at the knee, where camber thrust peaks: a knee of 0.1 rad gives
  // about 15.7, and sin(1.57) is 1.
  c.camberSineFrequency = c.camberKnee > 0 ? kHalfPi / c.camberKnee : 0.0;
  c.camberCoefficient = w.camberLatLong[1];
  // The contact code multiplies this by the camber angle in radians, so 2/pi makes the loss reach
  // the compound's full value at 90 degrees.
  c.camberLongLoss = w.camberLatLong[2] * kTwoOverPi;
  // Half a cosine wave spans the range from the knee to 90 degrees, so the thrust fades to 0 for a
  // wheel lying flat. This needs a knee below 90 degrees.
  c.camberFadeFrequency = kPi / (kHalfPi - c.camberKnee);

  // 7. Temperatures, slip-speed scale, Half Rate's softer tyre, the pressure factor.
  c.startTemp_k = w.referenceTemp + kCelsiusToKelvin;
  for (double& t : c.tireTemp_k) t = c.startTemp_k;
  c.carcassTemp_k = c.startTemp_k;
  // Below this wheel speed the contact code divides slip by the fixed scale instead of the speed,
  // and the stick spring may act. Half Rate widens that range to 20.
  c.slipSpeedScale = 16.0;
  if (gPlayerFile.halfRate.value == 1) {
    c.slipSpeedScale = 20.0;
    c.springBase *= kHalfRateTire;
    c.ratePerKpa *= kHalfRateTire;
    c.tireDamper *= kHalfRateTire;
  }
  c.inverseSlipSpeedScale = 1.0 / c.slipSpeedScale;
  if (c.startTemp_k > 0) {
    // Pressure is taken as proportional to absolute temperature: 180 kPa at 360 K gives 0.5 kPa
    // per kelvin.
    c.pressurePerKelvin = c.setPressure_kpa / c.startTemp_k;
  } else {
    std::snprintf(text, sizeof text, "%s: tyre starting temperature %g K is not above 0; pressure factor 0",
                  vehicleFile_, c.startTemp_k);
    Warn(text);
  }

  // 8. Grip against temperature and pressure.
  c.optimumTemp_k = w.optimumTemp + kCelsiusToKelvin;
  c.inverseOptimumTemp = c.optimumTemp_k > 0 ? 1.0 / c.optimumTemp_k : 0.0;
  c.coldSlope = -c.inverseOptimumTemp * w.gripTempPress[0];
  c.hotSlope = c.inverseOptimumTemp * w.gripTempPress[1];
  // The temperature at which hotSlope times the excess over the optimum reaches 1. An optimum of
  // 400 K and a factor of 2 give a slope of 0.005 and a limit of 600 K. Without a hot slope the
  // limit is out of reach.
  c.blowOutTemp_k = c.hotSlope > 0 ? 1.0 / c.hotSlope + c.optimumTemp_k : DBL_MAX;
  c.optimumPressureBase = w.optimumPressureBase;
  c.optimumPressureRise = w.pressureMult;
  c.pressureGripSlope = w.gripTempPress[2];
  c.cut = 0;
  c.tireRollingResistance = w.rollingResistance;

  // 9. Heat.
  const double mult = TireHeatMult();
  c.rollingHeat = mult * w.heating[0];
  // The friction multiplier enters here and in the wear rate, so a tyre without a usable lateral
  // curve gets neither sliding heat nor wear.
  c.slidingHeat = w.heating[1] * c.frictionMultiplier * mult;
  for (int32_t k = 0; k < 3; ++k) c.transfer[k] = w.transfer[k];
  // Stored inverted so that later use can multiply; a share that is not above 0 becomes 0 rather
  // than a division by zero.
  for (int32_t k = 0; k < 2; ++k) c.inverseHeatDistrib[k] = w.heatDistrib[k] > 0 ? 1.0 / w.heatDistrib[k] : 0.0;
  c.airTreadRate = w.airTreadRate;

  // 10. Wear.
  c.wearRate = w.wearRate * static_cast<double>(gSpecialFX.playerTireWear) *
               gPlayerFile.tireWearMultiplier[PlayerFile::kCurrent].value * c.frictionMultiplier;
  c.wear = 1.0;
  // Comes last, once the temperatures, spring values and pressure factor are in place.
  c.UpdateTirePressure();

  // 11. The car's wet-grip ratio.
  const double dry = w.dryLatLong[0] + w.dryLatLong[1];
  if (dry > 0) {
    // The ratio belongs to the car, not the corner, so the tyre built last decides it. Wet grips
    // summing to 2.4, dry to 3.2 and a best surface of 0.8 give 0.6.
    wetGripRatio = (w.wetLatLong[0] + w.wetLatLong[1]) / dry * BestWetGrip();
  } else {
    wetGripRatio = 0;
    std::snprintf(text, sizeof text, "%s: tyre dry grips sum to %g; wet-grip ratio 0", vehicleFile_, dry);
    Warn(text);
  }
}

// Only kind 1, the pressure, is accepted. The value is just stored here; BuildTire turns it into
// the vertical rate and the pressure factor.
void HDVehicle::SetCornerAdjustment(int32_t corner, int32_t kind, double value) {
  if (corner < 0 || corner >= 4 || kind != 1) return;
  corners[corner].setPressure_kpa = value;
}
