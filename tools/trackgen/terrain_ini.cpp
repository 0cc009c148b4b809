#include "tools/trackgen/terrain_ini.h"

#include <cstdio>

namespace trackgen {

namespace {

// Grip 1.0 is a dry racing surface; WET is the wet grip. Bumps in metres, sink
// in metres of wheel sinking into soft ground.
const char* Keys(Ground g) {
  switch (g) {
    case Ground::kAsphalt:
      return "DRY=1.00 WET=0.80 RESISTANCE=0.01\nLEGAL=TRUE SOUND=DRY\n";
    case Ground::kPitRoad:
      return "DRY=0.95 WET=0.75 RESISTANCE=0.01\nLEGAL=TRUE SOUND=DRY\n";
    case Ground::kGrass:
      return "DRY=0.60 WET=0.45 RESISTANCE=0.20\nBUMPAMP=0.04 BUMPWAVELEN=4.0\nSOUND=GRASS SINK=0.03\n";
    case Ground::kWall:
      return "SOUND=SOLIDWALL SPARKS=1 SCRAPING=1 WALLSKIDS=1 COLLFRICT=0.30\n";
  }
  return "";
}

}  // namespace

std::string TerrainIniText() {
  std::string out = "// Ground of every generated track of the season.\n\n";
  for (const GroundMaterial& m : kGroundMaterials) {
    out += "[FEEDBACK]\nMATERIALS=\"";
    out += m.name;
    out += "\"\n";
    out += Keys(m.ground);
    out += "\n";
  }
  return out;
}

bool WriteTerrainIni(const std::string& path) {
  const std::string text = TerrainIniText();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::fprintf(stderr, "trackgen: cannot write %s\n", path.c_str());
    return false;
  }
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  if (std::fclose(f) != 0 || !ok) {
    std::fprintf(stderr, "trackgen: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

}  // namespace trackgen
