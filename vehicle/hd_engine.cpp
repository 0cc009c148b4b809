// The engine and gearbox of the high-detail car: the build of their fields and the
// torque table, the per-tick controls (shifts, limiters, idle, starter, misfire, fuel
// feed), the housekeeping after the tick (fuel, heat, pressures, life and failure) and
// the services the dynamics object and the driving-aid keys call.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "ai/steward.h"
#include "ai/weather.h"
#include "common/random.h"
#include "common/trace.h"
#include "engine/vidman.h"
#include "frontend/options.h"
#include "presentation/message_display.h"
#include "presentation/specialfx.h"
#include "race/dynman.h"
#include "race/event_message.h"
#include "race/event_queue.h"
#include "race/step_probe.h"
#include "shell/control_binding.h"
#include "shell/game.h"
#include "shell/hwinput.h"
#include "shell/plrfile.h"
#include "vehicle/hdvehicle.h"
#include "vehicle/vehicle_params.h"

namespace {

constexpr double kCurveStep = 32.0;
constexpr double kCelsiusToKelvin = 273.16;
constexpr double kBoilingWater_k = 373.16;
constexpr double kFuelDensity = 0.726;
constexpr double kRpmToRadPerSecond = 0.09549296585513721;
constexpr double kOilPressurePerSpeed = 0.5358549222797928, kWaterPressurePerSpeed = 0.30162500000000003;
constexpr double kPi = 3.141592653589793;
// sin(pi x 373.16 / (2 x water)) written as one constant over 2 x water.
constexpr double kWaterBoilPhase = 1172.3167146135672;
// Smallest normal positive double. WearOutEngine stores it as the remaining life, and FailureTree
// compares against it to recognise that case.
constexpr double kWornOut = 2.2250738585072014e-308;
constexpr int32_t kEngineBrakingMap = 41;
constexpr int32_t kStarterControl = 44;
constexpr int32_t kRetiredEngine = 1, kRetiredFuel = 8;
constexpr int32_t kRaceControlCategory = 4, kEngineFailedEvent = 41;

VehicleSlot* SlotOf(int32_t slot) { return slot >= 0 && slot < DynMan::kSlotCount ? &gDynMan.slots[slot] : nullptr; }

double Speed(const PModelBody* b) { return b ? std::sqrt(Dot(b->velocity, b->velocity)) : 0.0; }

// 2^((x - base) / spread); a spread that is not above 0 counts nothing.
double LifeTerm(double x, const double (&k)[2]) { return k[1] > 0.0 ? std::exp2((x - k[0]) / k[1]) : 0.0; }

// The uniform table read smoothly at position p (>= 0, finite).
double TableAt(double p, int64_t i) {
  // The double modulo brings negative indices into 0..255 as well: -1 becomes 255.
  const uint32_t a = static_cast<uint32_t>(((i % 256) + 256) % 256);
  const double u0 = Random::UniformEntry(a), u1 = Random::UniformEntry(a + 1);
  return u0 + (p - static_cast<double>(i)) * (u1 - u0);
}

}  // namespace

