#include "vehicle/hd_integrator.h"

int32_t IntegrateTick(HDStages& stages, double dt, int32_t half_rate, double& time) {
  if (!(dt > 0.0 && dt <= kMaxTick)) return 0;
  double remaining = dt;
  int32_t count = 0;
  // Every pass either ends or takes at least kMinSubStep off the remainder.
  for (;;) {
    ++count;
    double step = remaining;
    const double t0 = time;
    stages.ComputeForces();
    stages.HalfStep(step / 2);
    time = t0 + step / 2;
    stages.ComputeForces();
    double s = stages.FullStep(step);
    if (s < 1.0) {
      if (half_rate != 0 && step != dt) s = s * dt / step;
      if (s < 1.0) {
        double shorter = s > 0.5 ? step / 2 : step * s * 0.999;
        // Also a NaN factor: the floor.
        if (!(shorter >= kMinSubStep)) shorter = kMinSubStep;
        // The start forces are restored, not evaluated again; the retry stands.
        stages.RejectStep();
        stages.HalfStep(shorter / 2);
        time = t0 + shorter / 2;
        stages.ComputeForces();
        stages.FullStep(shorter);
        step = shorter;
      }
    }
    if (!(remaining > step)) break;
    time = t0 + step;
    remaining -= step;
  }
  return count;
}
