// garage_probe: reads a car with the game's readers into the garage's records and
// prints the garage's estimates of its setup, one "name value..." line each.
//   garage_probe ROOT VEHICLE_FILE SPEED_UNITS
// ROOT holds Season\ with its Vehicles\ (tyre brands) and the car; VEHICLE_FILE is the
// .hdv's game path under ROOT; SPEED_UNITS 1 kph, 0 mph.
//   aero DRAG LIFT
//   accel V A       and   corner V A   over speeds 0, 0.25, ... 90 m/s
//   geartop G S     for gears 0..6
//   text I TEXT     the six estimate texts after FormatSetupEstimates
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "race/vehicle_setup.h"
#include "shell/config.h"
#include "shell/plrfile.h"
#include "vehicle/tire_manager.h"
#include "vehicle/vehicle_params.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: garage_probe ROOT VEHICLE_FILE SPEED_UNITS\n");
    return 2;
  }
  if (chdir(argv[1]) != 0) {
    std::fprintf(stderr, "garage_probe: cannot enter %s\n", argv[1]);
    return 1;
  }
  gConfig.SetSeasonDir("Season\\");
  gConfig.SetVehiclesDir("Vehicles\\");
  if (!gTireManager.LoadBrands()) {
    std::fprintf(stderr, "garage_probe: no tyre brands\n");
    return 1;
  }
  gVehicleParams.Reset();
  gVehicleSetup = VehicleSetup();
  if (ReadVehiclePhysicsFile(gVehicleParams, argv[2], gVehicleSetup, kReadVehicle) != 0) {
    std::fprintf(stderr, "garage_probe: cannot read %s\n", argv[2]);
    return 1;
  }
  gPlayerFile.speedUnits.value = std::atoi(argv[3]) != 0;

  float drag = 0, lift = 0;
  gVehicleSetup.AeroTotals(drag, lift);
  std::printf("aero %.9g %.9g\n", static_cast<double>(drag), static_cast<double>(lift));
  for (int i = 0; i <= 360; ++i) {
    const double v = i * 0.25;
    std::printf("accel %.17g %.17g\n", v, gVehicleSetup.AccelerationAt(v));
    std::printf("corner %.17g %.17g\n", v, gVehicleSetup.CorneringAt(v));
  }
  for (int g = 0; g < 7; ++g) std::printf("geartop %d %.17g\n", g, gVehicleSetup.GearTopSpeed(g));
  gVehicleSetup.FormatSetupEstimates();
  for (int i = 0; i < 6; ++i) std::printf("text %d %s\n", i, gVehicleSetup.estimateTexts[i]);
  return 0;
}
