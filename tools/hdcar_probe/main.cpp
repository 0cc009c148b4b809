// hdcar_probe: builds a car as the player's high-detail car and prints what the build
// made of it, one "name value..." line each.
//   hdcar_probe ROOT VEHICLE_FILE SETUP_FILE HALF_RATE [SLOT [LIFT]]
//   hdcar_probe fitplane|corner|tyre ...   (scripted.cpp: text in, states out)
//   hdcar_probe step FILE HZ ...          (stepping.cpp: a physics model stepped free)
//   hdcar_probe torque|heat|aero ROOT VEHICLE_FILE SETUP_FILE ...  (torque table, oil and
//                                water, the aero pass; below)
// ROOT is a laid-out data tree (Season04\ and its Vehicles\); VEHICLE_FILE the .hdv's
// game path under it, SETUP_FILE a .svm game path (missing: the .hdv alone), HALF_RATE
// 0 or 1, SLOT the car slot (0), LIFT the total aero lift the build sees (0). Lines:
//   built 0|1, dt, gains POSITION VELOCITY, factors SPRING DAMPER
//   body NAME MASS IX IY IZ PX PY PZ M0..M8         (every body, world)
//   joint|bar NAME POSBODY NEGBODY PX PY PZ NX NY NZ (world points of both ends)
//   hinge NAME POSBODY NEGBODY PX PY PZ NX NY NZ      (world axes of both sides)
//   sprungMass, fuelTankMass, cgOffset, originOffset, carInertia (3 each where vectors)
//   corner I onAxle radius tireRate load staticDeflection loadedRadius motionRatio
//          springRate staticCompression freeLength restRotX restRotY restRotZ
//   rack I restX travel, lock chosen max inverse ratio minusHalf, preload FRONT REAR,
//   emission X Y Z, trackBarBase, signature
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "career/championship.h"
#include "ai/weather.h"
#include "race/dynman.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "shell/vehicle_list.h"
#include "vehicle/hdvehicle.h"
#include "tools/hdcar_probe/scripted.h"
#include "vehicle/tire_manager.h"

