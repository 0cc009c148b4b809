// Groups of a scene's instances with a box fitted to their vertices; the
// renderer culls them against a view or finds the group that holds the camera.
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/engine.h"
#include "engine/maths.h"

class VornScene;
class VornInstance;
class VornLight;
class VornView;

struct GroupNameEntry {
  std::string name;  // upper case
  void* object = nullptr;
};

class VornGroup : public VornObject {
 public:
  static constexpr uint32_t kInside = 1, kOutside = 2, kPartly = 4, kBeyondFar = 8;
  static constexpr uint32_t kNeverVisible = 0x10;
  static constexpr uint32_t kStorage = 0x40;
  static constexpr uint32_t kInstanceGroup = 0x80;

  ~VornGroup() override;  // frees the lights it took from the scene
  void SetName(const char* name, uint32_t type_flags);
  void AddInstanceName(const char* name);
  void AddLightName(const char* name);
  void AddLink(const char* name);
  void AddAdjacent(const char* name);
  // Instances of the scene by name, in the order a walk of the loose list
  // (each instance before its children) meets them.
  using NameIndex = std::unordered_map<std::string, std::vector<VornInstance*>>;
  void ResolveInstances(const NameIndex* index = nullptr);
  void ResolveLights();
  void ResolveLinks();
  void ResolveAdjacent();
  void BuildBounds();
  int CullSphere(const VornView* view);
  int CullBox(const VornView* view);
  bool Holds(const VornVec3& p) const;

  VornScene* scene = nullptr;
  uint32_t flags = 0;
  char name[16] = {};
  float radius = 0.0f;
  VornVec3 corners[8];
  VornVec3 centre;
  VornVec4 faces[6];
  std::vector<GroupNameEntry> instance_names, light_names, links, adjacent;
  VornInstance* members = nullptr;  // linked through the instances' sibling links
  VornInstance* members_tail = nullptr;
  std::vector<VornLight*> lights;
  VornGroup* prev = nullptr;
  VornGroup* next = nullptr;
};
