/*
 * Asks the height tree for the ground under a point, leaving the caller's height untouched when no
 * cell is found.
 */
#include "ai/ai_ground.h"

bool HeightTreeGround::Query(const float p[3], float& height, float* normal) {
  query_.x = p[0];
  query_.y = p[1];
  query_.z = p[2];
  query_.maxRise = kMaxRise;
  query_.best = kBest;
  const HatCell* cell =
      normal ? gHeightTree.QueryGroundNormal(query_, normal) : gHeightTree.QueryGroundHeight(query_);
  if (!cell) return false;
  height = static_cast<float>(query_.height);
  return true;
}
