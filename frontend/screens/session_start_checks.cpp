#include "frontend/screens/session_start_checks.h"

#include "common/ascii.h"
#include "common/trace.h"
#include "race/dynman.h"
#include "shell/plrfile.h"
#include "shell/scene_list.h"
#include "shell/vehicle_list.h"

namespace {
bool VehicleListed(const char* path) {
  for (int32_t i = 0; i < gVehicleList.Count(); ++i) {
    if (AsciiEqualNoCase(gVehicleList.At(i)->file.CStr(), path)) return true;
  }
  return false;
}
}  // namespace

void CheckFieldVehicles() {
  if (gVehicleList.Count() == 0) {
    SW_TRACE(1, "Session start: no vehicles listed, the field's cars are kept");
    return;
  }
  for (VehicleSlot& slot : gDynMan.slots) {
    if (!slot.HasFlag(VehicleSlot::kActive) || VehicleListed(slot.vehiclePath)) continue;
    SW_TRACE(2, "Session start: car %d's vehicle %.128s is gone, it takes %s", slot.slotId, slot.vehiclePath,
             gVehicleList.At(0)->file.CStr());
    slot.AssignVehicle(0);
  }
}

void CheckProfileTrack() {
  const char* scene_file = gPlayerFile.sceneFile.Get();
  for (int32_t i = 0; i < gSceneList.Count(); ++i) {
    const char* stem = gSceneList.At(i)->pathStem;
    if (stem[0] && AsciiStartsWithNoCase(scene_file, stem)) return;
  }
  if (gSceneList.Count() == 0) {
    SW_TRACE(1, "Session start: no tracks listed, the profile's track %.200s is kept", scene_file);
    return;
  }
  SW_TRACE(2, "Session start: the profile's track %.200s is not listed, the current track is applied", scene_file);
  gSceneList.ApplyCurrent();
}
