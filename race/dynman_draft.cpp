// The draft: the wake table and the 8 Hz draft pass. (Stand-ins until the draft's
// issue: each notes itself to the step probe.)
#include "race/dynman.h"
#include "race/step_probe.h"

void DynMan::BuildWakeTable() { race::NoteStep("DynMan::BuildWakeTable"); }
void DynMan::ComputeDraft() { race::NoteStep("DynMan::ComputeDraft"); }
