// aicar_probe: reads a car with the game's readers, sets up its computer-driven model
// and prints the set-up values, one "name value..." line each.
//   aicar_probe ROOT VEHICLE_FILE
// ROOT is a laid-out data tree (Season04\ and its Vehicles\); VEHICLE_FILE the .hdv's
// game path under it.
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "race/vehicle_dynamics.h"
#include "race/vehicle_setup.h"
#include "shell/config.h"
#include "shell/game.h"
#include "vehicle/tire_manager.h"
#include "vehicle/vehicle_params.h"

namespace {

void Line(const char* name, const float* v, int n) {
  std::printf("%s", name);
  for (int i = 0; i < n; ++i) std::printf(" %.9g", static_cast<double>(v[i]));
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: aicar_probe ROOT VEHICLE_FILE\n");
    return 2;
  }
  if (chdir(argv[1]) != 0) {
    std::fprintf(stderr, "aicar_probe: cannot enter %s\n", argv[1]);
    return 1;
  }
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
  return 0;
}
