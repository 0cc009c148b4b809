// HeightTree: the ground heights and surfaces of the track scene.
// (Stand-in until the track ground B issue: Load and Clear do nothing and no
// ground is found.)
#pragma once
#include <cstdint>

class HeightTree {
 public:
  int32_t Load() { return 0; }
  void Clear() {}
  // The ground below (x, y, z): its height and surface number (-1 none). False
  // when no cell holds the point.
  bool QueryGroundHeight(float x, float y, float z, float& height, int32_t& surface) const;
};

extern HeightTree gHeightTree;
