// SpecialFX: the surface table read from the season's terrain.ini, the reaction
// records of its REACTION lines, the track values the AI and the car models read,
// and the terrain.ini checksum. Init builds them each event; Post frees them.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/owned_string.h"
#include "presentation/edge_record.h"

class VornScene;
class VornParticleSystem;
class VornInstance;
class VornMesh;
class VehicleDynamics;
struct WheelEffectState;
struct EngineEffectState;
struct HatCell;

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

  // The wheel's dust, tyre smoke and spray on this surface.
  void EmitWheelEffects(WheelEffectState& w, float now, const float position[3], const float velocity[3],
                        const HatCell* cell, int32_t slot_id) const;
  // Extends the wheel's skid marks to the contact point.
  void LayTireMarks(WheelEffectState& w, const float contact[3], const float normal[3]) const;
  bool HasActiveReaction(const WheelEffectState& w) const;
};

// Blend factor of a blend name (case-insensitive); an unknown name logs and gives 1.
int32_t ParseBlendMode(const char* name);

// Component-wise sums of 3-vectors.
struct Vector3 {
  // out = a + b; returns out (which may be a or b).
  static float* Sum(const float a[3], const float b[3], float out[3]) {
    for (int i = 0; i < 3; ++i) out[i] = a[i] + b[i];
    return out;
  }
};

// One pool entry of a reaction. Times are seconds on the race clock, or the replay
// clock in playback.
struct Particle {
  int32_t index = 0;
  int32_t livePosition = -1;
  float birth = 0.0f, death = 0.0f;
  float lifetime = 0.0f;
  float attackEnd = 0.0f, sustainEnd = 0.0f, decayEnd = 0.0f;
  float inverseAttack = 0.0f, inverseDecay = 0.0f;
  float peak = 0.0f;
  float origin[3] = {};    // position at birth
  float position[3] = {};  // as last placed
  float velocity[3] = {};
  float size[3] = {};
  int32_t owner = -1;  // flow: 48 every car, a slot id, -1 none
  float unit[3] = {0, 1, 0};
  int32_t streak = 0;  // 0..15
  float normal[3] = {0, 1, 0};
  float plane = 0.0f;  // ground: below when normal . position < plane
  uint32_t colour = 0;
  float growthFactor = 1.0f;  // spray: the emitter's speed
  float opacity = 0.0f;       // as last given to the engine
  // Marks and stamps: four corners with their colours and texture coordinates, and
  // the two ends' start opacities (wet skids).
  float corner[4][3] = {};
  uint32_t cornerColour[4] = {};
  float uv[4][2] = {};
  float startOpacity[2] = {};
};

// One REACTION line's record, and once created its particle system and pool.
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

  enum Type : int32_t {
    kDust, kWhiteSmoke, kTireSmoke, kBlackSmoke, kFlames, kSpray, kSkid, kSoftSkid, kWetSkid, kGroove,
    kWetGroove, kParticle, kRedStripe, kGreenStripe, kWhiteStripe, kSpark, kRain, kWallSkid, kTypeCount
  };
  // A pool is addressed with 16-bit indices, four vertices a particle.
  static constexpr int32_t kMaxPool = 16384;

  // Runtime, from CreateParticleSystem to Release.
  int32_t identifier = 0;
  int32_t detailShift = 0;
  float inverseDuration = 0.0f;
  VornParticleSystem* system = nullptr;
  std::vector<Particle> pool;
  std::vector<int32_t> live;  // MAX entries, the first liveCount in use
  int32_t cursor = 0;
  int32_t liveCount = 0;
  // Particles taken since the system was made (the first one is logged).
  int64_t emitted = 0;

  static bool Governed(int32_t type);
  // The creation pass of a type (none: 2).
  static int32_t Pass(int32_t type);
  // Cuts MAX by the detail settings and `budget` (the event's particles left, reduced
  // by what this one takes), makes the engine system in `scene` and the pool. False
  // (logged) when it stays silent.
  bool CreateParticleSystem(VornScene* scene, int32_t& budget);
  void Release(VornScene* scene);
  bool Active() const { return system != nullptr && !pool.empty(); }
  int32_t PoolSize() const { return static_cast<int32_t>(pool.size()); }

  // The slot at the cursor, made live when dead; -1 without a pool.
  int32_t Take();
  void Kill(int32_t index);
  void KillAll();
  const Particle& LiveParticle(int32_t k) const { return pool[static_cast<size_t>(live[static_cast<size_t>(k)])]; }

  // Emitters.
  void EmitSmoke(const float position[3], const float velocity[3], float level, uint32_t colour, int32_t owner,
                 bool ground_bound);
  void EmitSpray(const float position[3], const float velocity[3], float level, int32_t owner);
  void EmitStrip(const GrooveSection& from, const GrooveSection& to);
  int32_t EmitMoving(const float position[3], int32_t count, const float velocity[3], int32_t spread,
                     const HatCell* cell, uint32_t colour, float lifetime);
  // False (nothing stamped) for a normal that is zero or not finite, or an up
  // vector along it.
  bool EmitParticle(const float position[3], const float normal[3], float opacity, uint32_t colour,
                    const float* up = nullptr);
  // Returns the drops made.
  int32_t EmitRain(const float centre[3], const float camera_velocity[3], float level);
  void ShiftRain(const float new_position[3], const float old_position[3]);

  void Update();

  // Rain tables (the RAIN reaction).
  struct Streak {
    float direction[3] = {0, 1, 0};
    float speed = -24.0f;
    float length[3] = {};
    float halfWidth[3] = {};
  };
  std::vector<std::array<float, 2>> rainOffsets;
  Streak streaks[16];
  int32_t rainCursor = 0;

 private:
  void FillPool();
  void FillRainTables();
  void Place(Particle& p);
  void UpdateSmoke(bool spray);
  void UpdateMarks(bool fade);
  void UpdateSparks(bool rain);
};

