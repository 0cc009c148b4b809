// A test seam of the race field: every call that the stepping, the slots and the
// dispatcher make into other subsystems is noted here by name and slot id (-1 for
// none) just before it is made. Tests install a recorder to pin the order and the
// counts; the program never installs one.
#pragma once
#include <cstdint>
#include <functional>

namespace race {
using StepProbe = std::function<void(const char* name, int32_t car)>;
void SetStepProbe(StepProbe probe);
void NoteStepSlow(const char* name, int32_t car);
extern bool gStepProbeSet;
inline void NoteStep(const char* name, int32_t car = -1) {
  if (gStepProbeSet) NoteStepSlow(name, car);
}

}  // namespace race