// Reads ratio, revLimit, highIdle and forwardGears from the driveline, so those must be set before
// this runs.
bool HDVehicle::BuildEngine(const VehicleSetup& setup, const VehicleParams& p) {
  HDDriveline& d = driveline;
  HDEngine& e = engine;
  // The body's build set the radiator's cooling.
  const double cooling[3] = {e.coolingBase, e.coolingPerStep, e.radiatorCooling};
  // Resets every engine field, timers, wear and effects included. The three cooling values survive
  // only because they were copied out first.
  e = HDEngine();
  e.coolingBase = cooling[0], e.coolingPerStep = cooling[1], e.radiatorCooling = cooling[2];
  d.engineOn = false;
  d.engineSpeed = d.savedEngineSpeed = d.gearboxSpeed = d.savedGearboxSpeed = 0;
  e.idleThrottle = p.idleThrottle;
  e.revWindow = p.revLimitLogic;
  e.engineBrakingMap = setup.general[kEngineBrakingMap].Value() * kRpmToRadPerSecond;
  e.speedLimiter = p.speedLimiter;
  e.onboardStarter = p.onboardStarter;
  for (int32_t k = 0; k < 3; ++k) e.starterTiming[k] = p.starterTiming[k];
  // The tick length is folded in here, so UpdateEngine subtracts burn times this with no dt of its
  // own. A changed timeStep needs a rebuild.
  e.fuelMultiplier = static_cast<double>(gSpecialFX.PlayerFuelMult()) * timeStep *
                     gPlayerFile.fuelConsumptionMultiplier[PlayerFile::kCurrent].value;

  // The torque table: one entry per 32 rad/s up to the first beyond twice the last point.
  const int32_t points = std::clamp(p.torquePointCount, 0, VehicleParams::kMaxTorquePoints);
  double top = points > 0 ? 2.0 * p.torquePoints[points - 1].speed : 0.0;
  char text[512];
  if (!(std::isfinite(top) && top > 0.0 && top <= HDDriveline::kMaxTorqueTop)) {
    std::snprintf(text, sizeof text, "%s: the torque curve's top speed %g is unusable; two entries kept",
                  vehicleFile_, top);
    Warn(text);
    top = kCurveStep;
  }
  d.torqueTop = top;
  // With a last torque point at 1000 rad/s, top is 2000, floor(2000 / 32) is 62 and the count is
  // 64, so the last entry stands at 2016. The array size caps the count.
  d.torqueCount = std::min(2 + static_cast<int32_t>(std::floor(top / kCurveStep)), HDDriveline::kMaxTorqueEntries);
  bool warned = false;
  for (int32_t i = 0; i < d.torqueCount; ++i) {
    double closed = 0, full = 0;
    p.EngineTorqueAt(kCurveStep * i, closed, full);
    // throttleTorque holds only what full throttle adds to the closed-throttle curve. The sum of
    // both entries is the full torque, which ApplyTorqueUpgrades relies on.
    float c = static_cast<float>(closed), f = static_cast<float>(full - closed);
    if (!std::isfinite(c) || !std::isfinite(f)) {
      if (!warned) {
        std::snprintf(text, sizeof text, "%s: a torque-curve entry is not finite; 0 used", vehicleFile_);
        Warn(text);
      }
      warned = true;
      if (!std::isfinite(c)) c = 0;
      if (!std::isfinite(f)) f = 0;
    }
    d.closedTorque[i] = c;
    d.throttleTorque[i] = f;
  }
  ApplyAeroUpgrades();
  // Must follow the table loop, because it rescales the entries in place. A second call on the
  // same table would apply the gains twice.
  ApplyTorqueUpgrades();

  const double ambient = static_cast<double>(gWeatherMan.ambientTemperature_c) + kCelsiusToKelvin;
  e.optimumOil_k = p.optimumOilTemp_k;
  // Oil starts halfway between ambient and its optimum: 293 K and 373 K give 333 K. Water starts
  // at ambient.
  oilTemp_k = (ambient + p.optimumOilTemp_k) / 2;
  waterTemp_k = ambient;
  e.combustionHeat = p.combustionHeat;
  e.engineSpeedHeat = p.engineSpeedHeat;
  e.oilMinimumCooling = p.oilMinimumCooling;
  e.waterMinimumCooling = p.waterMinimumCooling;
  e.oilWaterTransfer[0] = p.oilWaterHeatTransfer[0];
  e.oilWaterTransfer[1] = p.oilWaterHeatTransfer[1];
  for (int32_t k = 0; k < 2; ++k) e.lifeSpeed[k] = p.lifetimeEngineRpm[k], e.lifeTemp[k] = p.lifetimeOilTemp[k];
  if (!(e.lifeSpeed[1] > 0.0) || !(e.lifeTemp[1] > 0.0)) {
    std::snprintf(text, sizeof text, "%s: a LifetimeEngineRPM or LifetimeOilTemp spread is not above 0; its term counts 0",
                  vehicleFile_);
    Warn(text);
  }
  // A normal draw can land at or below zero, which would mean an engine failed from the start, so
  // such a draw is replaced by the plain average.
  e.life = static_cast<double>(Random::Gaussian()) * p.lifetimeVar + p.lifetimeAvg;
  if (!(e.life > 0.0)) e.life = p.lifetimeAvg;

  // Mechanical failures: never, or scaled to the race's length.
  const int32_t failures = gPlayerFile.failureRate[PlayerFile::kCurrent].value;
  // At DBL_MAX ordinary wear per tick is too small to change the value. WearOutEngine can still
  // bring such an engine to failure.
  if (failures == 0) e.life = DBL_MAX;
  if ((failures == 2 || failures == 3) && gGame.sessionType == kSessionRace && gSteward.lapsRatio != 0.0f)
    e.life /= static_cast<double>(gSteward.lapsRatio);

  // Gearbox: shift timing and automatic downshift speeds.
  e.semiAutomatic = p.semiAutomatic;
  e.allowManualOverride = p.allowManualOverride;
  e.upshiftDelay = p.upshiftDelay;
  e.downshiftDelay = p.downshiftDelay;
  // Stored negative because shiftTimer keeps counting down past zero: a clutch time of 0.2 s makes
  // the clutch phase run from 0 to -0.2.
  e.upshiftClutchTime = -p.upshiftClutchTime;
  e.downshiftClutchTime = -p.downshiftClutchTime;
  e.blipThrottle = std::clamp(p.downshiftBlipThrottle, 0.0, 1.0);
  // std::clamp passes a NaN through, and this negated test turns it into 0.
  if (!(e.blipThrottle >= 0.0)) e.blipThrottle = 0;
  const double k = gSteward.roadCourse ? 0.835 : 0.705;
  for (int32_t g = 0; g <= HDDriveline::kMaxGears; ++g) {
    double s = d.highIdle;
    // Chosen so that the engine lands at k x 0.935 of the rev limit once the lower gear is in. On
    // a road course with a limit of 1000 that is 781, so a ratio quotient of 0.8 gives a downshift
    // speed of about 625. Gears below 2 keep the high idle.
    if (g >= 2 && g <= d.forwardGears && d.ratio[g - 1] != 0.0) s = k * (d.ratio[g] / d.ratio[g - 1]) * (0.935 * d.revLimit);
    e.downshiftSpeed[g] = s < d.highIdle || !std::isfinite(s) ? d.highIdle : s;
  }
  d.gear = d.requestedGear = d.requestSource = 0;
  return true;
}

