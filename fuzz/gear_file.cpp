// Gear files named by vehicle physics files: the second pass never fills past the first count.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "race/vehicle_setup.h"

namespace {

// Writes the input to a file of this process's own folder; returns its game path.
std::string WriteInput(const uint8_t* data, size_t size, const char* name) {
  static const std::string folder = "/tmp/stellwyn-fuzz-gear_file-" + std::to_string(getpid());
  static const bool made = std::system(("mkdir -p " + folder).c_str()) == 0;
  if (!made) return "";
  const std::string path = folder + "/" + name;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return "";
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  std::string game_path = path;
  for (char& c : game_path)
    if (c == '/') c = '\\';
  return game_path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = WriteInput(data, size, "gears.ini");
  if (path.empty()) return 0;
  VehicleSetup setup;
  setup.LoadGearFile(path.c_str());
  for (int32_t n = VehicleSetup::kReverse; n <= VehicleSetup::kGear7; ++n) setup.GetGearRatio(n);
  return 0;
}
