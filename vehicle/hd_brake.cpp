// The high-detail car's brakes: each corner's brake built from the car and its setup,
// and over each tick its temperature, fade and disc wear up to the disc's failure.
#include <cmath>
#include <cstdio>

#include "ai/weather.h"
#include "audio/commentary.h"
#include "common/random.h"
#include "race/dynman.h"
#include "race/step_probe.h"
#include "vehicle/hdvehicle.h"
#include "vehicle/vehicle_params.h"

namespace {

constexpr double kCelsiusToKelvin = 273.16;
constexpr double kPi = 3.141592653589793;
constexpr int32_t kBrakeDuct = 30;
constexpr int32_t kBrakesRetired = 5;

// The local player's car: the first active car in control mode 0.
VehicleSlot* LocalPlayer() {
  // The bounded count keeps the loop inside the active list, and null entries are skipped.
  const int32_t n = gDynMan.ActiveCountBounded();
  for (int32_t i = 0; i < n; ++i) {
    VehicleSlot* s = gDynMan.activeList[i];
    if (s && s->dynamics.controlMode == 0) return s;
  }
  return nullptr;
}

}  // namespace

// A car value that would cause a division by zero gives a warning and a zero term, so the build
// still completes.
void HDVehicle::BuildBrake(int32_t i, const VehicleSetup& setup, const VehicleParams& p) {
  using S = VehicleSetup;
  HDCorner& c = corners[i];
  const CornerParams& k = p.corners[i];
  const SetupSetting& disc = setup.corner[i][S::kBrakeDisc];
  char text[256];
  auto warn = [&](const char* what, double v) {
    std::snprintf(text, sizeof text, "%s: corner %d %s %g is not above 0; %s", vehicleFile_, i, what, v,
                  "its term is 0");
    Warn(text);
  };
  c.frictionTorque = k.frictionTorque;
  c.brakeCapacity = c.maxBrakeTorque = k.brakeTorque;
  c.fadeRange = k.brakeFadeRange;
  c.piOverFadeRange = 0;
  if (c.fadeRange > 0)
    c.piOverFadeRange = kPi / c.fadeRange;
  else
    warn("BrakeFadeRange", c.fadeRange);
  c.brakeTemp_k = static_cast<double>(gWeatherMan.ambientTemperature_c) + kCelsiusToKelvin;
  c.brakeOptimum_k = k.brakeOptimumTemp_k;
  // Heating and cooling are multiplied by the thickest disc's value and UpdateBrake divides by the
  // current thickness. The thickest disc therefore gets the plain rates, and one of half that
  // thickness changes temperature twice as fast.
  const double largest = disc.ValueAt(disc.count > 0 ? disc.count - 1 : 0);
  c.brakeHeating = largest * k.brakeHeating;
  c.brakeCoolingBase = largest * k.brakeCooling[0];
  c.brakeCoolingPerSpeed = largest * (setup.general[kBrakeDuct].Value() * k.brakeDuctCooling + k.brakeCooling[1]);
  c.discThickness_m = disc.Value();
  if (!(c.discThickness_m > 0)) warn("BrakeDisc", c.discThickness_m);
  c.brakeWearCoefficient = 0;
  if (c.brakeOptimum_k > 0)
    c.brakeWearCoefficient = k.brakeWearRate / (c.brakeOptimum_k * c.brakeOptimum_k * c.brakeOptimum_k);
  else
    warn("BrakeOptimumTemp (K)", c.brakeOptimum_k);
  // Each build draws a new failure thickness from a normal distribution, with brakeFailure[0] as
  // mean and brakeFailure[1] as spread.
  const double failure = static_cast<double>(Random::Gaussian()) * k.brakeFailure[1] + k.brakeFailure[0];
  // Keeps the draw between 1% and 99% of the disc, so a disc of positive thickness starts unfailed
  // and fails before it reaches zero.
  c.failureThickness = std::fmin(std::fmax(failure, 0.01 * c.discThickness_m), 0.99 * c.discThickness_m);
  c.discInertia = k.brakeDiscInertia;
  c.wheelInertia = c.discInertia * c.discThickness_m + c.spinInertia;
  c.inverseWheelInertia = c.wheelInertia > 0 ? 1.0 / c.wheelInertia : 0.0;
  c.appliedBrakeTorque = 0;
  c.groundQuery = HatQuery();
  c.wetness = 0;
  c.surfaceGrip = 1.0;
  c.setPressure_kpa = setup.corner[i][S::kPressure].Value();
}

// Advances one brake by dt. Wear uses the temperature from the start of the tick, and the
// temperature is stepped after wear, fade and failure are settled.
void HDCorner::UpdateBrake(double dt, const PModelBody& carrier) {
  const double ta = static_cast<double>(gWeatherMan.ambientTemperature_c) + kCelsiusToKelvin;
  const double tt = static_cast<double>(gWeatherMan.trackTemperature_c) + kCelsiusToKelvin;
  const double power = std::fabs(spin) * appliedBrakeTorque;
  const double heat = power * brakeHeating;
  // Forward is the carrier's -z: a carrier going backwards cools as one at rest.
  const Mat3& m = carrier.orientation;
  const double vz = carrier.velocity.x * m.m[2] + carrier.velocity.y * m.m[5] + carrier.velocity.z * m.m[8];
  const double s = vz > 0 ? 0.0 : -vz;
  // Cooling pulls towards the mean of air and track temperature, faster with forward speed. At
  // this point dT is still to be divided by a thickness.
  double dT = (s * brakeCoolingPerSpeed + brakeCoolingBase) * ((ta + tt) / 2 - brakeTemp_k) + heat;
  if (discThickness_m > failureThickness) {
    // Wear follows the cube of temperature. BuildBrake divided the rate by the optimum cubed, so
    // wear at the optimum is brakeWearRate * power * dt, and at 1.1 times the optimum it is 1.331
    // times that.
    discThickness_m -= brakeTemp_k * brakeTemp_k * brakeTemp_k * brakeWearCoefficient * power * dt;
    if (discThickness_m <= failureThickness) {
      VehicleSlot* player = LocalPlayer();
      if (player && player->scoring.retireReason == 0) player->scoring.retireReason = kBrakesRetired;
      // Failure removes the disc and its capacity and holds the temperature for this tick. With
      // the thickness at 0, later ticks take the outer else branch and divide by failureThickness
      // instead.
      dT = discThickness_m = brakeCapacity = 0;
    } else {
      dT /= discThickness_m;
      const double off = std::fabs(brakeTemp_k - brakeOptimum_k);
      if (off <= fadeRange) {
        // Capacity is full at the optimum, 0.75 of the maximum half a fade range away and 0.5 at
        // the edge, where it meets the constant value used beyond. With a fade range of 0, just
        // the exact optimum reaches this line and gives full capacity.
        brakeCapacity = (std::cos(off * piOverFadeRange) * 0.25 + 0.75) * maxBrakeTorque;
      } else {
        if (brakeCapacity > 0.5 * maxBrakeTorque) {
          race::NoteStep("Commentary::OnPaceLapUpdate", index);
          gCommentary.OnPaceLapUpdate();
        }
        brakeCapacity = 0.5 * maxBrakeTorque;
      }
    }
  } else {
    dT = failureThickness > 0 ? dT / failureThickness : 0.0;
  }
  brakeTemp_k += dT * dt;
  // A thinner disc is lighter to turn, so the wheel's inertia and its inverse must follow the
  // wear.
  wheelInertia = discInertia * discThickness_m + spinInertia;
  inverseWheelInertia = wheelInertia > 0 ? 1.0 / wheelInertia : 0.0;
}
