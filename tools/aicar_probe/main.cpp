// aicar_probe: reads a car with the game's readers, sets up its computer-driven model
// and prints the set-up values, one "name value..." line each.
//   aicar_probe ROOT VEHICLE_FILE [--coast]
// ROOT is a laid-out data tree (Season04\ and its Vehicles\); VEHICLE_FILE the .hdv's
// game path under it. --coast also runs a coast-down on a flat plane: neutral, engine
// idling, from 60 m/s, printing "coast t v" each second until 10 m/s.
// --envelope prints the performance tables with what they are built from, corner
// speeds for a few banked and crested demands, and the corner-speed table of the
// same car without downforce, load sensitivity or load transfer.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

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
  const bool envelope = argc == 4 && std::strcmp(argv[3], "--envelope") == 0;
  if (argc != 3 && !(argc == 4 && std::strcmp(argv[3], "--coast") == 0) && !envelope) {
    std::fprintf(stderr, "usage: aicar_probe ROOT VEHICLE_FILE [--coast | --envelope]\n");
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
  if (envelope) Envelope(*car);
  else if (argc == 4) Coast(*car);
  return 0;
}
