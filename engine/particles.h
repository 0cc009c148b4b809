// Particle systems: a fixed pool of quads, boxes or small meshes sharing one set of device
// buffers, emitted, placed, coloured and killed by their owner every frame and
// drawn by every view that draws particles.
//
// List mode keeps the live particles in a doubly linked list and rewrites their
// vertices from one template at each draw; slot mode keeps them packed in the
// first slots of the buffer, each with its own copy of the template, and draws
// them as they stand.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/device.h"
#include "engine/engine.h"
#include "engine/maths.h"

class VornMaterial;
class VornScene;
class VornView;

struct VornParticleDesc {
  std::string name;  // up to 31 characters; also the created material's name
  uint32_t flags = 0;
  int count = 0;
  float reserved[3] = {1.0f, 1.0f, 1.0f};  // kept, never read
  float reserved_range = 100.0f;          // kept, never read
  std::string mesh_file;
  uint32_t material_flags = 0;   // first word: 0x08, 0x10 surface flags 1 and 2; 0x20 keeps the blend pair
  uint32_t material_flags2 = 0;  // kept with the system
  uint32_t colour = 0xFFFFFF;    // ARGB; below 0x1000000 alpha 0xFF
  uint32_t blend_pair = 0x10002;
  uint32_t stage_value1 = 0;
  uint32_t stage_value2 = 3;
  std::string texture;
  std::string texture2;
};

struct VornParticle {
  static constexpr uint32_t kLive = 0x40;
  static constexpr uint32_t kScaleSet = 0x4000;
  uint32_t flags = 0;
  int slot = -1;
  uint32_t colour = 0xFFFFFF;
  VornPlacement placement;
  int prev = -1;  // live list (list mode), by particle index
  int next = -1;
};

// One template vertex: the first nine words of a 48-byte mesh vertex.
struct VornParticleVertex {
  float pos[3] = {};
  float normal[3] = {};
  uint32_t colour = 0;
  float u = 0.0f, v = 0.0f;
};

struct VornParticleSurface {
  static constexpr uint32_t kLocked = 0x1;
  static constexpr uint32_t kDepthBias = 0x1000;
  uint32_t flags = 0;
  VornMaterial* material = nullptr;
  VornBufferUser device;
  uint8_t* locked = nullptr;
  std::vector<VornParticleVertex> store;  // V template vertices (V x N in slot mode)
  std::vector<uint16_t> indices;          // I template indices
  uint32_t depth_bias = 0;
  int vertices_per = 0;  // V and I of this surface (a mesh template's differ per surface)
  int indices_per = 0;
  int filled_vertices = 0;
  int filled_indices = 0;
};

class VornParticleSystem : public VornObject {
 public:
  static constexpr uint32_t kQuads = 0x01;
  static constexpr uint32_t kBoxes = 0x02;
  static constexpr uint32_t kRefused = 0x04;
  static constexpr uint32_t kMeshTemplate = 0x08;
  static constexpr uint32_t kFullBillboard = 0x10;
  static constexpr uint32_t kUprightBillboard = 0x20;
  static constexpr uint32_t kSlotMode = 0x80;
  static constexpr uint32_t kOneSided = 0x200;
  static constexpr uint32_t kBuffers = 0x400;
  // Mesh flag of a template: its surfaces are plain triangle lists.
  static constexpr uint32_t kTriList = 0x8000;
  // Indices are 16-bit: a pool's vertices must all be addressable.
  static constexpr int kMaxVertices = 65536;
  static constexpr int kVertexBytes = 64;

  // 0, or -1 (the system unusable) when the description is refused.
  int Build(VornScene* scene, const VornParticleDesc& desc);
  // Device buffers of quads and boxes (nothing for mesh templates).
  int CreateBuffers();
  void ReleaseBuffers();
  // Gives back the material and the buffers.
  void Release(VornScene* scene);

  void EmitParticle(int index);
  void KillParticle(int index);
  void SetParticlePosition(int index, float x, float y, float z);
  void SetParticleScale(int index, float x, float y, float z);
  void SetParticleValue(int index, uint32_t colour);
  void SetMode(int value);
  void SetVertex(int index, int vertex, float x, float y, float z, uint32_t colour);
  void SetVertexColour(int index, int vertex, uint32_t colour);
  void SetVertexUV(int index, int vertex, float u, float v);
  void Lock(int surface);
  void Unlock(int surface);
  void Draw(VornScene* scene, VornView* view);

  bool SlotMode() const { return (flags & kSlotMode) != 0; }
  int LiveCount() const { return live; }
  int Head() const { return head; }

  char name[32] = {};
  uint32_t flags = 0;
  int vertices_per = 0;  // V
  int indices_per = 0;   // I
  int count = 0;         // N
  int live = 0;
  std::vector<VornParticle> particles;
  int head = -1;
  int tail = -1;
  std::vector<int> slots;  // slot mode: the particle in each packed slot
  std::vector<VornParticleSurface> surfaces;
  float reserved[4] = {};
  uint32_t material_flags2 = 0;
  VornParticleSystem* prev = nullptr;
  VornParticleSystem* next = nullptr;

 private:
  bool Valid(int index) const { return index >= 0 && index < count; }
  // The device vertex `k` of slot `slot` on the locked first surface; null when
  // the buffer could not be locked.
  uint8_t* SlotVertex(int slot, int k);
  void CopyToSlot(const VornParticleVertex* from, int slot);
  void CopySlot(int from, int to);
  int BuildFromMesh(const VornParticleDesc& desc);
  int FillSurfaceBuffers(VornParticleSurface& s);
};
