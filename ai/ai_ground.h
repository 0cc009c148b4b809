// The ground the AI database measures its curvatures and lays its groove on: a
// height, or a height with its unit normal, under a point, or none. The race
// uses the track's height tree; tests install a ground of their own.
#pragma once
#include "race/htree.h"

class AIGround {
 public:
  virtual ~AIGround() = default;
  // A new walk over neighbouring points begins (the product keeps one query
  // record per walk so that neighbours hit its cached cell).
  virtual void BeginWalk() {}
  // The ground height under p, sought from p's own height; with `normal` not
  // null also the unit ground normal. False when no ground lies under p.
  virtual bool Query(const float p[3], float& height, float* normal) = 0;
};

// The track's height tree, queried as the effects query it.
class HeightTreeGround : public AIGround {
 public:
  static constexpr double kMaxRise = 10.0;
  static constexpr double kBest = static_cast<double>(1e37f);
  void BeginWalk() override { query_.cell = nullptr; }
  bool Query(const float p[3], float& height, float* normal) override;

 private:
  HatQuery query_;
};
