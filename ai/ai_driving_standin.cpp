// Stand-ins of the speed steps (AI drivers B issue) and of traffic (traffic issue):
// each notes its call.
#include <cmath>

#include "ai/ai_db.h"
#include "ai/ai_driver.h"
#include "ai/steward.h"
#include "engine/vidman.h"
#include "race/step_probe.h"
#include "race/vehicle_slot.h"


// Traffic issue: both sides free, nobody ahead.
void AIDriver::FindNeighbours() { race::NoteStep("AIDriver::FindNeighbours", slotIndex); }
void AIDriver::AnalyseTraffic() { race::NoteStep("AIDriver::AnalyseTraffic", slotIndex); }
void AIDriver::CourtesyRolls() { race::NoteStep("AIDriver::CourtesyRolls", slotIndex); }
void AIDriver::ReactToContact(int32_t other) { race::NoteStep("AIDriver::ReactToContact", other); }
float AIDriver::LineUpSpeed() {
  return gAIStandIns.lineUpSpeed >= 0.0f ? gAIStandIns.lineUpSpeed : gSteward.formationSpeed;
}
bool AIDriver::CarAheadWithin(float) { return gAIStandIns.carAhead; }
bool AIDriver::SideFree(bool low) const { return gAIStandIns.sideFree[low ? 0 : 1]; }
bool AIDriver::CarAlongside(bool low) const { return gAIStandIns.alongside[low ? 0 : 1]; }
// Traffic issue: the neighbours are its.
void AIDriver::AskToMakeRoom(bool low) { race::NoteStep(low ? "AIDriver::AskToMakeRoom@low" : "AIDriver::AskToMakeRoom@high", slotIndex); }
