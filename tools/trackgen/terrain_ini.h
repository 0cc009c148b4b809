// The ground materials of the generated tracks and the season's terrain.ini that
// gives each its surface. The meshes name their materials from this table.
#pragma once
#include <string>

namespace trackgen {

enum class Ground { kAsphalt, kPitRoad, kGrass, kWall };

struct GroundMaterial {
  const char* name;  // the mesh material, also the section's MATERIALS item
  Ground ground;
};

// In the order of terrain.ini's sections. No name begins with another, so no
// section shadows a later one. TRIGGER (the timing lines) has no surface.
inline constexpr GroundMaterial kGroundMaterials[] = {
    {"ROAD", Ground::kAsphalt},
    {"PITROAD", Ground::kPitRoad},
    {"GRASS", Ground::kGrass},
    {"WALL", Ground::kWall},
};

// The terrain.ini text: one [FEEDBACK] section per material, for every track.
std::string TerrainIniText();
// The table's material name of `ground`.
constexpr const char* MaterialName(Ground ground) {
  for (const GroundMaterial& m : kGroundMaterials)
    if (m.ground == ground) return m.name;
  return "";
}
// The textures its reactions name, which CMAPS.MAS holds.
extern const char* const kReactionTextures[9];
// Writes it to `path`; false (with a message on stderr) when it cannot.
bool WriteTerrainIni(const std::string& path);

}  // namespace trackgen
