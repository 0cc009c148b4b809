// aicar_probe: reads a car with the game's readers, sets up its computer-driven model
// and prints the set-up values, one "name value..." line each.
//   aicar_probe ROOT VEHICLE_FILE [RUN]
// ROOT is a laid-out data tree (Season04\ and its Vehicles\); VEHICLE_FILE the .hdv's
// game path under it. RUN, one of:
//   --coast      a coast-down on a flat plane: neutral, engine idling, from 60 m/s,
//                printing "coast t v" each second until 10 m/s;
//   --top-speed  throttle 1 from standstill for 180 s, shifting up at the upshift
//                speed: "topspeed v engine_speed gear";
//   --brake B [--lock] [--no-aero]
//                from 40 m/s in neutral on a flat plane, brake B until stopped:
//                "braking v0 distance slipping_ticks locked_ticks all_locked_ticks
//                moving_ticks mean_summed_friction_radius mean_summed_load"
//                (--lock: axle brake torques large enough to lock every wheel);
//   --steer      coasting at 3 m/s in neutral with steering 0.2, the losses zeroed:
//                "axle x z" of the rear axle's middle every half second;
//   --rest DEG [--grip MU]
//                engine stopped on a plane rising DEG degrees towards the rear:
//                "rest moved load_sum" over 60 s after 2 s settling, or with --grip
//                every wheel's grip MU after 1 s and "slide a" over the next 2 s.
//   --envelope   the performance tables with what they are built from, corner
//                speeds for a few banked and crested demands, and the corner-speed
//                table of the same car without downforce, load sensitivity or transfer.
//   --lifetimes N
//                N rolls of the five component lifetimes with "Failure Rate" 1 from
//                the shared random source seeded with fixed clock readings:
//                "lifetimeParams avg var", then "lifetimes l0 l1 l2 l3 l4" each roll.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/random.h"
#include "common/rotation.h"
#include "presentation/specialfx.h"
#include "race/htree.h"
#include "race/vehicle_dynamics.h"
#include "race/vehicle_setup.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "vehicle/tire_manager.h"
#include "vehicle/vehicle_params.h"