namespace {

std::string Lower(const char* s) {
  std::string out = s;
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

void Vec(const char* name, const Vec3& v) { std::printf("%s %.17g %.17g %.17g\n", name, v.x, v.y, v.z); }

// Builds the named car of the tree at ROOT into slot SLOT as the player's car; false
// (with the reason on stderr) when there is no car to build.
bool BuildFromTree(const char* root, const char* vehicle_file, const char* setup_file, int32_t half_rate,
                   int32_t slot, double lift) {
  if (chdir(root) != 0) {
    std::fprintf(stderr, "hdcar_probe: cannot enter %s\n", root);
    return false;
  }
  if (!gPlayerFile.IsRegistered()) gPlayerFile.RegisterSettings();
  gConfig.SetSeasonDir("Season04\\");
  gConfig.SetVehiclesDir("Vehicles\\");
  gGame.sessionType = 0;
  gPlayerFile.halfRate.value = half_rate;
  if (!gTireManager.LoadBrands()) std::fprintf(stderr, "hdcar_probe: no tyre brands\n");
  gVehicleList.Scan();
  int32_t index = -1;
  for (int32_t i = 0; i < gVehicleList.Count() && index < 0; ++i)
    if (Lower(gVehicleList.At(i)->physicsFile.CStr()) == Lower(vehicle_file)) index = i;
  if (index < 0) {
    std::fprintf(stderr, "hdcar_probe: no vehicle entry names %s\n", vehicle_file);
    return false;
  }
  if (slot < 0 || slot >= DynMan::kSlotCount) {
    std::fprintf(stderr, "hdcar_probe: no slot %d\n", slot);
    return false;
  }
  gDynMan.ResetAllSlots();
  VehicleSlot& s = gDynMan.slots[slot];
  s.AssignVehicle(index);
  std::snprintf(s.setupPath, sizeof s.setupPath, "%s", setup_file);
  gHDVehicle.liftForTest = lift;
  gHDVehicle.Build(slot);
  return true;
}

// hdcar_probe torque ROOT VEHICLE_FILE SETUP_FILE T1 T2: the car built at Half Rate 1 as
// a career car whose low- and high-rpm torque factors are T1 and T2 (the others 1);
// prints "top TOP", "revLimit R" and "entry I C F" for the torque table (hex floats).
int Torque(int argc, char** argv) {
  if (argc < 7) {
    std::fprintf(stderr, "usage: hdcar_probe torque ROOT VEHICLE_FILE SETUP_FILE T1 T2\n");
    return 2;
  }
  const float ups[6] = {1.0f, 1.0f, 1.0f, 1.0f, static_cast<float>(std::atof(argv[5])),
                        static_cast<float>(std::atof(argv[6]))};
  gChampionship.InstallUpgradesForTest(ups);
  if (!gPlayerFile.IsRegistered()) gPlayerFile.RegisterSettings();
  if (!gPlayerFile.SetSettingsType(PlayerFile::kCareer)) return 1;
  if (!BuildFromTree(argv[2], argv[3], argv[4], 1, 0, 0.0)) return 1;
  const HDVehicle& h = gHDVehicle;
  std::printf("built %d\n", h.Built() ? 1 : 0);
  if (!h.Built()) return 0;
  const HDDriveline& d = h.driveline;
  std::printf("top %a\nrevLimit %a\n", d.torqueTop, d.revLimit);
  for (int32_t i = 0; i < d.torqueCount; ++i) std::printf("entry %d %a %a\n", i, d.closedTorque[i], d.throttleTorque[i]);
  return 0;
}

// hdcar_probe heat ROOT VEHICLE_FILE SETUP_FILE HALF_RATE SPEED OIL WATER OILP WATERP
//                   SECONDS HOLD: the car built and standing still, its engine turning
// at SPEED rad/s with no throttle, oil and water at OIL and WATER K, their pressures at
// OILP and WATERP kPa, then the engine's housekeeping every tick for SECONDS (HOLD 1
// puts both temperatures back before each tick). Prints "ambient C", "dt DT", then
// "t T OIL WATER OILP WATERP" after every eighth tick.
int Heat(int argc, char** argv) {
  if (argc < 13) {
    std::fprintf(stderr, "usage: hdcar_probe heat ROOT VEHICLE_FILE SETUP_FILE HALF_RATE SPEED OIL WATER OILP WATERP "
                         "SECONDS HOLD\n");
    return 2;
  }
  if (!BuildFromTree(argv[2], argv[3], argv[4], std::atoi(argv[5]), 0, 0.0)) return 1;
  HDVehicle& h = gHDVehicle;
  std::printf("built %d\n", h.Built() ? 1 : 0);
  if (!h.Built()) return 0;
  const double speed = std::atof(argv[6]), oil = std::atof(argv[7]), water = std::atof(argv[8]);
  h.engine.oilPressure = std::atof(argv[9]);
  h.engine.waterPressure = std::atof(argv[10]);
  const double seconds = std::atof(argv[11]);
  const bool hold = std::atoi(argv[12]) != 0;
  if (!(seconds >= 0 && seconds <= 3600)) return 2;
  h.oilTemp_k = oil, h.waterTemp_k = water;
  h.throttle = 0;
  std::printf("ambient %.17g\ndt %.17g\n", static_cast<double>(gWeatherMan.ambientTemperature_c), h.timeStep);
  const int64_t ticks = static_cast<int64_t>(seconds / h.timeStep + 0.5);
  for (int64_t n = 1; n <= ticks; ++n) {
    if (hold) h.oilTemp_k = oil, h.waterTemp_k = water;
    h.driveline.engineSpeed = speed;
    h.UpdateEngine();
    if (n % 8 == 0)
      std::printf("t %.17g %.17g %.17g %.17g %.17g\n", static_cast<double>(n) * h.timeStep, h.oilTemp_k,
                  h.waterTemp_k, h.engine.oilPressure, h.engine.waterPressure);
  }
  return 0;
}

void Triple(const char* name, const Vec3& v) { std::printf("%s %a %a %a\n", name, v.x, v.y, v.z); }

void Table(const char* name, const AeroElement& e) {
  std::printf("table %s", name);
  for (const Vec3* v : {&e.left, &e.right, &e.up, &e.down, &e.aft, &e.fore, &e.rot})
    std::printf(" %a %a %a", v->x, v->y, v->z);
  std::printf("\n");
}

void Yaw(const char* name, const YawFactor& y) {
  std::printf("yaw %s %a %a %a\n", name, y.sideways, y.twicePeak / 2, y.halfGain * 2 + 1);
}

// hdcar_probe aero ROOT VEHICLE_FILE SETUP_FILE: the car built at Half Rate 1; prints the
// aero elements as built ("table", "yaw", "centre" and "value" lines), then for each
// stdin line "M0..M8 VX VY VZ WX WY WZ AX AY AZ C0 C1 C2 C3 FW" (the main body's
// orientation, velocity and angular velocity, the draft vector, the four undertray
// clearances and the front wing's) one aero pass from zero: "pass FX FY FZ TX TY TZ"
// (world; the torque about the main body's position).
int Aero(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: hdcar_probe aero ROOT VEHICLE_FILE SETUP_FILE\n");
    return 2;
  }
  if (!BuildFromTree(argv[2], argv[3], argv[4], 1, 0, 0.0)) return 1;
  HDVehicle& h = gHDVehicle;
  std::printf("built %d\n", h.Built() ? 1 : 0);
  if (!h.Built()) return 0;
  HDAero& a = h.aero;
  Table("body", a.bodyDir);
  Table("fw", a.fwDir);
  Table("rw", a.rwDir);
  Yaw("fw", a.fwYaw);
  Yaw("rw", a.rwYaw);
  Yaw("diffuser", a.diffuserYaw);
  Yaw("left", a.fender[0].yaw);
  Yaw("right", a.fender[1].yaw);
  Triple("centre body", a.bodyCentre);
  Triple("centre diffuser", a.diffuserCentre);
  Triple("centre fw", a.fwCentre);
  Triple("centre rw", a.rwCentre);
  Triple("centre left", a.fender[0].centre);
  Triple("centre right", a.fender[1].centre);
  std::printf("value present %d %d %d %d %d\n", a.fwPresent, a.rwPresent, a.diffuserPresent, a.fender[0].present,
              a.fender[1].present);
  std::printf("value body %a %a %a %a\n", a.bodyDrag, a.bodyDragHeightAvg, a.bodyDragHeightDiff, a.bodyMaxHeight);
  std::printf("value diffuser %a %a %a %a\n", a.diffuserBase[0], a.diffuserBase[1], a.diffuserBase[2],
              a.diffuserFrontHeight);
  std::printf("value fenders %a %a %a %a\n", a.fender[0].lift, a.fender[0].drag, a.fender[1].lift, a.fender[1].drag);
  std::printf("value fw %a %a %a\nvalue rw %a\nvalue slipstream %a\n", a.fwLiftAt, a.fwLiftHeight, a.fwMaxHeight,
              a.rwLiftAt, h.upgrade[3]);
  double in[23];
  float* wind = gDynMan.slots[0].dynamics.wind;
  for (;;) {
    for (double& v : in)
      if (std::scanf("%lf", &v) != 1) return 0;
    for (int k = 0; k < 9; ++k) h.body->orientation.m[k] = in[k];
    h.body->velocity = {in[9], in[10], in[11]};
    h.body->SetAngularVelocity({in[12], in[13], in[14]});
    for (int k = 0; k < 3; ++k) wind[k] = static_cast<float>(in[15 + k]);
    for (int k = 0; k < 4; ++k) h.undertrayClearance[k] = in[18 + k];
    a.fwClearance = in[22];
    h.body->force = h.body->torque = Vec3();
    h.ComputeAeroForces();
    const Vec3 f = h.body->force, t = h.body->torque;
    std::printf("pass %a %a %a %a %a %a\n", f.x, f.y, f.z, t.x, t.y, t.z);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int status = 0;
  if (RunScriptedMode(argc, argv, &status)) return status;
  if (argc > 1 && std::strcmp(argv[1], "step") == 0) return StepModel(argc, argv);
  if (argc > 1 && std::strcmp(argv[1], "torque") == 0) return Torque(argc, argv);
  if (argc > 1 && std::strcmp(argv[1], "heat") == 0) return Heat(argc, argv);
  if (argc > 1 && std::strcmp(argv[1], "aero") == 0) return Aero(argc, argv);
  if (argc < 5) {
    std::fprintf(stderr, "usage: hdcar_probe ROOT VEHICLE_FILE SETUP_FILE HALF_RATE [SLOT]\n");
    return 2;
  }
  if (!BuildFromTree(argv[1], argv[2], argv[3], std::atoi(argv[4]), argc > 5 ? std::atoi(argv[5]) : 0,
                     argc > 6 ? std::atof(argv[6]) : 0.0))
    return 1;
  HDVehicle& h = gHDVehicle;
  std::printf("built %d\n", h.Built() ? 1 : 0);
  if (!h.Built()) return 0;
  std::printf("dt %.17g\ngains %.17g %.17g\nfactors %.17g %.17g\n", h.timeStep, ConstraintPositionGain,
              ConstraintVelocityGain, h.springFactor, h.damperFactor);
  for (int32_t i = 0; i < h.model.bodyCount; ++i) {
    const PModelBody& b = h.model.bodies[i];
    std::printf("body %s %.17g %.17g %.17g %.17g %.17g %.17g %.17g", b.name.c_str(), b.mass, b.inertia.x, b.inertia.y,
                b.inertia.z, b.position.x, b.position.y, b.position.z);
    for (double m : b.orientation.m) std::printf(" %.17g", m);
    std::printf("\n");
  }
  auto ends = [](const char* kind, const std::string& name, const PModelBody* pb, const Vec3& pl, const PModelBody* nb,
                 const Vec3& nl) {
    const Vec3 p = Mat3::TransformPoint(pb->orientation, pb->position, pl);
    const Vec3 n = Mat3::TransformPoint(nb->orientation, nb->position, nl);
    std::printf("%s %s %s %s %.17g %.17g %.17g %.17g %.17g %.17g\n", kind, name.c_str(), pb->name.c_str(),
                nb->name.c_str(), p.x, p.y, p.z, n.x, n.y, n.z);
  };
  for (int32_t i = 0; i < h.model.jointCount; ++i) {
    const PModelJoint& j = h.model.joints[i];
    ends("joint", j.name, j.posBody, j.posEntry->local, j.negBody, j.negEntry->local);
  }
  for (int32_t i = 0; i < h.model.hingeCount; ++i) {
    const PModelHinge& g = h.model.hinges[i];
    const Vec3 p = Mat3::Rotate(g.posBody->orientation, g.posEntry->axis);
    const Vec3 n = Mat3::Rotate(g.negBody->orientation, g.negEntry->axis);
    std::printf("hinge %s %s %s %.17g %.17g %.17g %.17g %.17g %.17g\n", g.name.c_str(), g.posBody->name.c_str(),
                g.negBody->name.c_str(), p.x, p.y, p.z, n.x, n.y, n.z);
  }
  for (int32_t i = 0; i < h.model.barCount; ++i) {
    const PModelBar& b = h.model.bars[i];
    ends("bar", b.name, b.posBody, b.posEntry->local, b.negBody, b.negEntry->local);
  }
  std::printf("sprungMass %.17g\nfuelTankMass %.17g\n", h.sprungMass, h.fuelTankMass);
  Vec("cgOffset", h.cgOffset);
  Vec("originOffset", h.originOffset);
  Vec("carInertia", h.carInertia);
  for (int32_t i = 0; i < 4; ++i) {
    const HDCorner& c = h.corners[i];
    std::printf("corner %d %d %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g\n", i, c.onAxle,
                c.radius, c.tireRate, c.load, c.staticDeflection, c.loadedRadius, c.motionRatio, c.springRate,
                c.staticCompression, c.freeLength, c.restRotation.x, c.restRotation.y, c.restRotation.z);
  }
  for (int32_t i = 0; i < 2; ++i) std::printf("rack %d %.17g %.17g\n", i, h.rackRestX[i], h.rackTravel[i]);
  std::printf("lock %.17g %.17g %.17g %.17g %.17g\n", h.steeringLock, h.maxSteeringLock, h.inverseMaxLock, h.lockRatio,
              h.minusHalfMaxLock);
  std::printf("preload %.17g %.17g\n", h.frontAeroPreload, h.rearAeroPreload);
  Vec("emission", h.engineEmission);
  std::printf("trackBarBase %.17g\nsignature %.9g\n", h.trackBarBase, static_cast<double>(h.geometrySignature));
  return 0;
}
