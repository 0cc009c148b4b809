// The race field's readings of the car being viewed, for the force-feedback update.
#pragma once
#include "shell/force_feedback.h"

namespace race {
// From the current car (none: a zero record, assisted).
void ReadForceFeedback(ForceFeedbackReadings& out);
}  // namespace race
