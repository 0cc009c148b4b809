// Gear files named by vehicle physics files: the second pass never fills past the first count.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/scratch_file.h"
#include "race/vehicle_setup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = swfuzz::WriteScratchFile("gear_file", data, size, "gears.ini");
  if (path.empty()) return 0;
  VehicleSetup setup;
  setup.LoadGearFile(path.c_str());
  for (int32_t n = VehicleSetup::kReverse; n <= VehicleSetup::kGear7; ++n) setup.GetGearRatio(n);
  return 0;
}