// Applies two torque gains. upgrade[4] acts at low speed and fades out at the speed of peak power,
// found first on the table's own grid. upgrade[5] grows linearly with speed and reaches its full
// factor at the rev limit. Factors of 1 leave the table untouched.
void HDVehicle::ApplyTorqueUpgrades() {
  const float t1 = static_cast<float>(upgrade[4]), t2 = static_cast<float>(upgrade[5]);
  if (t1 == 1.0f && t2 == 1.0f) return;
  HDDriveline& d = driveline;
  const float step = static_cast<float>(kCurveStep);
  float best = -FLT_MAX, R = 0.0f;
  for (int32_t i = 0; i < d.torqueCount; ++i) {
    const float x = step * static_cast<float>(i);
    const float power = (static_cast<float>(d.closedTorque[i]) + static_cast<float>(d.throttleTorque[i])) * x;
    if (power > best) best = power, R = x;
  }
  const float X = static_cast<float>(d.revLimit);
  const bool use_low = R > 0.0f && std::isfinite(R);
  const bool use_high = X > 0.0f && std::isfinite(X);
  for (int32_t i = 0; i < d.torqueCount; ++i) {
    const float x = step * static_cast<float>(i);
    const float c = static_cast<float>(d.closedTorque[i]);
    float T = c + static_cast<float>(d.throttleTorque[i]);
    // Entries without positive full-throttle torque stay as they are, so a gain never magnifies
    // drag.
    if (!(T > 0.0f)) continue;
    if (use_low) {
      const float q = x / R;
      // Falls from 1 at standstill to 0 at R. At half of R it is 1 - 1/16 = 0.9375, so a factor of
      // 1.1 acts there as 1.09375.
      const float s = 1.0f - q * q * q * q;
      if (s > 0.0f) T = ((t1 - 1.0f) * s + 1.0f) * T;
    }
    if (use_high) T = T * ((t2 - 1.0f) * x / X + 1.0f);
    // The whole gain goes into the throttle part, and the closed-throttle torque keeps its value.
    d.throttleTorque[i] = T - c;
  }
}

