// Collision probes of an instance and their hit records.
#pragma once
#include <cstdint>
#include <vector>

#include "engine/actor.h"
#include "engine/maths.h"

struct CollisionProbe {
  static constexpr uint32_t kHit = 0x1;
  static constexpr uint32_t kDisabledBits = 0x6;
  static constexpr uint32_t kMoved = 0x8;
  uint32_t state = 0;
  VornVec3 start;
  VornVec3 world_start;
  VornVec3 end;
  VornVec3 world_end;
  ProbeHit hit;
};

struct ProbeSet {
  float radius = 0.0f;
  std::vector<CollisionProbe> probes;
};

// Axis code of a normal: ties go to y before x and to z before y.
int ProbeAxisCode(const VornVec3& n);
