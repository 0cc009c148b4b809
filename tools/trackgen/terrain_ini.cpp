/*
 * Builds the text of terrain.ini in memory and saves it in one write. TerrainIniText walks
 * kGroundMaterials and joins each name to the key lines Keys gives for its ground, then adds a
 * closing section for reactions tied to no surface. kReactionTextures lists the bitmaps behind the
 * TEX values in that text, so the two must change together.
 */
#include "tools/trackgen/terrain_ini.h"

#include <cstdio>

namespace trackgen {

namespace {

// Grip 1.0 is a dry racing surface; WET is the wet grip. Bumps in metres, sink
// in metres of wheel sinking into soft ground.
const char* Keys(Ground g) {
  // Each string ends in a newline and has no section header, which the caller writes. With no
  // default case, a compiler can warn about a Ground left out here.
  switch (g) {
    case Ground::kAsphalt:
      return "DRY=1.00 WET=0.80 RESISTANCE=0.01\nLEGAL=TRUE SOUND=DRY\n"
             "REACTION=TIRESMOKE MAX=256 TEX=SMOKE SCALE=(1.0,1.0,1.0) GROWTH=(1.5,1.5,1.5) ASDENVELOPE=(0.2,0.5,2.0)\n"
             "REACTION=SKID MAX=1024 TEX=SKID PARTICLE=PLANE|DEFORMABLE COLOR=0xFF101010\n"
             "REACTION=SOFTSKID MAX=512 TEX=SKID PARTICLE=PLANE|DEFORMABLE COLOR=0xFF303030\n"
             "REACTION=WETSKID MAX=512 TEX=SKID PARTICLE=PLANE|DEFORMABLE DURATION=6.0\n"
             "REACTION=SPRAY MAX=256 TEX=SPRAY SCALE=(0.8,0.6,0.8) GROWTH=(2.0,1.5,2.0) GROWTHVEL=(0.05,0.02,0.05) "
             "ASDENVELOPE=(0.1,0.3,1.0) POWER=0.25 RAMPSPEED=16 OFFSETVEL=0.5\n"
             "REACTION=GROOVE MAX=NUMWAYPOINTS TEX=GROOVE PARTICLE=PLANE|DEFORMABLE\n"
             "REACTION=WETGROOVE MAX=NUMWAYPOINTS TEX=GROOVE PARTICLE=PLANE|DEFORMABLE\n";
    case Ground::kPitRoad:
      return "DRY=0.95 WET=0.75 RESISTANCE=0.01\nLEGAL=TRUE SOUND=DRY\n";
    case Ground::kGrass:
      return "DRY=0.60 WET=0.45 RESISTANCE=0.20\nBUMPAMP=0.04 BUMPWAVELEN=4.0\nSOUND=GRASS SINK=0.03\n"
             "REACTION=DUST MAX=200 TEX=DUST SCALE=(1.2,1.2,1.2) GROWTH=(1.0,1.0,1.0) ASDENVELOPE=(0.3,0.5,2.5) "
             "COLOR=0xFFB09060\n";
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
    // The GRASS entry, for example, gives MATERIALS="GRASS" and then the line starting DRY=0.60.
    out += m.name;
    out += "\"\n";
    out += Keys(m.ground);
    out += "\n";
  }
  // The reactions without a surface; their textures are in the season's CMAPS.MAS.
  out +=
      "[LOOSE]\n"
      "REACTION=SPARK MAX=512 TEX=SPARK SCALE=(0.05,0.05,0.05) DURATION=0.8 SRCBLEND=SRCALPHA DESTBLEND=ONE\n"
      "REACTION=RAIN MAX=1024 TEX=RAIN SCALE=(0.02,0.02,0.02)\n"
      "REACTION=WHITESMOKE MAX=128 TEX=SMOKE ASDENVELOPE=(0.2,0.5,2.0) GROWTH=(1.0,1.0,1.0)\n"
      "REACTION=BLACKSMOKE MAX=128 TEX=SMOKE ASDENVELOPE=(0.2,0.5,2.0) GROWTH=(1.0,1.0,1.0) COLOR=0xFF202020\n"
      "REACTION=FLAMES MAX=64 TEX=FLAME SCALE=(0.4,0.4,0.4) ASDENVELOPE=(0.02,0.05,0.1)\n"
      "REACTION=WALLSKID MAX=256 TEX=WALLSKID SCALE=(1.0,0.3,1.0) PARTICLE=PLANE|DEFORMABLE\n"
      "\n";
  return out;
}

// One bitmap per distinct TEX value: SKID, SOFTSKID and WETSKID share SKID.BMP. The count must
// match the 9 in the header.
const char* const kReactionTextures[] = {"SMOKE.BMP", "SKID.BMP", "SPRAY.BMP", "GROOVE.BMP", "DUST.BMP",
                                         "SPARK.BMP", "RAIN.BMP", "FLAME.BMP", "WALLSKID.BMP"};

bool WriteTerrainIni(const std::string& path) {
  const std::string text = TerrainIniText();
  // Binary mode keeps each newline a single byte on every platform.
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::fprintf(stderr, "trackgen: cannot write %s\n", path.c_str());
    return false;
  }
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // fclose comes first so the file is closed even after a short write. It also flushes buffered
  // bytes, so a full disk may show only here. On failure a partial file can remain.
  if (std::fclose(f) != 0 || !ok) {
    std::fprintf(stderr, "trackgen: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

}  // namespace trackgen
