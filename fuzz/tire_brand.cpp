// Tyre brand files (.tbc) come with add-on cars: no file may crash the reader, hang it or
// make a slip curve evaluate outside its segments.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "vehicle/tire_manager.h"

namespace {

// Writes the input to a file of this process's own folder; returns its game path.
std::string WriteInput(const uint8_t* data, size_t size, const char* name) {
  static const std::string folder = "/tmp/stellwyn-fuzz-tire_brand-" + std::to_string(getpid());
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
  const std::string path = WriteInput(data, size, "brand.tbc");
  if (path.empty()) return 0;
  TireBrand brand;
  ReadTireBrandFile(brand, path.c_str());
  for (const auto& c : brand.curves)
    for (double s : {-1.0, 0.0, 0.05, 0.1, 1e308}) c.Evaluate(0.1, s);
  return 0;
}
