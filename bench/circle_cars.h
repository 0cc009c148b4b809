// The replay benchmarks' field: cars circling one oval at a steady speed.
#pragma once
#include <cmath>
#include <cstdint>

#include "race/dynman.h"

namespace circle_cars {

constexpr double kRadius_m = 250.0;
constexpr double kSpeed_ms = 80.0;

// Car i's pose on the circle at time t.
inline void PoseCar(int32_t i, double t) {
  VehicleDynamics& d = gDynMan.slots[i].dynamics;
  const double a = (kSpeed_ms * t + 15.0 * i) / kRadius_m;
  const float p[3] = {static_cast<float>(kRadius_m * std::cos(a)), 0.5f, static_cast<float>(kRadius_m * std::sin(a))};
  const float angles[3] = {0.0f, static_cast<float>(-a), 0.0f};
  d.SetPose(p, angles);
  d.velocity[0] = static_cast<float>(-kSpeed_ms * std::sin(a));
  d.velocity[2] = static_cast<float>(kSpeed_ms * std::cos(a));
}

}  // namespace circle_cars
