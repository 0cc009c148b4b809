// Instances: named objects of a scene with a placement in a hierarchy, the
// meshes of one MTS file (levels of detail), visibility bits and groups,
// special values for the game, and lazily updated matrices.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/engine.h"
#include "engine/maths.h"

class VornMesh;
class VornGroup;
class VornScene;
class VornView;
class VornMaterial;
class VornShadowObject;
struct VornAnimPlayer;
class VornAnimation;
class VornParticleSystem;
struct VornActorRecord;
struct VornBindingRecord;
struct ProbeHit;
struct VornTriangle;

// A collision probe: a segment fixed in the instance's frame.
struct ProbeSegment {
  float start[3];
  float end[3];
  uint32_t unused[2];
};

struct CollisionProbe;
struct ProbeSet;

class VornInstance : public VornObject {
 public:
  static constexpr uint32_t kSuppliedMatrix = 0x1;
  static constexpr uint32_t kHidden = 0x2;
  static constexpr uint32_t kHiddenRender = 0x4;
  static constexpr uint32_t kFileChild = 0x8;
  static constexpr uint32_t kMovable = 0x10;
  static constexpr uint32_t kPivotChanged = 0x20;
  static constexpr uint32_t kTransformValid = 0x40;
  static constexpr uint32_t kStamp = 0x100;
  static constexpr uint32_t kNoChange = 0x200;
  static constexpr uint32_t kSpecial1 = 0x800;
  static constexpr uint32_t kSpecial2 = 0x1000;
  static constexpr uint32_t kBillboard = 0x2000;
  static constexpr uint32_t kScaled = 0x4000;
  static constexpr uint32_t kNoMeshYet = 0x8000;

  VornInstance();
  ~VornInstance() override;
  VornInstance(const VornInstance&) = delete;
  VornInstance& operator=(const VornInstance&) = delete;

  int Load(const char* name, const char* mesh_file);
  int LoadMeshFile(const char* file);
  // Reads one mesh from MTS bytes in memory (a file or an archive entry).
  int ReadMts(const uint8_t* data, size_t size, VornMesh** out);
  void Free();

  void SetName(const char* name);
  void GetName(char* out) const;
  void SetPosition(float x, float y, float z);
  void Translate(float dx, float dy, float dz);
  void GetPosition(float* x, float* y, float* z) const;
  void SetOrientation(float pitch, float yaw, float roll);
  void GetOrientation(float* pitch, float* yaw, float* roll) const;
  void SetPositionOrientation(float x, float y, float z, float pitch, float yaw, float roll);
  void SetScale(float x, float y, float z);
  void SetPivot(float x, float y, float z, float pitch, float yaw, float roll);
  void UpdateTransform(const VornView* view, VornMesh* mesh);
  VornVec3 GetWorldCentre();
  void ApplyWorldTransform();
  void AttachTo(VornInstance* child, bool register_child);
  void Detach(VornInstance* child);
  VornInstance* FindByName(const char* name);
  void SetVisibility(int main, int render, int recurse, int siblings);
  void GetVisibility(int* main, int* render) const;
  void Show() { flags &= ~(kHidden | kHiddenRender); }
  void Hide() { flags |= kHidden | kHiddenRender; }
  void SetVisGroups(uint32_t bits, bool on);
  bool IsInVisGroups(const VornView* view) const;
  void SetSpecialValue(uint32_t key, int32_t value);
  void GetSpecialValue(uint32_t key, int32_t* out) const;
  int GetMeshCount() const;
  VornMesh* GetMesh(int index) const;
  void SetSurfaceFlags(uint32_t set, uint32_t clear);
  void RestoreSurfaceFlags();
  void SetSurfaceParams(VornMaterial* material, int pair, float du, float dv);
  int TestMeshVisibility(const VornView* view, VornMesh* mesh);
  int CreateShadow(VornMesh* mesh, VornInstance* parent);
  void SetShadowEnabled(bool on, bool recurse, bool siblings);
  // An instance without meshes plays an animation in a player of its own, one
  // box particle per track (the system made once, in the scene).
  int AttachAnimation(VornAnimation* animation);
  void CollectAnimated();
  void AdvanceMaterialFrames();
  void SetMaterialFrame(int frame, VornMaterial* material, int stage);
  void SetFlagsDeep(uint32_t instance_bits, uint32_t mesh_bits, bool siblings);
  void ClearFlagsDeep(uint32_t instance_bits, uint32_t mesh_bits, bool siblings);
  // Clears the transform-valid flag here and in every descendant.
  void Invalidate();

  const char* suffix();  // per-instance material suffix, made once

  // Hit tests against the collision triangles of another instance's first mesh.
  int CreateCollisionProbes(const ProbeSegment* segments, int count);
  int SetCollisionProbe(const ProbeSegment* segment, int index);
  void FreeCollisionProbes();
  int CollideWith(VornInstance* target, int mode);
  int GetProbeHit(int index, ProbeHit* out) const;
  int ResetProbeHits(int index);
  void SetCollTarget(bool on);
  int IsCollTarget() const;
  void DispatchHit(ProbeHit* hit);
  const ProbeSet* Probes() const { return probes_.get(); }
  ProbeSet* Probes() { return probes_.get(); }

  char name[32] = {};
  VornVec3 position;
  VornVec3 angles;
  uint32_t vis_groups = 0;
  uint32_t flags = 0;
  VornInstance* parent = nullptr;
  VornInstance* first_child = nullptr;
  VornInstance* prev_sibling = nullptr;
  VornInstance* next_sibling = nullptr;
  int32_t planes_to_test = 6;
  VornVec3 pivot_position;
  VornVec3 pivot_angles;
  VornPlacement pivot;
  VornMatrix local = VornMatrix::Identity();
  VornMatrix world = VornMatrix::Identity();
  VornMatrix inverse_world = VornMatrix::Identity();
  VornVec3 scale{1, 1, 1};
  VornMatrix scaled_world = VornMatrix::Identity();
  VornMesh* meshes = nullptr;  // owned list
  VornShadowObject* shadow = nullptr;
  VornScene* scene = nullptr;
  // The chain that holds a top-level instance, known without scanning: the
  // loose list of `loose_in`, or the members of `group` (null when neither).
  VornScene* loose_in = nullptr;
  VornGroup* group = nullptr;
  int32_t special1 = 0;
  int32_t special2 = 0;
  std::shared_ptr<VornActorRecord> actor;
  int actor_value = 0;
  std::vector<std::shared_ptr<VornBindingRecord>> bindings;
  std::vector<std::unique_ptr<VornAnimPlayer>> players;  // owned
  VornParticleSystem* particles = nullptr;               // the scene's

 private:
  void AppendMesh(VornMesh* mesh);
  // Frees the shadow object and leaves no list holding it.
  void DropShadow();
  char suffix_[5] = {};
  std::unique_ptr<ProbeSet> probes_;
};

namespace engine_instances {
void ResetForTest();  // restarts the suffix sequence
// How many instance frees have happened: a hit callback that frees instances
// (a scene, say) ends the collision pass and the dispatch it runs in.
uint64_t FreeCount();
}  // namespace engine_instances
