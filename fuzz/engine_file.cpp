// Engine files named by vehicle physics files: bounded point table, no crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/scratch_file.h"
#include "race/vehicle_setup.h"
#include "vehicle/vehicle_params.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = swfuzz::WriteScratchFile("engine_file", data, size, "engine.ini");
  if (path.empty()) return 0;
  VehicleParams params;
  VehicleSetup setup;
  ReadEngineFile(params, path.c_str(), setup, 1.0f, 1.0f);
  double closed = 0, full = 0;
  params.EngineTorqueAt(500.0, closed, full);
  return 0;
}