// Starts a shift: the box drops to neutral at once, and EngineControls engages requestedGear when
// shiftTimer runs out. A gear outside -1..forwardGears, or one already requested, is ignored.
void HDVehicle::RequestGear(int32_t gear, int32_t source) {
  HDDriveline& d = driveline;
  HDEngine& e = engine;
  if (gear < -1 || gear > d.forwardGears || gear == d.requestedGear) return;
  // Must be worked out before gear is cleared below. Reverse counts as an upshift and neutral as
  // 0, which leaves EngineControls no shift to carry on. A forward gear requested while the box is
  // already in neutral counts as up.
  const int32_t direction = gear == -1 ? 1 : gear == 0 ? 0 : (gear > d.gear ? 1 : -1);
  d.requestedGear = gear;
  d.requestSource = source;
  d.gear = 0;
  e.shiftDirection = direction;
  VehicleSlot* slot = SlotOf(slotId);
  if (direction < 1) {
    e.shiftTimer = e.downshiftDelay;
    if (slot) slot->dynamics.soundSet.PlayShiftDown();
    if (source == 0) e.shiftState = 2;
    if (source == 4) e.shiftState = 5;
  } else {
    e.shiftTimer = e.upshiftDelay;
    if (slot) slot->dynamics.soundSet.PlayShiftUp();
    if (source == 0) e.shiftState = 3;
    if (source == 4) e.shiftState = 6;
  }
  e.shiftStartTime = time;
}

