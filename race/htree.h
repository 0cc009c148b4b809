// HeightTree: the ground heights and surfaces of the track scene.
// (Stand-in until the track ground B issue: Load and Clear do nothing and no
// ground is found.)
#pragma once
#include <cstdint>

struct HatCell;
// A querying object's record: the point, its limits and its cached cell.
struct HatQuery {
  double x = 0, y = 0, z = 0, maxRise = 0, best = 0, height = 0;
  const HatCell* cell = nullptr;
};

class HeightTree {
 public:
  int32_t Load() { return 0; }
  void Clear() {}
  // The ground below (x, y, z): its height and surface number (-1 none). False
  // when no cell holds the point.
  bool QueryGroundHeight(float x, float y, float z, float& height, int32_t& surface) const;
  const HatCell* QueryGroundHeight(HatQuery& query) const;
  const HatCell* QueryGroundNormal(HatQuery& query, float normal[3]) const;
};

extern HeightTree gHeightTree;
