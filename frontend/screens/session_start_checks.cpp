#include "frontend/screens/session_start_checks.h"

#include <string>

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
  // A listed track becomes the current scene too: the scan left none, and the race
  // reads its waypoints and season keys from the current scene. The entry whose own
  // file it is wins over one whose stem merely begins it ("OVAL" for "OVAL2.SCN").
  int32_t listed = -1;
  for (int32_t i = 0; i < gSceneList.Count(); ++i) {
    const std::string stem = gSceneList.At(i)->pathStem;
    if (stem.empty() || !AsciiStartsWithNoCase(scene_file, stem.c_str())) continue;
    if (listed < 0 || AsciiEqualNoCase(scene_file, (stem + ".SCN").c_str())) listed = i;
  }
  if (listed >= 0) {
    gSceneList.TakeProfileScene(listed);
    return;
  }
  if (gSceneList.Count() == 0) {
    SW_TRACE(1, "Session start: no tracks listed, the profile's track %.200s is kept", scene_file);
    return;
  }
  SW_TRACE(2, "Session start: the profile's track %.200s is not listed, the current track is applied", scene_file);
  gSceneList.ApplyCurrent();
}