// Each stage changes the throttle left by the one before, so their order matters. The idle floor
// comes after the limiters and can lift the throttle again, while misfire and fuel feed multiply
// last and so reduce the idle throttle too.
void HDVehicle::EngineControls(int32_t shift_mode, int32_t auto_clutch) {
  HDDriveline& d = driveline;
  HDEngine& e = engine;
  const double dt = timeStep;
  d.clutchOpen[1] = 0;

  // 1. The shift in progress.
  if (e.shiftDirection != 0) {
    const double spins[4] = {corners[0].spin, corners[1].spin, corners[2].spin, corners[3].spin};
    const int32_t current = d.gear;
    // TargetShaftSpeed is asked with the requested gear in place, to get the shaft speed the shift
    // has to reach. The current gear is then put back.
    d.gear = d.requestedGear;
    const double S = d.TargetShaftSpeed(spins);
    d.gear = current;
    e.shiftTimer -= dt;
    if (e.shiftTimer <= 0) d.gear = d.requestedGear;
    const double w = d.engineSpeed;
    const bool down = e.shiftDirection == -1;
    const double clutch_time = down ? e.downshiftClutchTime : e.upshiftClutchTime;
    // Matching speeds end the shift at once, even while the delay is still running.
    if (w == S) {
      d.gear = d.requestedGear;
      e.shiftDirection = 0;
    } else if (!e.semiAutomatic && auto_clutch) {
      const bool blip = shift_mode == 2 || shift_mode == 3 || gPlayerFile.autoBlip.value;
      const bool lift = shift_mode == 1 || shift_mode == 3 || gPlayerFile.autoLift.value;
      if (down && blip && w < S) throttle = std::max(throttle, e.blipThrottle);
      if (!down && lift && w > S) throttle = 0;
      // The clutch closes linearly after the gear is in. With a clutch time of -0.2, a timer of
      // -0.05 gives 0.75 open, and at -0.2 the shift is over. The max keeps a clutch that is
      // already further open.
      if (e.shiftTimer < 0) {
        if (e.shiftTimer > clutch_time)
          d.clutchOpen[0] = std::max(d.clutchOpen[0], 1.0 - e.shiftTimer / clutch_time);
        else
          e.shiftDirection = 0;
      }
    } else if (e.semiAutomatic) {
      if (down && w < S) throttle = std::max(throttle, e.blipThrottle);
      if (!down && w > S) throttle = 0;
      // Here the shift also waits for the gearbox shaft to reach the target speed, so
      // shiftDirection can stay set after the clutch has closed.
      if (e.shiftTimer < 0) {
        if (e.shiftTimer > clutch_time)
          d.clutchOpen[1] = 1.0 - e.shiftTimer / clutch_time;
        else if (d.gearboxSpeed == S)
          e.shiftDirection = 0;
      }
    }
    VehicleSlot* slot = SlotOf(slotId);
    if (e.shiftDirection == -1 && d.requestedGear >= 1 && brake > 0 && fuelLoad > 0 && d.engineSpeed > d.revLimit * 0.5 &&
        slot)
      slot->dynamics.PostEffectEvent();
  }

  // 2. Rev limiter and pit speed limiter.
  const double w = d.engineSpeed;
  const double t0 = throttle;
  bool limited = false;
  // The limit falls linearly over a window centred on the rev limit. With a limit of 1000 and a
  // window of 20 it is 1 at 990, 0.5 at 1000 and 0 at 1010.
  if (w > d.revLimit - e.revWindow / 2) {
    const double limit = (d.revLimit + e.revWindow / 2 - w) / e.revWindow;
    if (limit < throttle) throttle = std::max(limit, 0.0);
    limited = true;
  }
  if (e.limiterOn && d.gear != 0 && d.gear >= -1 && d.gear <= d.forwardGears) {
    const double ratio = d.ratio[d.gear < 0 ? 0 : d.gear];
    double radius = 0;
    int32_t driven = 0;
    for (int32_t i = 0; i < 4; ++i)
      if (d.Driven(i)) radius += corners[i].radius, ++driven;
    if (ratio != 0.0 && driven > 0) {
      // Speed is derived from the engine through the gear and the mean driven radius, not from the
      // body, so wheelspin counts as speed. Neutral was excluded above because it has no ratio;
      // ratio[0] belongs to reverse.
      const double v = std::fabs(radius / driven / ratio * w);
      const double k = e.speedLimiter ? 0.5 : 1.0;
      const double limit = (static_cast<double>(gSteward.pitSpeedLimit) - v) / k;
      if (limit < throttle) throttle = std::max(limit, 0.0);
      limited = true;
    }
  }
  // Keeps the largest cut seen: a throttle reduced from 1 to 0.5 gives 0.083.
  if (limited) e.throttleCut = std::max(e.throttleCut, (t0 - throttle) * 0.166);

  // 3. Idle throttle and the stall restart.
  if (w < d.highIdle) {
    // Full idle throttle up to the low idle, then a linear fade to 0 at the high idle. If both
    // speeds are equal the first case is taken, so the division never sees 0.
    const double idle =
        w <= d.lowIdle ? e.idleThrottle : e.idleThrottle * (d.highIdle - w) / (d.highIdle - d.lowIdle);
    throttle = std::max(throttle, idle);
  }
  const ControlBinding& starter = gHWInput.controls[kStarterControl];
  const bool starter_unbound = starter.kind == ControlBinding::kKey && starter.keyCode == ControlBinding::kUnboundKey;
  // The automatic restart is for players with no starter key bound. The timer test keeps it from
  // starting again while the starter is already turning.
  if (w <= d.lowIdle / 128 && e.starterTimer <= 0 && gGame.racePhase != 2 && !gOptions.IsFrontEndActive() &&
      starter_unbound && CanStartEngine()) {
    RequestGear(0, 4);
    StartEngine(false);
  }

  // 4. The starter.
  if (e.starterTimer > 0) {
    e.starterTimer -= dt;
    // The engine gets its speed in one step when the starter time ends.
    if (e.starterTimer <= 0 && d.engineSpeed < d.lowIdle) d.engineSpeed = d.lowIdle;
  }

  // 5. A damaged engine misfires.
  if (e.extraWear > 0) {
    // fmod keeps the phase small enough for the integer cast below, and the finite test guards
    // that cast, for example when revLimit is 0.
    const double p = std::fabs(std::fmod(gVidMan.raceClock * 11.5 / d.revLimit * d.engineSpeed, 2147483647.0));
    if (std::isfinite(p)) {
      const double n = TableAt(p, static_cast<int64_t>(p));
      // The noise enters squared, so mild values hardly matter. With extraWear 0.25, a reading of
      // 1 leaves 0.75 of the throttle and 0.5 leaves 0.94.
      throttle = throttle * (1.0 - n * e.extraWear * n);
    }
  }

  // 6. Fuel starvation.
  throttle = throttle * FuelFeed();
}

