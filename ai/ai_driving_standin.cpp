// Stand-in of traffic (traffic issue): the courtesy rolls note their call.
#include "ai/ai_driver.h"
#include "race/step_probe.h"

void AIDriver::CourtesyRolls() { race::NoteStep("AIDriver::CourtesyRolls", slotIndex); }
