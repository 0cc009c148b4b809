// A camera view of a scene. This record carries what meshes and instances test
// against (culling planes, far clip, level-of-detail scale, group mask, angles);
// the rest of the view (viewport, projection, look-at) completes it later.
#pragma once
#include <cstdint>

#include "engine/engine.h"
#include "engine/maths.h"

class VornScene;

struct VornPlane {
  VornVec3 normal;  // outward
  float distance = 0.0f;
};

class VornView : public VornObject {
 public:
  static constexpr int kMaxPlanes = 6;
  VornScene* scene = nullptr;
  float near_clip = 1.0f;
  float far_clip = 1000.0f;
  VornVec3 position;  // camera position in the world
  VornVec3 angles;    // pitch, yaw, roll
  VornPlane planes[kMaxPlanes];  // world-space culling planes
  float detail_scale = 1.0f;     // level-of-detail distance scale
  uint32_t group_mask = 0xFFFFFFFFu;
};
