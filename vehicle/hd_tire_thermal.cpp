// A tyre of the high-detail car over the tick: tread and carcass temperatures, the
// pressure of the gas inside, wear, the grip factor, and the cut tyre.
#include <algorithm>
#include <cmath>

#include "ai/weather.h"
#include "vehicle/hdvehicle.h"

namespace {

constexpr double kCelsiusToKelvin = 273.16;
constexpr double kCarcassMin_k = 273.16, kCarcassMax_k = 546.32;
constexpr double kWornOut = 0.6875;

}  // namespace

void HDCorner::UpdateTirePressure() {
  pressure_kpa = pressurePerKelvin * carcassTemp_k;
  tireRate = pressure_kpa * ratePerKpa + springBase;
}

void HDCorner::UpdateTireThermal(double dt) {
  const double ta = static_cast<double>(gWeatherMan.ambientTemperature_c) + kCelsiusToKelvin;
  const double tt = static_cast<double>(gWeatherMan.trackTemperature_c) + kCelsiusToKelvin;
  const double tw = static_cast<double>(gWeatherMan.rain);

  // 1. Heat from rolling and from sliding.
  const double qr = deflection > 0 ? std::fabs(spin) * rollingHeat * deflection : 0.0;
  const double qs0 = tireLoad > 0 ? (1.0 - rootAdhesion) * surfaceGrip * tireLoad : 0.0;
  const double qs = qs0 * slidingHeat;

  // 2. The spread over the three zones by camber and by pressure off its optimum.
  const double optimum = optimumPressureBase + optimumPressureRise * tireLoad;
  const double a = std::clamp(inverseHeatDistrib[0] * camber, -1.0, 1.0);
  const double p = std::clamp((optimum - pressure_kpa) * inverseHeatDistrib[1], -1.0, 1.0);
  const double weight[3] = {(p / 2 - a + 1.5) / 3, (1.5 - p) / 3, (p / 2 + a + 1.5) / 3};
  const double cw = tw + wetness + 1.0;

  // 3. Each zone from its own temperature before this step; the carcass exchanges with
  // the zones in turn.
  const double speed = wheel ? wheel->velocity.Length() : 0.0;
  for (int32_t z = 0; z < 3; ++z) {
    const double t0 = tireTemp_k[z], w = weight[z];
    double t = t0 + dt * w * (qr + qs);
    if (deflection > 0) t += (tt - t0) * dt * w * cw * transfer[0];
    const double d = (carcassTemp_k - t0) * dt * airTreadRate;
    t += (ta - t0) * (speed * transfer[2] + transfer[1]) * cw * dt + d;
    tireTemp_k[z] = t;
    carcassTemp_k -= d;
  }

  // 4, 5. The carcass's bounds; the pressure follows it.
  carcassTemp_k = std::clamp(carcassTemp_k, kCarcassMin_k, kCarcassMax_k);
  UpdateTirePressure();
  const double tm = (tireTemp_k[0] + tireTemp_k[1] + tireTemp_k[2]) / 3;

  // 6, 7. Wear down to the cut; a tread beyond the blow-out temperature cuts too.
  if (wear > kWornOut) {
    const double r = tm * inverseOptimumTemp;
    wear -= (std::fabs(a) + std::fabs(p) + 4) / 6 * wearRate * r * r * qs0 * dt;
    if (wear <= kWornOut) {
      wear = kWornOut;
      CutTire();
    }
  }
  if (tm > blowOutTemp_k) CutTire();

  // 8. Grip off the optimum temperature and pressure; without an optimum pressure
  // above 0 the pressure term is dropped.
  double g = (tm - optimumTemp_k) * (tm >= optimumTemp_k ? hotSlope : coldSlope);
  if (optimum > 0) g += pressureGripSlope / optimum * std::fabs(pressure_kpa - optimum);
  g = std::min(g, 1.0);
  gripFactor = (1.0 - g * g / 2) * wear;
}

void HDCorner::CutTire() {
  if (cut) return;
  cut = 1;
  springBase *= 0.18;
  tireDamper *= 4.0;
  latGrip *= 0.7;
  longGrip *= 0.7;
  refLatGrip *= 0.7;
  refLongGrip *= 0.7;
  lobeAmplitude = 0.1;
  lobes = 1.0;
  pressurePerKelvin = startTemp_k > 0 ? std::min(setPressure_kpa * 0.25, 10.0) / startTemp_k : 0.0;
}
