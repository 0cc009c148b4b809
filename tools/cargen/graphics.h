// The sample cars' graphics: each car's scene template, the archive of its meshes,
// its paint schemes and the default scheme's companion pictures.
#pragma once
#include <cstdint>
#include <string>

struct CarLook {
  const char* folder;  // under the vehicles folder; the car's own scheme is named after it
  const char* stem;    // the .veh file's name: the template, the archive and the default scheme
  double track_m, wheelbase_m, tyre_radius_m;
  uint32_t colour;     // the body's paint, ARGB
};

// Writes into `dir` (the car's folder, with its last '/'). False with a message.
bool WriteCarGraphics(const std::string& dir, const CarLook& car);
