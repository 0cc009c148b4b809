// The fuzz targets' ground under the computer drivers' car model.
#pragma once
#include "ai/ai_ground.h"

namespace fuzzsupport {
// Level ground everywhere below 1000 m of height, none above.
class FlatGround : public AIGround {
 public:
  bool Query(const float p[3], float& h, float* n) override {
    if (!(p[1] < 1000.0f)) return false;
    h = 0.0f;
    if (n) {
      n[0] = n[2] = 0.0f;
      n[1] = 1.0f;
    }
    return true;
  }
};
}  // namespace fuzzsupport
