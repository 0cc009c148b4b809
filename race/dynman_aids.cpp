// The driving-aid keys of the local player's car. (Stand-in until the driving
// aids' issue: it notes itself to the step probe.)
#include "race/dynman.h"
#include "race/step_probe.h"

void DynMan::HandleDrivingAidKeys() { race::NoteStep("DynMan::HandleDrivingAidKeys"); }
