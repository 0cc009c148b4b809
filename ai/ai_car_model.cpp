#include "ai/ai_car_model.h"

#include <algorithm>
#include <cmath>

float ConstantGripModel::MaxCornerSpeed(float, const float*, float curvature, int32_t) {
  const float k = std::fabs(curvature);
  if (!(k > 0.0f)) return top_;
  return std::min(top_, std::sqrt(mu_ * 9.81f / k));
}
