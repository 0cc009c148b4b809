// Vehicle physics files (.hdv) and setup files (.svm): the first byte picks the read kind;
// a setup is read over a small car read first, as the garage does.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/scratch_file.h"
#include "race/vehicle_setup.h"
#include "vehicle/vehicle_params.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int32_t kind = data[0] % 4;
  const std::string path = swfuzz::WriteScratchFile("vehicle_physics", data + 1, size - 1, "car.hdv");
  if (path.empty()) return 0;
  VehicleParams params;
  VehicleSetup setup;
  if (kind == kReadSetup) {
    static const uint8_t kCar[] =
        "[GENERAL]\nWedgeRange=(0,1,9) WedgeSetting=2\n\n[DRIVELINE]\nForwardGears=5\n\n"
        "[FRONTLEFT]\nRideHeightRange=(0.1,0.005,30) RideHeightSetting=4\n";
    const std::string car = swfuzz::WriteScratchFile("vehicle_physics", kCar, sizeof kCar - 1, "base.hdv");
    ReadVehiclePhysicsFile(params, car.c_str(), setup, kReadVehicle);
    setup.StoreDefaults();
  }
  ReadVehiclePhysicsFile(params, path.c_str(), setup, kind);
  setup.ApplyTrackLimits(-1, -1);
  setup.GetGearRatio(44);
  return 0;
}
