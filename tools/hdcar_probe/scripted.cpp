// hdcar_probe's scripted modes: inputs as text on stdin, states as text on stdout.
//   hdcar_probe fitplane   lines "x h z" (4 or 5 of them); prints "plane NX NY NZ D".
//   hdcar_probe corner     first line: the corner's values as "name value" pairs
//                          (names below), then "ambient C track C rain W", then one
//                          line a tick: DT SPIN DEFLECTION LOAD ROOTADHESION CAMBER
//                          WETNESS SPEED BRAKETORQUE. After each tick: "tick T0 T1 T2
//                          CARCASS PRESSURE WEAR GRIP BRAKETEMP THICKNESS CAPACITY".
//   hdcar_probe tyre BRAND.tbc PRESSURE
//                          the brand's first compound built as corner 0's tyre at the
//                          set pressure (Half Rate 0, grip factor 1) over flat ground
//                          (dry grip 1, wet loss 0.25); one line a contact: H VX VZ SPIN
//                          WETNESS, a level wheel's centre H above the ground at the
//                          origin moving at (VX, 0, VZ) and spinning about x. Prints
//                          "contact FL FT ADHESION MAXFRICTION LOAD DEFLECTION".
#include "tools/hdcar_probe/scripted.h"

#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ai/weather.h"
#include "presentation/specialfx.h"
#include "race/htree.h"
#include "shell/plrfile.h"
#include "vehicle/tire_manager.h"
#include "vehicle/hdvehicle.h"

