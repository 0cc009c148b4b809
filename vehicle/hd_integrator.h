// The sub-step control of the high-detail car's tick: an explicit midpoint step of the
// whole remainder of the tick, checked by the corrector's step factor and retried once
// shorter when the forces moved too much. The four stages are the car's (force pass,
// predictor, corrector, undo); tests drive the same loop with stages of their own.
#pragma once
#include <cstdint>

class HDStages {
 public:
  virtual ~HDStages() = default;
  // All forces at the current model time.
  virtual void ComputeForces() = 0;
  // Saves the state and the forces just computed, then predicts h ahead.
  virtual void HalfStep(double h) = 0;
  // Corrects from the saved state over h; the step factor (1.0 when the step stands).
  virtual double FullStep(double h) = 0;
  // Back to the saved state and forces.
  virtual void RejectStep() = 0;
};

// No retried step is shorter than this (2^-18 s).
constexpr double kMinSubStep = 3.814697265625e-6;
// The longest tick the loop takes (a tick outside (0, kMaxTick] does nothing): at most
// kMaxTick / kMinSubStep + 1 sub-steps.
constexpr double kMaxTick = 1.0;

// Integrates one tick of length dt; `time` is the model time the stages read, advanced
// through the sub-steps' start and midpoint times. At Half Rate (half_rate != 0) a
// shorter sub-step's factor is measured against the whole tick. Answers the number of
// sub-steps.
int32_t IntegrateTick(HDStages& stages, double dt, int32_t half_rate, double& time);