// The active cars ordered by x + z of their flow points, for the flow tests.
class VehicleFlowOrder {
 public:
  static constexpr int32_t kMaxCars = 48;
  void Update();
  // The run of ordered cars with x - w < key <= x + w: its first index in `first`,
  // its length returned (0: none).
  int32_t FindNear(float x, float w, int32_t& first) const;
  void Clear() { count = 0; }

  int32_t count = 0;
  VehicleDynamics* cars[kMaxCars] = {};
  float keys[kMaxCars] = {};
  float flowPoints[kMaxCars][3] = {};
  void Insert(VehicleDynamics* car, const float flow_point[3]);
  // Tests: fills the order from flow points given as they come.
  void SetForTest(VehicleDynamics* const* c, const float (*points)[3], int32_t n);
};
extern VehicleFlowOrder gVehicleFlowOrder;

// A track-side tree that sways in the wind and the rain.
struct SwayingTree {
  VornInstance* instance = nullptr;
  VornMesh* mesh = nullptr;
  float centre[3] = {};
  float radius = 0.0f;
  float phase = 0.0f;
  float amplitudeFactor = 1.0f;
  float baseAmplitude = 0.00094f;
  float angularFrequency = 0.0f;
  float axis1[2] = {}, axis2[2] = {};
  struct Vertex {
    int32_t index = 0;
    float rest[3] = {};
    float weight = 0.0f;
  };
  std::vector<Vertex> vertices;
  // False (no tree) for an instance without a mesh or height.
  bool Init(VornInstance* in);
  void Update(float step, float rain_level);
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
  // The frame's step of every reaction, the flow order and the trees.
  void Update();

  int32_t FindSurface(const char* material_name) const;
  const TerrainSurface* GetSurface(int32_t index) const;
  void ApplySurfaceMaterials();
  // The player's fuel use on this track ("PlayerFuelMult"), read at Init.
  float PlayerFuelMult() const { return playerFuelMult; }

  void ResetForTest() { *this = SpecialFX{}; }

  // The first reaction of a type (null: none).
  Reaction* FirstReaction(int32_t type);
  // Kill the live particles of the first reaction of the type, or of every reaction.
  void ResetReaction(int32_t type);
  void ResetAllReactions();
  // One strip segment into the first reaction of the type.
  void EmitReaction(int32_t type, const GrooveSection& a, const GrooveSection& b);
  // The opacity of a reaction type's marks (the weather's wet groove). The call is
  // noted to the race field's step probe, with the type in the slot's place, and the
  // last value per type is kept.
  static constexpr int32_t kReactionTypeCount = 18;
  void SetReactionAlpha(int32_t type, float alpha);
  float reactionAlpha[kReactionTypeCount] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

  // Engine smoke, black smoke and flames of a car.
  void EmitEngineEffects(EngineEffectState& e, float now, const float position[3], const float velocity[3],
                         int32_t slot_id);
  static bool HasEngineEffects(const EngineEffectState& e);
  // The wall-skid events' handler (2/13) on the dispatcher's route.
  static void RegisterRoutes();
  // Makes the particle systems of every reaction, pass by pass (tests call it on
  // reactions they set).
  void CreateParticleSystems(VornScene* scene);
  // Now: the race clock, or the replay clock in playback; the frame step likewise.
  static float Now();
  static float FrameStep();
  // Wheel effects and marks are made: not in playback unless it plays forwards.
  static bool EffectsAllowed();

  // The flow constants from the profile, set when the systems are created.
  float flowRadius = 4.0f, flowRadius2 = 16.0f, flowOffset = 3.1f, flowBox = 7.1f, flowWindow = 10.0409f;
  // The six reaction references (null: none).
  Reaction* spark = nullptr;
  Reaction* rain = nullptr;
  Reaction* whiteSmoke = nullptr;
  Reaction* blackSmoke = nullptr;
  Reaction* flames = nullptr;
  Reaction* wallSkid = nullptr;
  std::vector<SwayingTree> trees;
  // Wall-skid stamps refused (zero or broken normals).
  int32_t refusedStamps = 0;
  // The pools of one event together.
  static constexpr int32_t kMaxEventParticles = 262144;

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
  void CollectTrees();
  void SetReferences();
  bool ReadTerrain(const std::string& path, const std::string& text);
};

extern SpecialFX gSpecialFX;
