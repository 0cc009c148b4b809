/*
 * Holds one replaceable callback and a flag telling whether it is set, so unset steps cost one
 * test.
 */
#include "race/step_probe.h"

namespace race {

bool gStepProbeSet = false;

namespace {
StepProbe& Probe() {
  static StepProbe probe;
  return probe;
}
}  // namespace

void SetStepProbe(StepProbe probe) {
  Probe() = std::move(probe);
  gStepProbeSet = static_cast<bool>(Probe());
}

void NoteStepSlow(const char* name, int32_t car) {
  if (Probe()) Probe()(name, car);
}

}  // namespace race