// Depends on model time alone and moves through four table entries per second. FuelFeed and
// FuelPressure therefore waver together when called at the same time.
double HDVehicle::FuelNoise() const {
  double p = time * 4;
  if (!(std::fabs(p) < 1e15)) p = 0;
  // Ties to even, as the rounding mode does.
  const int64_t i = static_cast<int64_t>(std::nearbyint(p - 0.5));
  // For p = 3 the tie gives i = 2 and a fraction of 1, which reads entry 3 just as i = 3 with a
  // fraction of 0 would, so there is no jump at whole numbers.
  return TableAt(p, i);
}

double HDVehicle::FuelFeed() const {
  const double fuel = fuelLoad;
  if (!driveline.engineOn) return 0;
  if (fuel >= 0.9) return 1.0;
  if (!(fuel > 0)) return 0;
  // At 0.4 of fuel the range is 0.5 to 2.0, capped at 1, so a noise of 0.2 feeds 0.8. At 0.9 the
  // lower end is 1.0, which joins the full feed without a step.
  const double lo = fuel + 0.1;
  return std::min(1.0, lo + FuelNoise() * ((fuel + 1.6) - lo));
}

double HDVehicle::FuelPressure() const {
  const double fuel = fuelLoad;
  if (fuel >= 4.4) return 58.5;
  if (!(fuel > 0)) return 0;
  // The two bounds meet at 1 when fuel is 4.4, so the pressure joins the constant 58.5 smoothly.
  // At 2.0 it wavers between 23.4 and 29.25 for noise from 0 to 1.
  const double lo = std::max(0.0, fuel - 0.4) * 0.25, hi = std::min(fuel, 4.0) * 0.25;
  return (lo + FuelNoise() * (hi - lo)) * 58.5;
}

