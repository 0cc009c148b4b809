// SpringDamper: a corner spring or a third spring with its damper and its bump and
// rebound stops, scaled at build time.
#pragma once

struct ThirdSpringParams;

struct SpringDamper {
  double k = 0;
  double fastBump = 0, slowBump = 0;
  double bumpThreshold = 0;
  double bumpOffset = 0;  // bump threshold x (slow - fast bump slope)
  double fastRebound = 0, slowRebound = 0;
  double reboundThreshold = 0;
  double reboundOffset = 0;  // rebound threshold x (slow - fast rebound slope)
  double stopSpring = 0, stopRisingSpring = 0, stopDamper = 0, stopRisingDamper = 0;
  double bumpStopPoint = 0;     // compression where the bump stop starts
  double reboundStopPoint = 0;  // compression below which the rebound stop acts

  // a is the motion-ratio term (u_y^2, > 0); true when any rate or stop value is nonzero.
  bool Set(double a, double spring_scale, double damper_scale, const ThirdSpringParams& travels, double spring_rate,
           double packer, double fast_bump, double slow_bump, double fast_rebound, double slow_rebound,
           double ride_height, double static_compression);
  // The force at compression x and compression rate v: damper, spring, and the bump or
  // rebound stop, each stop only while it pushes the way it stops.
  double Force(double x, double v) const;
};
