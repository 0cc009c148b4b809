// A flat ground the AI database's tests measure on (the oval's is beside trackgen).
#pragma once
#include <cmath>

#include "ai/ai_ground.h"
#include "tools/trackgen/oval_ground.h"

namespace aitest {

using oval::OvalGround;

// A level plane at `height`, present only where x >= minX.
class FlatGround : public AIGround {
 public:
  explicit FlatGround(float h, float min_x = -1e30f) : height_(h), minX_(min_x) {}
  bool Query(const float p[3], float& height, float* normal) override {
    if (p[0] < minX_) return false;
    height = height_;
    if (normal) {
      normal[0] = normal[2] = 0.0f;
      normal[1] = 1.0f;
    }
    return true;
  }

 private:
  float height_, minX_;
};

}  // namespace aitest
