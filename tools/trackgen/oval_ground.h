// The generated oval's surface computed from its parameters, as a ground the
// AI database can measure on: the dump tool and the tests use it.
#pragma once
#include <cmath>

#include "ai/ai_ground.h"
#include "tools/trackgen/oval.h"

namespace oval {

// The oval's surface, extended past its edges as the same slope.
class OvalGround : public AIGround {
 public:
  explicit OvalGround(const Oval& o) : o_(o) {}
  double Height(double x, double z) const {
    const double L = o_.prm.length, R = o_.prm.radius, half = L / 2, arc = o_.Arc();
    double s, lateral;  // lateral: metres towards the infield from the centre line
    if (std::fabs(z) <= half) {
      s = x > 0 ? z : half + arc + (half - z);
      lateral = x > 0 ? R - x : x + R;
    } else if (z > half) {
      s = half + std::atan2(z - half, x) * R;
      lateral = R - std::hypot(x, z - half);
    } else {
      double a = std::atan2(z + half, x);
      if (a < 0) a += 2 * kPi;
      s = half + arc + L + (a - kPi) * R;
      lateral = R - std::hypot(x, z + half);
    }
    const double u = 0.5 - lateral / o_.prm.width;
    return o_.At(s).bank * std::tan(o_.prm.banking_deg * kPi / 180) * u * o_.prm.width;
  }
  bool Query(const float p[3], float& height, float* normal) override {
    ++queries;
    height = static_cast<float>(Height(p[0], p[2]));
    if (normal) {
      const double e = 0.01;
      const double hx = (Height(p[0] + e, p[2]) - Height(p[0] - e, p[2])) / (2 * e);
      const double hz = (Height(p[0], p[2] + e) - Height(p[0], p[2] - e)) / (2 * e);
      const double l = std::sqrt(hx * hx + 1 + hz * hz);
      normal[0] = static_cast<float>(-hx / l);
      normal[1] = static_cast<float>(1 / l);
      normal[2] = static_cast<float>(-hz / l);
    }
    return true;
  }
  int queries = 0;

 private:
  Oval o_;
};

}  // namespace oval
