// SpecialFX: the surface table read from the season's terrain.ini, the reaction
// records of its REACTION lines, the track values the AI and the car models read,
// and the terrain.ini checksum. Init builds them each event; Post frees them.
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/owned_string.h"

class VornScene;

// The one FileChecksum pair for terrain.ini: the data-file check and the telemetry
// header compare checksums made with these.
constexpr uint8_t kTerrainChecksumParamA = 0x54;
constexpr uint8_t kTerrainChecksumParamB = 0x49;

// Material extra-data key under which every material carries its surface.
constexpr uint32_t kSurfaceExtraDataKey = 0x1000;
struct TerrainSurface;
class VornMaterial;
// The surface a material carries (none for a null material or one without).
const TerrainSurface* SurfaceOfMaterial(const VornMaterial* material);

// SEASONDIR + TRACKSDIR + "terrain.ini" (a game path), whole however long.
std::string TerrainIniPath();

// The [TRACKVARS] variables of one Init: upper-case name to value. A name
// defined again takes the later value.
using TrackVariables = std::unordered_map<std::string, float>;

class ConfigLine;

struct TerrainSurface {
  static constexpr int kMaxReactions = 8;

  OwnedString materials;  // "ASPH,APRON": upper case, no blanks, no empty items
  float dryGrip = 0.0f;
  float wetLoss = 0.0f;  // dry grip minus WET
  float resistance = 0.0f;
  float bumpAmplitude = 0.0f;
  float bumpWaveNumber = 62.831852f;  // 2*pi / wave length (m)
  float spring = 0.0f;
  float damper = 0.0f;
  float collisionFriction = 0.0f;
  bool sparks = false;
  bool scraping = false;
  bool wallSkids = false;
  int32_t sounds[3] = {-1, -1, -1};
  int32_t reactionCount = 0;
  int32_t reactions[kMaxReactions] = {};  // indices into SpecialFX::reactions
  bool legal = false;
  double sink = 0.0;

  float WetGrip() const { return dryGrip - wetLoss; }
  // Applies every surface key on the (normalised) line; `path` and `line_number`
  // name it in messages.
  void Read(ConfigLine& line, const TrackVariables& vars, const char* path = "", int line_number = 0);
  // One numeric key: a literal when the value starts with a digit or a point,
  // otherwise a track variable. True when present and resolved; `out` is left
  // alone otherwise.
  static bool ReadValue(ConfigLine& line, const char* key, float& out, const TrackVariables& vars,
                        const char* path = "", int line_number = 0);
  // True when the upper-case material name begins with one of the list's items.
  bool MatchesMaterial(const char* name) const;
};

// Blend factor of a blend name (case-insensitive); an unknown name logs and gives 1.
int32_t ParseBlendMode(const char* name);

// One REACTION line's record. The particle systems that run them come with the
// reactions issue.
struct Reaction {
  static constexpr size_t kNameChars = 32;  // TEX, MTS, EMAP with their extensions

  int32_t type = -1;  // 0..17, -1 none
  float scale[3] = {1, 1, 1};
  float growth[3] = {0, 0, 0};
  float growthVelocity[3] = {0, 0, 0};
  float duration_s = 10.0f;
  float envelope_s[3] = {3, 3, 3};  // attack, sustain, decay
  float distrib[2] = {0, 1};        // fraction, lifetime factor
  float power = 0.25f;
  float rampSpeed_mps = 16.0f;
  float offsetVelocity_m = 0.0f;
  int32_t maxParticles = 0;
  char texture[kNameChars] = {};
  char mesh[kNameChars] = {};
  char envMap[kNameChars] = {};
  uint32_t vertexFlags = 16432;
  uint32_t pixelFlags = 0;
  uint32_t chroma = 0;
  uint32_t color = 0x80FFFFFF;
  uint32_t particleFlags = 529;
  uint32_t blend = 0x00040002;  // source factor low 16 bits, destination high

  // Everything that makes two lines one reaction (all but DISTRIB and MAX).
  std::string MergeKey() const;
};

// One cross-section of a strip reaction (the groove): centre, half-width vector,
// the trims at its two ends and its colour (alpha in the top byte).
struct GrooveSection {
  float centre[3] = {};
  float halfWidth[3] = {};
  float trim[2] = {0.0f, 1.0f};
  uint32_t colour = 0xFFFFFFu;
};

class SpecialFX {
 public:
  static constexpr int32_t kMaxSurfaces = 32767;  // surface numbers are signed 16-bit
  static constexpr size_t kMaxFileBytes = 4u << 20;

  void Enter();
  void Setup();
  void Init();
  void Restart();
  void Post();
  void Exit();
  void Step();

  int32_t FindSurface(const char* material_name) const;
  const TerrainSurface* GetSurface(int32_t index) const;
  void ApplySurfaceMaterials();
  // The player's fuel use on this track ("PlayerFuelMult"), read at Init.
  float PlayerFuelMult() const { return playerFuelMult; }

  void ResetForTest() { *this = SpecialFX{}; }

  // Strip reactions. (Stand-ins until the reactions issue: the calls are kept.)
  struct EmittedStrip {
    int32_t type;
    GrooveSection a, b;
  };
  void ResetReaction(int32_t type) { resetReactions.push_back(type); }
  void EmitReaction(int32_t type, const GrooveSection& a, const GrooveSection& b) {
    emittedStrips.push_back({type, a, b});
  }
  std::vector<int32_t> resetReactions;
  std::vector<EmittedStrip> emittedStrips;
  // The opacity of a reaction type's marks (the weather's wet groove). Stand-in until
  // the reactions issue: the call is noted to the race field's step probe, with the
  // type in the slot's place, and the last value per type is kept.
  static constexpr int32_t kReactionTypeCount = 18;
  void SetReactionAlpha(int32_t type, float alpha);
  float reactionAlpha[kReactionTypeCount] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

  // Event state, Init to Post.
  std::vector<TerrainSurface> surfaces;
  std::vector<Reaction> reactions;
  std::string searchPath;  // [LOOSE] SEARCHPATH
  std::string masFile;     // [LOOSE] MASFILE
  const TerrainSurface* trackSurface = nullptr;  // under grid place 0

  // Track values: kept across events.
  float aiDryGrip = 1.0f;
  float aiWetGrip = 0.8f;
  float aiTireWear = 1.0f;
  float aiFuelMult = 1.0f;
  float playerTireWear = 1.0f;
  float playerFuelMult = 1.0f;
  int32_t terrainChecksum = -1;

  // Grid place 0 and the track's waypoint count, from the waypoint file at Init
  // (tests set them for tracks without one).
  float gridSpot0[3] = {0, 0, 0};
  int32_t waypointCount = 0;

 private:
  bool ReadTerrain(const std::string& path, const std::string& text);
};

extern SpecialFX gSpecialFX;
