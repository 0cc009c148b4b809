// What the speed profile asks of a car: its highest corner speed and the grip
// left along the path for braking and for acceleration. The car model's AI
// tables answer it; tests install a model of their own in their place.
#pragma once
#include <cstdint>

class AICarModel {
 public:
  virtual ~AICarModel() = default;
  // Highest speed (m/s) at which the grip covers the curvature.
  virtual float MaxCornerSpeed(float vertical_curvature, const float road_gravity[3], float curvature,
                               int32_t steps) = 0;
  // Braking deceleration (m/s^2) left after the lateral demand at `speed`.
  virtual float GripAlongPath(float speed, float vertical_curvature, const float road_gravity[3],
                              float curvature) = 0;
  // Acceleration (m/s^2) available at `speed`.
  virtual float GripAlongPathForWaypoints(float speed, float vertical_curvature, const float road_gravity[3],
                                          float curvature) = 0;
  // The driving step's answers; negative: no answer, the car's tables give it.
  // Corner speed (m/s) at a radius, times sqrt(factor).
  virtual float CornerSpeed(float /*radius_m*/, float /*factor*/) { return -1.0f; }
  // Throttles of zero engine torque and of holding the speed; brake input at the
  // tyre limit.
  virtual float IdleThrottle() { return -1.0f; }
  virtual float CruiseThrottle() { return -1.0f; }
  virtual float BrakeLimit() { return -1.0f; }
};

// Constant lateral grip mu (times 9.81), constant braking, constant acceleration
// below the top speed and none at it.
class ConstantGripModel : public AICarModel {
 public:
  // A stock car on a dry oval: tyre grip 1.1 g, braking 9 m/s^2, acceleration
  // 3 m/s^2, top speed 85 m/s (about 190 mph).
  ConstantGripModel(float mu = 1.1f, float brake = 9.0f, float accel = 3.0f, float top = 85.0f)
      : mu_(mu), brake_(brake), accel_(accel), top_(top) {}
  float MaxCornerSpeed(float, const float*, float curvature, int32_t) override;
  float GripAlongPath(float, float, const float*, float) override { return brake_; }
  float GripAlongPathForWaypoints(float speed, float, const float*, float) override {
    return speed < top_ ? accel_ : 0.0f;
  }
  float CornerSpeed(float radius_m, float factor) override;
  float IdleThrottle() override { return idle; }
  float CruiseThrottle() override { return cruise; }
  float BrakeLimit() override { return brakeLimit; }
  float idle = 0.15f, cruise = 0.4f, brakeLimit = 0.9f;

 private:
  float mu_, brake_, accel_, top_;
};
