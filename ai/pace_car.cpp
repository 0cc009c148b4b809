#include "ai/pace_car.h"

#include "ai/steward.h"
#include "race/dynman.h"
#include "shell/game.h"

PaceCar gPaceCar;

bool PaceCar::IsOnTrack() const {
  const VehicleSlot& s = gDynMan.slots[DynMan::kExtraSlot];
  return s.dynamics.controlMode != -1 && s.HasFlag(VehicleSlot::kOnTrack);
}

float PaceCar::LapDistance() const { return gDynMan.slots[DynMan::kExtraSlot].scoring.lapDistance; }

void PaceCar::CountCautionLap() {
  ++cautionLaps;
  const int32_t n = gDynMan.ActiveCountBounded();
  for (int32_t i = 0; i < n; ++i)
    if (VehicleSlot* s = gDynMan.activeList[i]) --s->scoring.lineUpValue;
}

bool PaceCar::OnLineCrossing(int32_t sector) {
  if (sector == 0 && lastSector == 2 && (gSteward.flagState > 0 || gGame.racePhase < 5)) CountCautionLap();
  const bool changed = sector != lastSector;
  lastSector = sector;
  return changed;
}

void PaceCar::Deploy(bool pullOff) {
  VehicleSlot& s = gDynMan.slots[DynMan::kExtraSlot];
  s.driver.LaunchFromStall();
  s.SetActive(true);
  s.SetOnTrack(true);
  s.SetLive(true);
  // The pace speed stays the car's limit for the whole outing (no tick resets it).
  s.driver.speedLimit = gSteward.formationSpeed;
  cautionLaps = 0;
  pullOffPending = pullOff;
  active = true;
  lastSector = 1;
}

void PaceCar::Park(bool visible) {
  VehicleSlot& s = gDynMan.slots[DynMan::kExtraSlot];
  s.SetActive(visible);
  s.SetOnTrack(visible);
  s.SetLive(visible);
  s.driver.Deactivate();
  active = false;
  lastSector = 1;
}
