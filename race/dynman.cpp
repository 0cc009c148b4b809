#include "race/dynman.h"

#include "common/trace.h"
#include "net/NetComm.h"
#include "shell/plrfile.h"

DynMan gDynMan;

void DynMan::Enter() {
  SW_TRACE(2, "Entered DynMan::Enter()");
  for (int i = 0; i < kSlotCount; ++i) {
    slots[i] = VehicleSlot{};
    slots[i].slotId = i;
    slots[i].scoring.slotId = i;
  }
}
void DynMan::Setup() { SW_TRACE(2, "Entered DynMan::Setup()"); }
// Stand-ins until the race-field issue: no collision world, no cars stepped.
void DynMan::Init() { SW_TRACE(2, "Entered DynMan::Init()"); }
void DynMan::Restart() { SW_TRACE(2, "Entered DynMan::Restart()"); }
void DynMan::StepVehicles() {}
void DynMan::Post() { SW_TRACE(2, "Entered DynMan::Post()"); }
void DynMan::Exit() { SW_TRACE(2, "Entered DynMan::Exit()"); }

bool DynMan::HasPlayerVehicle() const {
  return gPlayerFile.noPlayer == 0 && !gNetComm.IsDedicatedServer();
}

int32_t DynMan::BuildActiveList() {
  activeCount = 0;
  for (int i = 0; i < kSlotCount - 1 && activeCount < kMaxActive; ++i)
    if (slots[i].dynamics.controlMode != -1) activeList[activeCount++] = &slots[i];
  return activeCount;
}