void HDVehicle::UpdateEngine() {
  race::NoteStep("HDVehicle::UpdateEngine", slotId);
  if (!Ready()) return;
  HDDriveline& d = driveline;
  HDEngine& e = engine;
  const double w = std::fabs(d.engineSpeed), dt = timeStep;
  const double ambient = static_cast<double>(gWeatherMan.ambientTemperature_c) + kCelsiusToKelvin;
  VehicleSlot* slot = SlotOf(slotId);

  // 1. Fuel.
  double burn = 0;
  if (fuelLoad > 0) {
    // Also serves as the combustion heat below, so an empty tank adds none.
    burn = fuelConsumption * throttle * w;
    fuelLoad -= burn * e.fuelMultiplier;
    if (fuelLoad <= 0) {
      fuelLoad = 0;
      if (slot && slot->scoring.retireReason == 0) slot->scoring.retireReason = kRetiredFuel;
    }
    if (fuelTank) {
      // The extra 1.0 keeps the mass above zero when the tank is empty, so the inverse stays
      // finite. A load of 100 gives 73.6.
      fuelTank->mass = fuelLoad * kFuelDensity + 1.0;
      fuelTank->inverseMass = 1.0 / fuelTank->mass;
    }
  }

  // 2-5. Oil and water heat, their pressures.
  const double k = e.oilWaterTransfer[0] + (oilTemp_k > e.optimumOil_k - 10 ? e.oilWaterTransfer[1] * w : 0.0);
  // Taken before either temperature changes. The same q leaves the oil and enters the water, and
  // it turns negative when the water is hotter.
  const double q = (oilTemp_k - waterTemp_k) * k;
  oilTemp_k += dt * ((ambient - oilTemp_k) * e.oilMinimumCooling + w * e.engineSpeedHeat + burn * e.combustionHeat - q);
  double target = w * kOilPressurePerSpeed;
  // The factor is 1 at the optimum and drops as the oil gets hotter: 10 percent above it, in
  // kelvin, leaves about 0.99.
  if (oilTemp_k > e.optimumOil_k) target *= std::max(0.0, std::sin(kPi * e.optimumOil_k / (2 * oilTemp_k)));
  e.oilPressure += (target - e.oilPressure) * dt * 4;
  const double vz = body->velocity.x * body->orientation.m[2] + body->velocity.y * body->orientation.m[5] +
                    body->velocity.z * body->orientation.m[8];
  // Forward travel is along the body's negative z axis. Moving backward gives the radiator only a
  // fifth of the speed as airflow.
  const double air = vz < 0 ? -vz : 0.2 * vz;
  waterTemp_k += dt * ((ambient - waterTemp_k) * (air * e.radiatorCooling + e.waterMinimumCooling) + q);
  target = w * kWaterPressurePerSpeed;
  if (waterTemp_k > kBoilingWater_k) target *= std::max(0.0, std::sin(kWaterBoilPhase / (2 * waterTemp_k)));
  e.waterPressure += (target - e.waterPressure) * dt * 4;

  // 6. Engine life.
  double& L = e.life;
  // Life above 0 is running wear. From 0 down to -15.4 it is a countdown that fades the effects of
  // a failed engine.
  if (L > 0) {
    // FailureTree needs the value from before this tick's wear to recognise kWornOut.
    const double before = L;
    const double speed_term = LifeTerm(w, e.lifeSpeed), temp_term = LifeTerm(oilTemp_k, e.lifeTemp);
    // With both terms at 1 and no extra wear, one unit of life goes per second.
    L -= dt * ((speed_term + temp_term) * 0.5 + e.extraWear);
    if (!(L > 0)) FailEngine(before, speed_term > temp_term);
  } else if (L >= -15.4) {
    // The countdown runs only while the car is nearly stopped, so the effects keep their strength
    // as long as it rolls.
    if (Speed(body) < 5.0) {
      const double was = L;
      L -= dt;
      // Testing for the crossing halves the effects once and not on every later tick.
      if (was >= -10.1 && L < -10.1) {
        e.effects[2] = 0;
        e.effects[0] *= 0.5;
        e.effects[1] *= 0.5;
      }
      if (L < -15.4) {
        e.effects[0] = e.effects[1] = e.effects[2] = 0;
        if (gPlayerFile.noAiControl.value == 0) gOptions.SelectTracksideCamera(0, -1.0f);
      }
    }
  } else if (e.extraWear > 0) {
    e.extraWear = std::min(0.6, e.extraWear + dt * 0.002);
  }
}

// Life is zeroed first because FailureTree may grant a new short one. When that runs out this is
// called again, and the effect left from the first time leads to the final failure. The message,
// line-up removal and retire reason apply to either outcome.
void HDVehicle::FailEngine(double life_before, bool speed_wear) {
  HDEngine& e = engine;
  e.life = 0;
  gMessageDisplay.PostMessageLine("Engine Damaged", 3, MessageDisplay::kColourByLevel, false);
  gSteward.RemoveFromLineUp(slotId);
  VehicleSlot* slot = SlotOf(slotId);
  if (slot && slot->scoring.retireReason == 0) slot->scoring.retireReason = kRetiredEngine;
  if (gGame.sessionType == kSessionWarmup) {
    EventMessage* m = gOutgoingQueue.Post();
    if (m) m->EncodeHeader(kRaceControlCategory, kEngineFailedEvent, 0, slotId,
                           EventMessage::FloatBits(static_cast<float>(time)), 0);
  }
  if (!FailureTree(e, life_before, speed_wear)) return;
  HDDriveline& d = driveline;
  for (int32_t i = 0; i < d.torqueCount && i < HDDriveline::kMaxTorqueEntries; ++i) d.throttleTorque[i] = 0;
}

