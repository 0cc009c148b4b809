// Meshes: the in-memory form of one MTS mesh block, parsed into native records
// (vertex bytes keep their file layout; every reference is an index checked at
// load). Prepared once, then given device buffers; answers visibility, level of
// detail and collision queries.
//
// MTS mesh block (offsets from its first byte; header 328 bytes):
//   20 u32 flags | 24 f32 radius | 28 8x3 f32 corners | 220 3 f32 centre | 244 f32 lod near |
//   248 f32 lod far | 252 i32 planes | 256 3 f32 position | 268 3 f32 pitch, yaw, roll |
//   280 u32 surfaces | 284 u32 surface table | 288 u32 triangles | 292 u32 triangle table |
//   300 u32 plane table | 304 u32 bones | 308 u32 bone table; the other words are run time.
// Surface, 64 bytes: 0 u32 flags | 4 u32 material index | 8 u32 vertices | 12 u32 vertex array |
//   16 u32 indices | 20 u32 index array | 60 u32 depth bias.
// Vertex, 48 bytes: 0 position | 12 normal | 24 u32 colour | 32 uv | 40 uv (authored).
// Vertex, 64 bytes (bones): 0 position | 24 bone index byte | 28 normal | 40 u32 colour | 48 uv | 56 uv.
// Triangle, 36 bytes: 0 3 x u16 vertex | 6 u16 axis | 8 u32 surface | 12 u32 plane | 16 centre |
//   28 f32 radius | 32 f32 distance. Plane, 16 bytes: normal, unused. Bone, 136 bytes: i32 track |
//   16 f32 matrix | 68 name.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/device.h"
#include "engine/engine.h"
#include "engine/maths.h"
#include "engine/timer.h"
#include "engine/triangle_tree.h"

class VornInstance;
class VornLight;
class VornMaterial;
class VornScene;
class VornView;
class VornMesh;

namespace mts {
constexpr size_t kHeaderBytes = 328;
constexpr size_t kSurfaceBytes = 64;
constexpr size_t kTriangleBytes = 36;
constexpr size_t kPlaneBytes = 16;
constexpr size_t kBoneBytes = 136;
constexpr int kVertexBytes48 = 48;
constexpr int kVertexBytes64 = 64;
}  // namespace mts

struct VornSurface {
  uint32_t flags = 0;
  uint32_t material_index = 0;  // in the file's material block
  VornMaterial* material = nullptr;
  int vertex_count = 0;
  std::vector<uint8_t> vertices;  // file layout, 48 or 64 bytes each
  int index_count = 0;
  std::vector<uint16_t> indices;
  VornMesh* mesh = nullptr;
  VornBufferUser device;
  int current_frame = -1;
  uint32_t device_flags = 0;
  uint32_t depth_bias = 0;

  // Lighting-mode bits of `flags`, and the device flags the processing keeps.
  static constexpr uint32_t kPerFace = 0x1, kPerVertex = 0x2, kChosenLights = 0x100;
  static constexpr uint32_t kProcessed = 0x100, kPositionsUploaded = 0x200, kReprocess = 0x400, kCopyEveryTime = 0x800;

  // Copies positions and lights the device vertices once, and again only on a
  // reprocessing request; lock = 1 locks the vertex buffer around the work,
  // lock = 0 works on the buffer the caller holds locked. Null view: at the origin.
  void Process(const VornView* view, int lock);
  void LightFlat(const VornView* view);
  void LightPerFace(const VornView* view);
  void LightPerVertex(const VornView* view);
  void ModulateByVertexColour();
  // The lighting model of the surface's mode and the modulation pass, on the
  // vertex buffer the caller holds locked (`device.locked_vertices`).
  void LightModels(const VornView* view);
};

// One chosen local light of a mesh.
struct LightWorkRecord {
  VornLight* light = nullptr;
  float inverse_range = 0.0f;
  float contribution[3] = {};  // blue, green, red, 0..255
};

struct VornTriangle {
  uint16_t v[3] = {};
  uint16_t axis = 0;
  int surface = 0;
  uint32_t plane = 0;
  VornVec3 centre;
  float radius = 0.0f;
  float distance = 0.0f;
};

struct VornBone {
  int32_t track = -1;
  float matrix[16] = {};
  char name[69] = {};
};

struct VornMorph {
  int mode = 0;
  float length = 0.0f;
  float time = 0.0f;
  VornMesh* target = nullptr;
};

class VornAnimation;

// Plays one animation on one mesh: its own clock, and a copy of the mesh's bone
// records whose track words say which track drives each bone (low byte 255:
// none) and whose matrices playback overwrites; deformation skins from them.
struct VornAnimPlayer {
  static constexpr uint32_t kStartPending = 0x1000;
  static constexpr uint32_t kStopped = 0x2000;
  static constexpr uint32_t kHeld = 0x4000;
  static constexpr uint32_t kPlaying = 0x8000;
  static constexpr uint32_t kApplied = 0x10000;
  static constexpr uint32_t kOnce = 0x20000;

  VornAnimPlayer();
  void Play();
  void Stop();
  void Rewind();
  int IsPlaying() const { return (flags & (kStartPending | kPlaying)) ? 1 : 0; }
  void Update(VornMesh* mesh);
  void Apply(VornMesh* mesh, float time);
  void ApplyFrame(int frame);

  VornTimer timer;
  uint32_t flags = kOnce;
  int frame = 0;
  float time = 0.0f;
  std::vector<VornBone> bones;
  VornAnimation* animation = nullptr;
};

