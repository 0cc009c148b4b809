// Stand-ins of the pit plan until the pits issue: each notes its call; no stops are planned.
#include "ai/ai_driver.h"
#include "race/step_probe.h"

// The actions only report their name and slot index to the step probe, except the compound check,
// which does nothing; the queries answer fixed values, apart from the planned stop lap.
void AIDriver::PlanPits() { race::NoteStep("AIDriver::PlanPits", slotIndex); }
int32_t AIDriver::ChooseCompound() { return 0; }
void AIDriver::RequestPit(bool) { race::NoteStep("AIDriver::RequestPit", slotIndex); }
void AIDriver::CancelPit() { race::NoteStep("AIDriver::CancelPit", slotIndex); }
void AIDriver::PitCheckGreen() { race::NoteStep("AIDriver::PitCheckGreen", slotIndex); }
void AIDriver::PitCheckCaution() { race::NoteStep("AIDriver::PitCheckCaution", slotIndex); }
void AIDriver::CheckCrippled() { race::NoteStep("AIDriver::CheckCrippled", slotIndex); }
void AIDriver::ServicePit() { race::NoteStep("AIDriver::ServicePit", slotIndex); }
void AIDriver::FinishPitStop() { race::NoteStep("AIDriver::FinishPitStop", slotIndex); }
// A stop count from 1 to kPlanEntries picks the entry one below it, so 2 reads plan[1]. Zero or a
// count out of range reads plan[0], which keeps the index inside the array.
int32_t AIDriver::PlannedStopLap() const { return plan[stopCount > 0 && stopCount <= kPlanEntries ? stopCount - 1 : 0].stopLap; }
int32_t AIDriver::LapsOfFuel() const { return 100; }
bool AIDriver::StopIsFullService() const { return false; }
void AIDriver::CheckTireCompound() {}
