// Tyre brand files (.tbc) come with add-on cars: no file may crash the reader, hang it or
// make a slip curve evaluate outside its segments.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/scratch_file.h"
#include "vehicle/tire_manager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = swfuzz::WriteScratchFile("tire_brand", data, size, "brand.tbc");
  if (path.empty()) return 0;
  TireBrand brand;
  ReadTireBrandFile(brand, path.c_str());
  for (const auto& c : brand.curves)
    for (double s : {-1.0, 0.0, 0.05, 0.1, 1e308}) c.Evaluate(0.1, s);
  return 0;
}
