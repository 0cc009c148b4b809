/*
 * Turns raw spring, damper and stop rates into scaled ones and evaluates their force. Set must run
 * before Force, which reads only the stored fields and changes nothing, so it can be called for
 * any number of states. Force rises with compression and compression rate, and at most one of the
 * two stops adds to a call.
 */
#include "vehicle/spring_damper.h"

#include <cmath>

#include "vehicle/vehicle_params.h"

bool SpringDamper::Set(double a, double spring_scale, double damper_scale, const ThirdSpringParams& t,
                       double spring_rate, double packer, double fast_bump, double slow_bump, double fast_rebound,
                       double slow_rebound, double ride_height, double static_compression) {
  k = spring_scale * spring_rate;
  fastBump = damper_scale * fast_bump;
  slowBump = damper_scale * slow_bump;
  // The offset makes the two bump slopes meet at the threshold. With slow 10, fast 4 and threshold
  // 0.1 it is 0.6, and both branches give 1.0 at v = 0.1.
  bumpThreshold = a * t.bumpStage2;
  bumpOffset = bumpThreshold * (slowBump - fastBump);
  fastRebound = damper_scale * fast_rebound;
  slowRebound = damper_scale * slow_rebound;
  reboundThreshold = a * t.reboundStage2;
  reboundOffset = reboundThreshold * (slowRebound - fastRebound);
  stopSpring = spring_scale * t.bumpStopSpring;
  stopRisingSpring = spring_scale * t.bumpStopRisingSpring;
  stopDamper = damper_scale * t.bumpStopDamper;
  stopRisingDamper = damper_scale * t.bumpStopRisingDamper;
  // Needs a > 0, since both stop points are divided by its root.
  const double root = std::sqrt(a);
  bumpStopPoint = (ride_height + t.bumpTravel + static_compression - packer) / root;
  reboundStopPoint = (static_compression + ride_height + t.reboundTravel) / root;
  return k != 0 || fastBump != 0 || slowBump != 0 || fastRebound != 0 || slowRebound != 0 || stopSpring != 0 ||
         stopRisingSpring != 0 || stopDamper != 0 || stopRisingDamper != 0;
}

double SpringDamper::Force(double x, double v) const {
  double damper;
  // The slow rebound band lies between reboundThreshold and zero, so it exists only for a negative
  // threshold.
  if (v <= 0)
    damper = v >= reboundThreshold ? v * slowRebound : v * fastRebound + reboundOffset;
  else
    damper = v <= bumpThreshold ? v * slowBump : v * fastBump + bumpOffset;
  double f = damper + k * x;
  if (x <= reboundStopPoint) {
    const double g = reboundStopPoint - x;
    if (g > 0) {
      const double s = (g * stopRisingDamper + stopDamper) * v - (g * stopRisingSpring + stopSpring) * g;
      // Damping can outweigh the stop's spring; such a sum is dropped, so the stop never pulls.
      if (s < 0) f += s;
    }
  } else {
    const double g = x - bumpStopPoint;
    if (g > 0) {
      const double s = (g * stopRisingDamper + stopDamper) * v + (g * stopRisingSpring + stopSpring) * g;
      if (s > 0) f += s;
    }
  }
  return f;
}