namespace {

// Fixed clock readings for the shared random source: the same draws every run.
uint32_t FixedTicks() { return 1234u; }
uint32_t SteppedCycles() {
  static uint32_t n = 0;
  return n += 2654435761u;
}

void Line(const char* name, const float* v, int n) {
  std::printf("%s", name);
  for (int i = 0; i < n; ++i) std::printf(" %.9g", static_cast<double>(v[i]));
  std::printf("\n");
}

void Coast(VehicleDynamics& c) {
  BuildFlatGround(5000.0f);
  c.position[0] = 0.0f;
  c.position[1] = c.wheels[0].radius - c.wheels[0].staticHeight;
  c.position[2] = 4000.0f;
  c.StartEngine(true);
  float t = 0.0f;
  for (int i = 0; i < 80; ++i) c.StepAIModel(t += 0.025f);  // settle
  c.SetForwardSpeed(60.0f);
  c.gear = 0;
  c.throttle = c.brake = c.steering = 0.0f;
  c.StepAIModel(t += 0.025f);
  const float t0 = t;
  for (int tick = 0; tick < 40 * 600; ++tick) {
    if (tick % 40 == 0) {
      const float v = std::sqrt(c.velocity[0] * c.velocity[0] + c.velocity[1] * c.velocity[1] + c.velocity[2] * c.velocity[2]);
      std::printf("coast %.3f %.9g\n", static_cast<double>(t - t0), static_cast<double>(v));
      if (v < 10.0f) break;
    }
    c.StepAIModel(t += 0.025f);
  }
}

// ---- Runs checked by the model's external tests ----

float Speed(const VehicleDynamics& c) {
  return std::sqrt(c.velocity[0] * c.velocity[0] + c.velocity[1] * c.velocity[1] + c.velocity[2] * c.velocity[2]);
}

// The plane y = tan(theta) z over |x|, |z| <= half (rising towards the rear), and the
// car at rest on it at z, nose at -z, its wheels just touching.
void PlaceOnPlane(VehicleDynamics& c, double theta, float half, float z) {
  HeightTree::FillDirectionTable();
  if (gSpecialFX.surfaces.empty()) gSpecialFX.surfaces.push_back(TerrainSurface{});
  const double g = std::tan(theta);
  auto at = [g](float x, float pz) { return HatPoint{x, g * pz, pz}; };
  HatTriangleList list;
  gHeightTree.AddTriangleSplit(at(-half, -half), at(half, -half), at(half, half), 255u, list);
  gHeightTree.AddTriangleSplit(at(-half, -half), at(half, half), at(-half, half), 255u, list);
  list.FlagOverlaps();
  gHeightTree.Clear();
  gHeightTree.ComputeGrid(list);
  gHeightTree.BuildFromList(list);
  gHeightTree.BuildTopGrid();
  c.angles[0] = static_cast<float>(-theta);
  c.angles[1] = c.angles[2] = 0.0f;
  EulerToMatrix(c.angles, c.orientation);
  const float lift = c.wheels[0].radius - c.wheels[0].staticHeight;
  c.position[0] = 0.0f;
  c.position[1] = static_cast<float>(g * z + std::cos(theta) * lift);
  c.position[2] = static_cast<float>(z - std::sin(theta) * lift);
}

void Ticks(VehicleDynamics& c, float& t, int n) {
  for (int i = 0; i < n; ++i) c.StepAIModel(t += 0.025f);
}

// Up a gear at the upshift speed, and out of first gear's launch near the launch speed.
void ShiftUp(VehicleDynamics& c) {
  if (c.engineSpeed <= 0.0f || c.shiftTimer > 0.0f) return;
  if (c.gear == 0)
    c.AIRequestGear(1);
  else if ((c.engineSpeed >= c.upshiftSpeed || (c.launchActive && c.engineSpeed >= c.launchSpeed - 10.0f)) &&
           c.gear < c.forwardGears)
    c.AIRequestGear(c.gear + 1);
}

void TopSpeed(VehicleDynamics& c) {
  PlaceOnPlane(c, 0.0, 8000.0f, 7900.0f);
  c.StartEngine(true);
  float t = 0.0f;
  Ticks(c, t, 40);
  for (int tick = 0; tick < 40 * 180; ++tick) {
    c.throttle = 1.0f;
    c.brake = c.steering = 0.0f;
    ShiftUp(c);
    c.StepAIModel(t += 0.025f);
  }
  std::printf("topspeed %.9g %.9g %d\n", static_cast<double>(Speed(c)), static_cast<double>(c.engineSpeed),
              static_cast<int>(c.gear));
}

void Brake(VehicleDynamics& c, float brake, bool lock) {
  PlaceOnPlane(c, 0.0, 2000.0f, 1900.0f);
  if (lock) c.frontBrakes.brakeTorque = c.rearBrakes.brakeTorque = 1e5f;
  c.StartEngine(true);
  float t = 0.0f;
  Ticks(c, t, 40);
  c.SetForwardSpeed(40.0f);
  c.gear = 0;
  c.throttle = c.steering = 0.0f;
  Ticks(c, t, 2);
  const float z0 = c.position[2], v0 = -c.localVelocity[2];
  c.brake = brake;
  // Ticks above 1 m/s: with a wheel on its friction circle, with a wheel stopped, with
  // every wheel stopped, and all of them; the summed friction-circle radii and loads
  // over those ticks.
  int slipping = 0, locked = 0, all_locked = 0, moving = 0;
  double radii = 0.0, loads = 0.0;
  for (int tick = 0; tick < 40 * 120 && -c.localVelocity[2] > 0.05f; ++tick) {
    c.StepAIModel(t += 0.025f);
    if (Speed(c) < 1.0f) continue;
    ++moving;
    int slip = 0, stopped = 0;
    for (const AIWheel& w : c.wheels) slip += w.gripUse < 1.0f, stopped += w.spin == 0.0f;
    slipping += slip > 0;
    locked += stopped > 0;
    all_locked += stopped == 4;
    for (const AIWheel& w : c.wheels) radii += w.maxForce, loads += w.load;
  }
  const double n = moving > 0 ? moving : 1;
  std::printf("braking %.9g %.9g %d %d %d %d %.9g %.9g\n", static_cast<double>(v0),
              static_cast<double>(z0 - c.position[2]), slipping, locked, all_locked, moving, radii / n, loads / n);
}

void Steer(VehicleDynamics& c) {
  c.frontBrakes.frictionTorque = c.rearBrakes.frictionTorque = 0.0f;
  for (AIWheel& w : c.wheels) w.rollingResistance = 0.0f;
  PlaceOnPlane(c, 0.0, 1000.0f, 0.0f);
  c.StartEngine(true);
  float t = 0.0f;
  Ticks(c, t, 40);
  c.SetForwardSpeed(3.0f);
  c.gear = 0;
  c.steering = 0.2f;
  c.brake = c.throttle = 0.0f;
  Ticks(c, t, 200);
  for (int i = 0; i < 40; ++i) {
    Ticks(c, t, 20);
    const AIWheel& l = c.wheels[2];
    const AIWheel& r = c.wheels[3];
    const float p[3] = {(l.position[0] + r.position[0]) / 2, (l.staticHeight + r.staticHeight) / 2,
                        (l.position[2] + r.position[2]) / 2};
    const float* R = c.orientation;
    std::printf("axle %.9g %.9g\n", static_cast<double>(R[0] * p[0] + R[1] * p[1] + R[2] * p[2] + c.position[0]),
                static_cast<double>(R[6] * p[0] + R[7] * p[1] + R[8] * p[2] + c.position[2]));
  }
}

void Rest(VehicleDynamics& c, double degrees, float grip) {
  PlaceOnPlane(c, degrees * 3.14159265358979323846 / 180.0, 1000.0f, 0.0f);
  float t = 0.0f;
  if (grip >= 0.0f) {
    const double theta = degrees * 3.14159265358979323846 / 180.0;
    auto along = [&] { return -(c.velocity[2] * std::cos(theta) + c.velocity[1] * std::sin(theta)); };
    Ticks(c, t, 40);
    c.SetWheelGrip(grip, -1);
    Ticks(c, t, 40);
    const double v0 = along();
    Ticks(c, t, 80);
    std::printf("slide %.9g %.9g\n", (along() - v0) / 2.0, static_cast<double>(c.position[2]));
    return;
  }
  Ticks(c, t, 80);
  const float p0[3] = {c.position[0], c.position[1], c.position[2]};
  Ticks(c, t, 40 * 60);
  double moved = 0.0, loads = 0.0;
  for (int i = 0; i < 3; ++i) moved += (c.position[i] - p0[i]) * (c.position[i] - p0[i]);
  for (const AIWheel& w : c.wheels) loads += w.load;
  std::printf("rest %.9g %.9g\n", std::sqrt(moved), loads);
}

// The tyre and wheel constants the runs' checks need: per wheel grip, load
// sensitivity, load cap and slip stiffness; its x, static height and z.
void PrintRunConstants(const VehicleDynamics& c) {
  float tyres[16], places[12];
  for (int i = 0; i < 4; ++i) {
    const AIWheel& w = c.wheels[i];
    tyres[4 * i] = w.grip, tyres[4 * i + 1] = w.loadSensitivity, tyres[4 * i + 2] = w.loadCap;
    tyres[4 * i + 3] = w.slipStiffness;
    places[3 * i] = w.position[0], places[3 * i + 1] = w.staticHeight, places[3 * i + 2] = w.position[2];
  }
  Line("tyres", tyres, 16);
  Line("wheelPlaces", places, 12);
}

// One run named on the command line; false for an unknown one.
void Envelope(VehicleDynamics& c);

bool Run(VehicleDynamics& c, int argc, char** argv) {
  bool lock = false, no_aero = false;
  float grip = -1.0f;
  for (int i = 4; i < argc; ++i) {
    if (std::strcmp(argv[i], "--lock") == 0) lock = true;
    else if (std::strcmp(argv[i], "--no-aero") == 0) no_aero = true;
    else if (std::strcmp(argv[i], "--grip") == 0 && i + 1 < argc) grip = std::strtof(argv[++i], nullptr);
    else if (i > 4 || (std::strcmp(argv[3], "--brake") != 0 && std::strcmp(argv[3], "--rest") != 0)) return false;
  }
  if (no_aero) {
    for (float& d : c.drag) d = 0.0f;
    c.downforce = 0.0f;
  }
  const char* run = argv[3];
  if (std::strcmp(run, "--coast") == 0) Coast(c);
  else if (std::strcmp(run, "--envelope") == 0) Envelope(c);
  else if (std::strcmp(run, "--top-speed") == 0) TopSpeed(c);
  else if (std::strcmp(run, "--brake") == 0 && argc > 4) Brake(c, std::strtof(argv[4], nullptr), lock);
  else if (std::strcmp(run, "--steer") == 0) Steer(c);
  else if (std::strcmp(run, "--rest") == 0 && argc > 4) Rest(c, std::strtod(argv[4], nullptr), grip);
  else return false;
  return true;
}

void Envelope(VehicleDynamics& c) {
  float per_wheel[6 * 4];
  for (int i = 0; i < 4; ++i) {
    const AIWheel& w = c.wheels[i];
    const float v[6] = {w.weightShare, w.grip, w.loadSensitivity, w.loadCap, w.position[0], w.position[2]};
    for (int k = 0; k < 6; ++k) per_wheel[6 * i + k] = v[k];
  }
  Line("envelopeWheels", per_wheel, 24);
  const float car[6] = {c.cgHeightRef, c.downforce, c.mass, static_cast<float>(c.drivetrain),
                        gPlayerFile.aiMaxLoad.value, gPlayerFile.aiMinRadius.value};
  Line("envelopeCar", car, 6);
  Line("rightLoadedTable", c.rightLoadedTable, VehicleDynamics::kAITableSize);
  Line("leftLoadedTable", c.leftLoadedTable, VehicleDynamics::kAITableSize);
  Line("cornerSpeedTable", c.cornerSpeedTable, VehicleDynamics::kAITableSize);
  // Banked (lateral gravity), crested (vertical curvature) demands: vc, accel x3, curvature.
  const float demands[][5] = {{0.0f, 0.0f, -9.81f, 0.0f, 0.004f},    {0.002f, 1.5f, -9.6f, 0.0f, 0.005f},
                              {-0.003f, -2.0f, -9.5f, 0.0f, -0.006f}, {0.001f, 2.5f, -9.4f, 0.3f, 0.008f},
                              {0.0f, 3.0f, -9.3f, 0.0f, 0.0035f}};
  for (const float* d : demands) {
    const float accel[3] = {d[1], d[2], d[3]};
    const float out[6] = {d[0], d[1], d[2], d[3], d[4], c.AIMaxCornerSpeedFromTables(d[0], accel, d[4], 1.0f)};
    Line("maxCorner", out, 6);
  }
  c.downforce = 0.0f;
  c.cgHeightRef = 0.0f;
  for (AIWheel& w : c.wheels) w.loadSensitivity = 0.0f;
  c.BuildAIPerformanceTables(false);
  Line("flatCornerSpeedTable", c.cornerSpeedTable, VehicleDynamics::kAITableSize);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: aicar_probe ROOT VEHICLE_FILE [RUN]\n");
    return 2;
  }
  if (chdir(argv[1]) != 0) {
    std::fprintf(stderr, "aicar_probe: cannot enter %s\n", argv[1]);
    return 1;
  }
  if (!gPlayerFile.IsRegistered()) gPlayerFile.RegisterSettings();
  gConfig.SetSeasonDir("Season04\\");
  gConfig.SetVehiclesDir("Vehicles\\");
  // A practice session: the setup's fuel as set (other sessions fill the tank).
  gGame.sessionType = 0;
  if (!gTireManager.LoadBrands()) std::fprintf(stderr, "aicar_probe: no tyre brands\n");
  auto params = std::make_unique<VehicleParams>();
  auto setup = std::make_unique<VehicleSetup>();
  if (ReadVehiclePhysicsFile(*params, argv[2], *setup, kReadVehicle) != 0) {
    std::fprintf(stderr, "aicar_probe: cannot read %s\n", argv[2]);
    return 1;
  }
  auto car = std::make_unique<VehicleDynamics>();
  car->controlMode = 1;
  car->slotId = 0;
  car->ResetWith(*params, *setup);
  const VehicleDynamics& c = *car;
  Line("torqueTable", c.torqueTable.data(), static_cast<int>(c.torqueTable.size()));
  Line("ratios", c.ratios, 8);
  Line("upshiftSpeed", &c.upshiftSpeed, 1);
  Line("downshiftSpeed", c.downshiftSpeed, 8);
  const float brakes[2] = {c.frontBrakes.brakeTorque, c.rearBrakes.brakeTorque};
  Line("axleBrakeTorque", brakes, 2);
  float shares[4];
  for (int i = 0; i < 4; ++i) shares[i] = c.wheels[i].weightShare;
  Line("weightShare", shares, 4);
  Line("baseMass", &c.baseMass, 1);
  Line("mass", &c.mass, 1);
  Line("fuel", &c.fuel, 1);
  Line("revLimit", &c.revLimit, 1);
  Line("idleSpeed", &c.idleSpeed, 1);
  Line("topGearWheelSpeed", &c.topGearWheelSpeed, 1);
  float m_u = 0, h_u = 0;
  VehicleDynamics::UnsprungMassFromModel(params->physicalModelFile.CStr(), m_u, h_u);
  Line("unsprungMass", &m_u, 1);
  // The coast-down's constants: friction torques, rolling resistance, radii, spin
  // inertias, frontal drag and downforce.
  float per_wheel[4 * 4];
  for (int i = 0; i < 4; ++i) {
    const AIAxleBrakes& a = i < 2 ? c.frontBrakes : c.rearBrakes;
    per_wheel[4 * i] = a.frictionTorque;
    per_wheel[4 * i + 1] = c.wheels[i].rollingResistance;
    per_wheel[4 * i + 2] = c.wheels[i].radius;
    per_wheel[4 * i + 3] = c.wheels[i].baseSpinInertia;
  }
  Line("wheels", per_wheel, 16);
  const float aero[2] = {c.drag[2], c.downforce};
  Line("aero", aero, 2);
  PrintRunConstants(c);
  if (argc > 3 && std::strcmp(argv[3], "--lifetimes") == 0) {
    const long rolls = argc == 5 ? std::strtol(argv[4], nullptr, 10) : 0;
    if (rolls < 1 || rolls > 1000000) {
      std::fprintf(stderr, "aicar_probe: --lifetimes takes a count of 1 to 1000000\n");
      return 2;
    }
    Random::SetTimeSources(FixedTicks, SteppedCycles);
    Random::Seed();
    gPlayerFile.failureRate[PlayerFile::kCurrent].value = 1;
    const float spread[2] = {static_cast<float>(params->lifetimeAvg), static_cast<float>(params->lifetimeVar)};
    Line("lifetimeParams", spread, 2);
    for (long i = 0; i < rolls; ++i) {
      car->RollComponentLifetimes(*params);
      Line("lifetimes", car->componentLife, 5);
    }
    return 0;
  }
  if (argc > 3 && !Run(*car, argc, argv)) {
    std::fprintf(stderr, "aicar_probe: unknown run\n");
    return 2;
  }
  return 0;
}
