/*
 * Computes corner speeds as the square root of mu times 9.81 times the radius, or divided by the
 * curvature, capped at the top speed.
 */
#include "ai/ai_car_model.h"

#include <algorithm>
#include <cmath>

float ConstantGripModel::MaxCornerSpeed(float, const float*, float curvature, int32_t) {
  const float k = std::fabs(curvature);
  // Zero and NaN curvature both land here, which avoids dividing by zero.
  if (!(k > 0.0f)) return top_;
  return std::min(top_, std::sqrt(mu_ * 9.81f / k));
}

float ConstantGripModel::CornerSpeed(float radius_m, float factor) {
  const float r = std::fabs(radius_m);
  if (!(r < 1e30f)) return top_;
  const float v = std::min(top_, std::sqrt(mu_ * 9.81f * r));
  return factor != 1.0f ? v * std::sqrt(std::max(factor, 0.0f)) : v;
}
