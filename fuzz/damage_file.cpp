// Damage files named by vehicle physics files: keys spread over [PHYSICAL] sections.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/scratch_file.h"
#include "vehicle/vehicle_params.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = swfuzz::WriteScratchFile("damage_file", data, size, "damage.ini");
  if (path.empty()) return 0;
  VehicleParams params;
  ReadDamageFile(params, path.c_str());
  return 0;
}
