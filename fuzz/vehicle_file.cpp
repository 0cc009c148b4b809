// Vehicle files (.veh) come with add-on cars: no file may crash the reader or
// overrun an entry's fixed fields.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "shell/vehicle_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A folder of its own: the reader also searches the car's folder for paint schemes.
  static const std::string folder = "/tmp/stellwyn-fuzz-veh-" + std::to_string(getpid());
  static const bool made = std::system(("mkdir -p " + folder).c_str()) == 0;
  static const std::string path = folder + "/car.veh";
  if (!made) return 0;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  VehicleEntry entry;
  std::string game_path = path;  // the game's form: '\' separators
  for (char& c : game_path)
    if (c == '/') c = '\\';
  entry.file.Assign(game_path.c_str());
  VehicleList::ReadVehicleFile(entry);
  return 0;
}