// Answers false when the engine runs on damaged and true when it is finished. Only an engine with
// no effect set can get the damaged outcome.
bool HDVehicle::FailureTree(HDEngine& e, double life_before, bool speed_wear) {
  const bool f = life_before != kWornOut || static_cast<double>(Random::NextSigned()) > 0.3;
  const double u = Random::Uniform();
  double* v = e.effects;
  if (v[0] == 0 && v[1] == 0 && v[2] == 0) {
    if (u < 0.5 && f) {
      // Damaged: the engine runs on with one effect and a short life.
      double w = speed_wear ? u + 0.04 : u - 0.04;
      if (w < 0) w = 0;
      // The same draw picks the effect and the remaining life, and the 0.04 shift makes the cause
      // count. A draw of 0.2 becomes 0.24 after speed wear and gives a life of 241, or 0.16 after
      // heat and 161.
      if (w < 0.3) {
        v[0] = Random::NextSigned() * 0.4 - 0.1;
        e.life = w * 1000 + 1;
      } else if (w < 0.4) {
        v[1] = Random::NextSigned() * 0.4 - 0.1;
        e.life = (w - 0.3) * 450 + 1;
      } else {
        v[2] = Random::NextSigned() * 0.4 - 0.1;
        e.life = (std::min(w, 0.5) - 0.4) * 50 + 1;
      }
      e.extraWear = Random::NextSigned() * 0.1 + 0.15;
      return false;
    }
    if (u >= 0.5 && f) {
      const double r = Random::Uniform();
      if (r < 0.4)
        v[0] = 1.0;
      else if (r < 0.65)
        v[1] = 1.0;
      else if (r < 0.9)
        v[2] = 1.0;
    }
  }
  // The final failure: the engine only drags from now on.
  if (v[0] != 0) {
    v[0] = 1 - Random::Uniform() * 0.3;
    const double r = Random::Uniform();
    if (r < 0.2) v[1] = r + 0.1;
  } else if (v[1] != 0) {
    v[1] = 1 - Random::Uniform() * 0.3;
    const double r = Random::Uniform();
    if (r < 0.2)
      v[0] = r + 0.1;
    else if (r < 0.8)
      v[2] = 1 - Random::Uniform() * 0.3;
  } else if (v[2] != 0) {
    v[2] = 1 - Random::Uniform() * 0.3;
    v[1] = 1 - Random::Uniform() * 0.3;
  }
  e.extraWear = 0;
  return true;
}

// A normal start only sets the timer, and EngineControls raises the speed when it expires. An
// instant start lifts the engine to low idle here and plays no sound.
void HDVehicle::StartEngine(bool instant) {
  HDDriveline& d = driveline;
  d.engineOn = true;
  if (instant) {
    if (d.engineSpeed < d.lowIdle) d.engineSpeed = d.lowIdle;
    return;
  }
  const double* s = engine.starterTiming;
  if (d.engineSpeed < d.lowIdle) engine.starterTimer = Random::NextSigned() * s[1] + s[2] + s[0];
  if (VehicleSlot* slot = SlotOf(slotId)) slot->dynamics.soundSet.TriggerSound(40, 2, 1.0f, 1.0f);
}

bool HDVehicle::CanStartEngine() const {
  if (!(engine.life > 0) || !(fuelLoad > 0) || !driveline.engineOn) return false;
  if (engine.onboardStarter) return true;
  const VehicleSlot* slot = slotId >= 0 && slotId < DynMan::kSlotCount ? &gDynMan.slots[slotId] : nullptr;
  return slot && slot->dynamics.pitState.standIns.inStall && Speed(body) < 1.0;
}

void HDVehicle::WearOutEngine() {
  // A tiny positive life sends the next UpdateEngine through the wear branch and FailEngine,
  // whereas 0 would skip straight to the countdown. The comparison leaves an engine that has
  // already failed alone.
  if (engine.life > kWornOut) engine.life = kWornOut;
}

void HDVehicle::SetSpeedLimiter(bool on, bool silent) {
  HDEngine& e = engine;
  // Returning when nothing changes keeps the sound to real switches. A car without a speed limiter
  // still gets the flag, and EngineControls then holds the speed with a wider band.
  if ((e.limiterOn != 0) == on) return;
  e.limiterOn = on ? 1 : 0;
  if (silent || !e.speedLimiter) return;
  const float volume = 1.0f - Random::Uniform() * 0.15f;
  const float pitch = 1.0f + Random::NextSigned() * 0.1f;
  if (VehicleSlot* slot = SlotOf(slotId)) slot->dynamics.soundSet.TriggerSound(41, 2, volume, pitch);
}
