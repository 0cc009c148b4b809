#include "ai/pitman.h"

#include "ai/pit_crew.h"
#include "common/trace.h"
#include "race/vehicle_slot.h"
#include "shell/game.h"

PitMan gPitMan;

namespace {
constexpr int32_t kDrivingSchool = 8;
}

void PitMan::Init() {
  SW_TRACE(2, "Entered PitMan::Init()");
  if (gGame.sessionType == kDrivingSchool) return;
  for (auto& c : laneCars) c = nullptr;
  // The crew itself (meshes, scripts) comes with the crew presentation issue.
}

void PitMan::Restart() {
  SW_TRACE(2, "Entered PitMan::Restart()");
  nextPitTime = 0.0f;
  for (auto& c : laneCars) c = nullptr;
}

void PitMan::Update() {}

void PitMan::Post() {
  SW_TRACE(2, "Entered PitMan::Post()");
  gPitCrew.Clear();
}

void PitMan::LoadPitBoxTextures(int32_t) {}

void PitMan::SetPitLaneCar(const VehicleSlot* car, bool on) {
  if (!car || car->slotId < 0 || car->slotId >= kLaneCars) return;
  laneCars[car->slotId] = on ? car : nullptr;
}

void PitMan::ResetForTest() {
  for (auto& c : laneCars) c = nullptr;
  nextPitTime = 0.0f;
}
