// Car sound files come with add-on cars: no file (plain or gzip) may crash the
// reader, read past a line, or loop on its engine blocks.
#include <cstddef>
#include <cstdint>
#include <string>

#include "audio/vehicle_sound_file.h"
#include "fuzz/scratch_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = swfuzz::WriteScratchFile("vehsnd", data, size, "car.sfx");
  if (path.empty()) return 0;
  gVehicleSoundValues = VehicleSoundValues{};
  static VehicleSoundSources sources;  // over empty defaults
  sources.Clear();
  ReadVehicleSoundFile(path.c_str(), sources);
  return 0;
}