// A vertex with its fields at their real offsets for either layout.
class VornVertexRef {
 public:
  VornVertexRef() = default;
  VornVertexRef(uint8_t* p, bool wide) : p_(p), wide_(wide) {}
  bool valid() const { return p_ != nullptr; }
  VornVec3 Position() const { return Vec(0); }
  VornVec3 Normal() const { return Vec(wide_ ? 28 : 12); }
  uint32_t Colour() const;
  void SetPosition(const VornVec3& v) { SetVec(0, v); }
  void SetNormal(const VornVec3& v) { SetVec(wide_ ? 28 : 12, v); }
  void SetColour(uint32_t c);
  void Uv(int pair, float& u, float& v) const;
  void SetUv(int pair, float u, float v);
  int Bone() const { return wide_ ? p_[24] : 0; }
  uint8_t* data() const { return p_; }

 private:
  VornVec3 Vec(size_t off) const;
  void SetVec(size_t off, const VornVec3& v);
  uint8_t* p_ = nullptr;
  bool wide_ = false;
};

class VornMesh : public VornObject {
 public:
  static constexpr uint32_t kInside = 0x1, kOutside = 0x2, kCrossing = 0x4;
  static constexpr uint32_t kWorldCorners = 0x8;
  static constexpr uint32_t kHasExtent = 0x10;
  static constexpr uint32_t kCollTarget = 0x40;
  static constexpr uint32_t kHatTarget = 0x100;
  static constexpr uint32_t kAutoAnimated = 0x80000;
  static constexpr uint32_t kSpecialMaterial = 0x100000;
  static constexpr uint32_t kModulate = 0x400000;
  static constexpr uint32_t kWideVertices = 0x800000;
  static constexpr uint32_t kPrepared = 0x4000000;
  static constexpr uint32_t kDeviceBuffers = 0x8000000;
  static constexpr uint32_t kWorldCentre = 0x20000000;

  VornMesh();
  ~VornMesh() override;

  void Init();
  int Prepare(uint32_t scene_flags);
  int BuildDeviceBuffers();
  int FreeDeviceBuffers();
  int Release();
  void ComputeBoundingBox(uint32_t flags);
  void ComputeOrientedBounds();
  void ComputeTriangleData();
  void SetLodRange(float near_d, float far_d);
  void SetDepthBias(int bias);
  void TestVisibility(const VornView* view, const VornVec3& centre, bool ignore_lod);
  void TestBox(const VornView* view, const VornVec3 corners[8]);
  void UpdateDeformation();
  // Animation players: attaching appends one, stopped at frame 0 (0).
  int AttachAnimation(VornAnimation* animation);
  VornAnimPlayer* FindAnimation(const char* name) const;
  void PlayAnimationLooped(const char* name);
  void UpdateAnimations();
  void SetAnimationTime(VornAnimPlayer* player, float time);
  void FlagCollisionMaterials();
  uint8_t* LockVertices(int surface, uint32_t lock_flags);
  void UnlockVertices(int surface);
  int GetVertexCount() const;
  // Mesh-wide vertex index to the vertex (and its surface); -1 past the end.
  int LocateVertex(int index, VornVertexRef* vertex, int* surface);
  int GetTriangleCount() const { return static_cast<int>(triangles.size()); }
  void GetTriangle(int index, VornVec3* a, VornVec3* b, VornVec3* c) const;
  VornMaterial* GetTriangleMaterial(int index) const;
  void SetMorphTarget(VornMesh* target);
  // The game changed vertices in place: every surface is processed again before it
  // is next drawn.
  void MarkVerticesChanged() {
    for (VornSurface& s : surfaces) s.device_flags |= VornSurface::kReprocess;
  }
  void ClearMorphTarget();
  // Up to eight local lights for the lighting (volume lights first), and the
  // specular half vector towards `view`.
  void ChooseLights(VornScene* scene, VornInstance* instance, const VornMatrix& world);
  void ComputeHalfVector(const VornView* view);

  bool Wide() const { return (flags & kWideVertices) != 0; }
  int VertexBytes() const { return Wide() ? mts::kVertexBytes64 : mts::kVertexBytes48; }
  VornVertexRef Vertex(int surface, int index);
  VornVertexRef Vertex(int surface, int index) const { return const_cast<VornMesh*>(this)->Vertex(surface, index); }

  // What the game uses the mesh for: 0 plain, kMirrorKind a cockpit's rear-view
  // mirror (its vertices 0 and 3 span the glass).
  static constexpr int32_t kMirrorKind = 4;
  int32_t kind = 0;

  // Header.
  uint32_t flags = 0;
  float radius = 1.0f;
  VornVec3 corners[8];
  VornVec3 world_corners[8];
  VornVec3 centre;
  VornVec3 world_centre;
  float lod_near = 0.0f;
  float lod_far = 10000.0f;
  int32_t planes_to_test = 6;
  VornVec3 stored_position;
  VornVec3 stored_orientation;
  std::vector<VornSurface> surfaces;
  std::vector<VornTriangle> triangles;
  TriangleTree triangle_tree;  // over the triangles' test spheres, rebuilt with them
  std::vector<VornVec4> planes;
  std::vector<VornBone> bones;
  VornInstance* instance = nullptr;
  VornMesh* next = nullptr;
  VornMesh* prev = nullptr;
  std::unique_ptr<VornMorph> morph;
  std::vector<std::unique_ptr<VornAnimPlayer>> players;  // in attachment order
  static constexpr int kMaxChosenLights = 8;
  LightWorkRecord chosen_lights[kMaxChosenLights];
  int chosen_light_count = 0;
  VornVec3 half_vector;
  float frame_time = 0.0f;  // seconds of the frame the morph steps by
};
