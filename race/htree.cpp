#include "race/htree.h"

HeightTree gHeightTree;

bool HeightTree::QueryGroundHeight(float, float, float, float& height, int32_t& surface) const {
  height = 0.0f;
  surface = -1;
  return false;
}
