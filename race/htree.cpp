#include "race/htree.h"

HeightTree gHeightTree;

bool HeightTree::QueryGroundHeight(float, float, float, float& height, int32_t& surface) const {
  height = 0.0f;
  surface = -1;
  return false;
}

const HatCell* HeightTree::QueryGroundHeight(HatQuery& query) const { return query.cell = nullptr; }
const HatCell* HeightTree::QueryGroundNormal(HatQuery& query, float*) const { return QueryGroundHeight(query); }
