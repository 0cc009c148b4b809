// A loaded scene: its instances, material library and the lists the instance,
// mesh and material code touch. This record is completed by the scene loader
// (views, groups, lights, render bins, fog) later.
#pragma once
#include <cstdint>
#include <vector>

#include "engine/engine.h"

class VornInstance;
class VornMaterialLib;
class VornView;
class VornShadowObject;
class VornMaterial;

struct VornReflectionMapper {
  VornView* view = nullptr;
  class VornTexture* texture = nullptr;
  VornInstance* follow = nullptr;
};

class VornScene : public VornObject {
 public:
  static constexpr uint32_t kNoDevice = 0x4;

  VornScene();
  ~VornScene() override;

  // Loose instances: the top-level instances that belong to no group, linked
  // through their sibling links.
  void AppendLoose(VornInstance* instance);
  void UnlinkLoose(VornInstance* instance);
  // Counts an instance (and its meshes, triangles, vertices and materials).
  void RegisterInstance(VornInstance* instance);
  void AddAnimatedInstance(VornInstance* instance);
  int AddReflectionMapper(int kind, VornMaterial* material);

  // Statistics of registered instances.
  int mesh_count = 0;
  int triangle_count = 0;
  int static_vertex_count = 0;
  int moving_vertex_count = 0;
  int registered_instances = 0;
  uint32_t flags = 0x2000;
  VornInstance* loose_head = nullptr;
  VornMaterialLib* matlib = nullptr;  // owned
  std::vector<VornShadowObject*> shadows;  // top-level shadow objects
  std::vector<VornInstance*> animated;
  std::vector<VornReflectionMapper> reflection_mappers;
  uint32_t pick_counter = 0;
  float frame_time = 0.0f;  // seconds of the frame being drawn
  bool fail_library_release_for_test = false;

  VornScene* prev = nullptr;
  VornScene* next = nullptr;
};

// The engine's scene list, in load order.
namespace engine_scenes {
void Link(VornScene* scene);
void Unlink(VornScene* scene);
VornScene* First();
void ResetForTest();
}  // namespace engine_scenes
