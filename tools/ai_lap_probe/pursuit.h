// The few lines a stand-in driver needs: steer at a point, hold a speed with a light
// brake above it, shift up at the upshift speed (and out of the launch). Shared by
// the pursuit drivers of the oval runs and the car-model tests.
#pragma once

#include <cmath>

#include "race/vehicle_dynamics.h"

namespace ovalrun {

// (tx, tz): the point to steer at, relative to the car, horizontal.
inline void SteerAtAndHold(VehicleDynamics& c, float tx, float tz, float speed) {
  const float* R = c.orientation;
  const float lx = R[0] * tx + R[6] * tz, lz = R[2] * tx + R[8] * tz;
  const float steer = c.steerLock > 0.0f ? -std::atan2(lx, -lz) / c.steerLock : 0.0f;
  c.steering = steer < -1.0f ? -1.0f : steer > 1.0f ? 1.0f : steer;
  const float v = -c.localVelocity[2];
  c.throttle = v < speed ? 1.0f : 0.0f;
  c.brake = v > speed + 3.0f ? 0.3f : 0.0f;
  if (c.engineSpeed > 0.0f && c.shiftTimer <= 0.0f) {
    if (c.gear == 0) c.AIRequestGear(1);
    // The launch holds first gear's engine at the launch speed: past it, shift up.
    else if ((c.engineSpeed >= c.upshiftSpeed || (c.launchActive && c.engineSpeed >= c.launchSpeed - 10.0f)) &&
             c.gear < c.forwardGears)
      c.AIRequestGear(c.gear + 1);
  }
}

}  // namespace ovalrun