namespace {

// The corner's values a script may set, by name.
double* Field(HDCorner& c, const std::string& name) {
  struct Entry {
    const char* name;
    double* value;
  };
  const Entry entries[] = {
      {"startTemp", &c.startTemp_k},
      {"carcass", &c.carcassTemp_k},
      {"tread0", &c.tireTemp_k[0]},
      {"tread1", &c.tireTemp_k[1]},
      {"tread2", &c.tireTemp_k[2]},
      {"setPressure", &c.setPressure_kpa},
      {"pressurePerKelvin", &c.pressurePerKelvin},
      {"springBase", &c.springBase},
      {"ratePerKpa", &c.ratePerKpa},
      {"surfaceGrip", &c.surfaceGrip},
      {"rollingHeat", &c.rollingHeat},
      {"slidingHeat", &c.slidingHeat},
      {"transfer0", &c.transfer[0]},
      {"transfer1", &c.transfer[1]},
      {"transfer2", &c.transfer[2]},
      {"airTreadRate", &c.airTreadRate},
      {"inverseHeatDistrib0", &c.inverseHeatDistrib[0]},
      {"inverseHeatDistrib1", &c.inverseHeatDistrib[1]},
      {"optimumTemp", &c.optimumTemp_k},
      {"inverseOptimumTemp", &c.inverseOptimumTemp},
      {"coldSlope", &c.coldSlope},
      {"hotSlope", &c.hotSlope},
      {"blowOutTemp", &c.blowOutTemp_k},
      {"optimumPressureBase", &c.optimumPressureBase},
      {"optimumPressureRise", &c.optimumPressureRise},
      {"pressureGripSlope", &c.pressureGripSlope},
      {"wearRate", &c.wearRate},
      {"wear", &c.wear},
      {"maxBrakeTorque", &c.maxBrakeTorque},
      {"brakeCapacity", &c.brakeCapacity},
      {"fadeRange", &c.fadeRange},
      {"piOverFadeRange", &c.piOverFadeRange},
      {"brakeTemp", &c.brakeTemp_k},
      {"brakeOptimum", &c.brakeOptimum_k},
      {"brakeHeating", &c.brakeHeating},
      {"brakeCoolingBase", &c.brakeCoolingBase},
      {"brakeCoolingPerSpeed", &c.brakeCoolingPerSpeed},
      {"discThickness", &c.discThickness_m},
      {"discInertia", &c.discInertia},
      {"brakeWearCoefficient", &c.brakeWearCoefficient},
      {"failureThickness", &c.failureThickness},
      {"spinInertia", &c.spinInertia},
  };
  for (const Entry& e : entries)
    if (name == e.name) return e.value;
  return nullptr;
}

int FitPlane() {
  GroundSample s[5];
  int32_t n = 0;
  while (n < 5 && std::scanf("%lf %lf %lf", &s[n].x, &s[n].h, &s[n].z) == 3) ++n;
  Vec3 normal;
  double offset = 0;
  FitGroundPlane(s, n, &normal, &offset);
  std::printf("plane %.17g %.17g %.17g %.17g\n", normal.x, normal.y, normal.z, offset);
  return 0;
}

int Corner() {
  static HDCorner c;
  char line[4096];
  if (!std::fgets(line, sizeof line, stdin)) return 1;
  char* save = nullptr;
  for (char* name = strtok_r(line, " \t\n", &save); name; name = strtok_r(nullptr, " \t\n", &save)) {
    const char* value = strtok_r(nullptr, " \t\n", &save);
    double* f = Field(c, name);
    if (!f || !value) {
      std::fprintf(stderr, "hdcar_probe: unknown corner value %s\n", name);
      return 1;
    }
    *f = std::strtod(value, nullptr);
  }
  // As the tyre build leaves it: the pressure from the carcass.
  c.UpdateTirePressure();
  float ambient = 0, track = 0, rain = 0;
  if (std::scanf(" ambient %f track %f rain %f", &ambient, &track, &rain) != 3) return 1;
  gWeatherMan.ambientTemperature_c = ambient;
  gWeatherMan.trackTemperature_c = track;
  gWeatherMan.rain = rain;
  PModelBody wheel, carrier;
  c.wheel = &wheel;
  double dt, speed;
  // Bounded by the input: one tick a line.
  while (std::scanf("%lf %lf %lf %lf %lf %lf %lf %lf %lf", &dt, &c.spin, &c.deflection, &c.tireLoad, &c.rootAdhesion,
                    &c.camber, &c.wetness, &speed, &c.appliedBrakeTorque) == 9) {
    wheel.velocity = carrier.velocity = {0, 0, -speed};
    c.UpdateTireThermal(dt);
    c.UpdateBrake(dt, carrier);
    std::printf("tick %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g\n", c.tireTemp_k[0], c.tireTemp_k[1],
                c.tireTemp_k[2], c.carcassTemp_k, c.pressure_kpa, c.wear, c.gripFactor, c.brakeTemp_k,
                c.discThickness_m, c.brakeCapacity);
  }
  return 0;
}

int Tyre(const char* brand_file, double pressure) {
  if (!gPlayerFile.IsRegistered()) gPlayerFile.RegisterSettings();
  gPlayerFile.halfRate.value = 0;
  gPlayerFile.tireSampling.value = 0;
  gSpecialFX.surfaces.clear();
  BuildFlatGround(1000.0f);
  gSpecialFX.surfaces[0].dryGrip = 1.0f;
  gSpecialFX.surfaces[0].wetLoss = 0.25f;
  gSpecialFX.surfaces[0].resistance = 0.0f;
  gSpecialFX.surfaces[0].bumpAmplitude = 0.0f;
  HDVehicle& h = gHDVehicle;
  h.tireBrand = gTireManager.AddBrandFile(brand_file);
  h.compoundIndex = 0;
  if (!h.tireBrand->CompoundByIndex(0)) return 1;
  static PModelBody wheel;
  HDCorner& c = h.corners[0];
  c.wheel = &wheel;
  c.setPressure_kpa = pressure;
  h.BuildTire(0);
  double height, vx, vz, spin, wetness;
  while (std::scanf("%lf %lf %lf %lf %lf", &height, &vx, &vz, &spin, &wetness) == 5) {
    c.gripFactor = 1.0;
    c.stickTime = -DBL_MAX;
    c.spin = spin;
    c.wetness = wetness;
    wheel.position = {0, height, 0};
    wheel.orientation = Mat3();
    wheel.velocity = {vx, 0, vz};
    wheel.SetAngularVelocity({spin, 0, 0});
    wheel.force = wheel.torque = Vec3();
    c.UpdateGroundContact(1.0);
    std::printf("contact %.17g %.17g %.17g %.17g %.17g %.17g\n", c.lateralForce, wheel.force.z, c.adhesion,
                c.maxFriction, c.tireLoad, c.deflection);
  }
  return 0;
}

}  // namespace

bool RunScriptedMode(int argc, char** argv, int* status) {
  const char* mode = argc > 1 ? argv[1] : "";
  if (std::strcmp(mode, "fitplane") == 0) {
    *status = FitPlane();
    return true;
  }
  if (std::strcmp(mode, "corner") == 0) {
    *status = Corner();
    return true;
  }
  if (std::strcmp(mode, "tyre") == 0) {
    *status = argc == 4 ? Tyre(argv[2], std::strtod(argv[3], nullptr)) : 2;
    return true;
  }
  return RunEngineMode(mode, status);
}
