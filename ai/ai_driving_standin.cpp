// Stand-ins of the driving steps (AI drivers B issue) and of traffic (traffic issue):
// each notes its call; the path tracking finds the nearest waypoint.
#include <cmath>

#include "ai/ai_db.h"
#include "ai/ai_driver.h"
#include "ai/steward.h"
#include "engine/vidman.h"
#include "race/step_probe.h"
#include "race/vehicle_slot.h"

// AI drivers B issue: the current waypoint is the nearest, its branch the path id,
// the lateral measured along its perpendicular from its line position.
bool AIDriver::TrackPath() {
  VehicleSlot* slot = Slot();
  if (!slot) return false;
  clock = static_cast<float>(gVidMan.raceClock);
  Waypoint* w = slot->dynamics.NearestWaypoint();
  currentWaypoint = lookAheadWaypoint = w;
  if (!w) return false;
  if (w->branchId != pathId) {
    previousPathId = pathId;
    if (pathId == 0 && w->branchId == 1) SetState(14);
    pathId = w->branchId;
  }
  float d = 0.0f;
  for (int i = 0; i < 3; ++i) d += (slot->dynamics.position[i] - w->linePos[i]) * w->perp[i];
  lateral = std::isfinite(d) ? d : 0.0f;
  return true;
}

// AI drivers B issue: refuses line 18 and, unless forced, the lines a test marks refused.
bool AIDriver::SetTargetPath(int32_t line, float rate, bool forced) {
  race::NoteStep("AIDriver::SetTargetPath", slotIndex);
  if (line < 0 || line >= 18) return false;
  if (!forced && (gAIStandIns.refusedLines & (1u << line))) return false;
  lineWord = line;
  lastLineRequest = {line, rate, forced};
  return true;
}

// AI drivers B issue: lines 7 and 8 are the two lanes.
float AIDriver::PathLateral(int32_t line, Waypoint*) {
  if (!currentWaypoint) return 0.0f;
  if (line == 7) return currentWaypoint->LaneLateral(0);
  if (line == 8) return currentWaypoint->LaneLateral(1);
  return 0.0f;
}

void AIDriver::ComputeLateralLimits() { race::NoteStep("AIDriver::ComputeLateralLimits", slotIndex); }
void AIDriver::SmoothLateral() { race::NoteStep("AIDriver::SmoothLateral", slotIndex); }
void AIDriver::ChooseLine() { race::NoteStep("AIDriver::ChooseLine", slotIndex); }
void AIDriver::ComputeLineLateral() { race::NoteStep("AIDriver::ComputeLineLateral", slotIndex); }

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
