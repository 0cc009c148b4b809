// A car's scene instances: its template expanded into the scratch scene file, loaded
// into the track scene, the body and its detachable parts found, and all of it freed
// again when the slot is released.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "ai/steward.h"
#include "common/data_file.h"
#include "common/trace.h"
#include "engine/engine.h"
#include "engine/instance.h"
#include "engine/material.h"
#include "engine/scene.h"
#include "engine/vidman.h"
#include "frontend/options.h"
#include "net/NetComm.h"
#include "presentation/specialfx.h"
#include "presentation/util.h"
#include "presentation/vehgfx.h"
#include "presentation/vehgfx_looks.h"
#include "presentation/vehgfx_template.h"
#include "race/collision_body.h"
#include "race/collision_world.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "shell/scene_list.h"
#include "shell/vehicle_list.h"

namespace {

// What the car models build from, measured on the car just built: the tyres' hubs,
// the body's box, and its floor as the height both models hang the wheels from
// (floor - ride height + radius), so the car stands at its ride height. Zero without
// a body.
void TakeModelGeometry(VehicleGraphics& g) {
  for (int32_t w = 0; w < 4; ++w)
    for (int i = 0; i < 3; ++i) g.wheelRest[w][i] = g.partInstances[w] ? g.wheelRestOffset[w][i] : 0.0f;
  // An empty body has inverted bounds: nothing to measure the car by.
  const bool bounds = g.bodyBoundsMin[0] <= g.bodyBoundsMax[0];
  for (int i = 0; i < 3; ++i) {
    g.bodyMin[i] = bounds ? g.bodyBoundsMin[i] : 0.0f;
    g.bodyMax[i] = bounds ? g.bodyBoundsMax[i] : 0.0f;
  }
  g.bodyBaseHeight = g.referenceHeight = g.bodyMin[1];
  // The support-point instances and the panels' places, in the body's axes: the body
  // is the frame; tyres, wings and panels sit at their rest poses (the tyres on their
  // hubs, wings and panels on the pivots their loose bodies turn about).
  const float origin[3] = {};
  g.instances[VehicleGraphics::kBody].Take(g.bodyInstance, nullptr, origin);
  for (int32_t w = 0; w < VehicleGraphics::kWheelParts; ++w) {
    const VehiclePart& tyre = g.parts[w];
    g.instances[VehicleGraphics::kWheelFL + w].Take(tyre.instance, tyre.restMatrix, tyre.restPosition);
  }
  const VehiclePart& front = g.parts[VehicleGraphics::kFrontWingPart];
  const VehiclePart& rear = g.parts[VehicleGraphics::kRearWingPart];
  g.instances[VehicleGraphics::kFrontWing].Take(front.instance, front.restMatrix, front.restPosition);
  g.instances[VehicleGraphics::kRearWing].Take(rear.instance, rear.restMatrix, rear.restPosition);
  for (int32_t n = 0; n < VehicleGraphics::kBodyParts; ++n) {
    const VehiclePart& panel = g.parts[VehicleGraphics::kFirstBodyPart + n];
    for (int i = 0; i < 3; ++i) g.partPositions[n][i] = panel.instance ? panel.restPosition[i] : 0.0f;
  }
}

}  // namespace

void VehicleGraphics::Setup(int32_t full, int32_t slot_id, int32_t vehicle_index, int32_t control_mode) {
  VornScene* scene = gVidMan.trackScene;
  const VehicleEntry* entry = gVehicleList.At(vehicle_index);
  // The pits set a slot up again mid-session: the same vehicle's car stays as it is.
  if (ownsBody && setupSlot == slot_id && setupVehicle == vehicle_index) return;
  Release();
  // A vehicle that names no template has no car to show.
  if (!scene || !entry || !entry->graphicsFile.CStr()[0]) return;

  char path[kEscapedPathBytes];
  std::snprintf(path, sizeof path, "%svehgen.scn", gConfig.saveDir.CStr());
  DeleteFileForced(path);  // never a stale car
  ExpandVehicleSceneTemplate(path, vehicle_index, slot_id, control_mode, nullptr);
  const bool loaded = scene->LoadSceneFile(path) == 0;
  if (!loaded) SW_TRACE(1, "Unable to read %s: %s", path, VornEngine::LastErrorText());
  DeleteFileForced(path);
  // The paint names the car's materials by its slot and vehicle.
  setupSlot = slot_id;
  setupVehicle = vehicle_index;
  paintApplied = false;
  if (loaded && full) {
    if (scene->Prepare() != 0) SW_TRACE(1, "Unable to setup after reading %s: %s", path, VornEngine::LastErrorText());
    gSpecialFX.ApplySurfaceMaterials();
    Paint();
  }

  char name[16];
  std::snprintf(name, sizeof name, "SLOT%03d", static_cast<int>(slot_id));
  VornInstance* body = scene->FindInstance(name, nullptr);
  if (!body) {
    SW_TRACE(1, "Could not find instance \"%s\"", name);
    return;
  }
  body->Show();
  body->SetSpecialValue(VornInstance::kSpecial1, slot_id);
  VornVec3 lo, hi;
  GetInstanceBounds(body, &lo, &hi);
  bodyBoundsMin[0] = lo.x, bodyBoundsMin[1] = lo.y, bodyBoundsMin[2] = lo.z;
  bodyBoundsMax[0] = hi.x, bodyBoundsMax[1] = hi.y, bodyBoundsMax[2] = hi.z;
  body->SetCollTarget(false);
  bodyInstance = body;
  ownsBody = true;

  bodyPart.Capture(body, false, false, static_cast<int32_t>(CollisionBodyKind::None));
  // Named below the body: every car has an LFTIRE.
  CollectParts(scene, vehicle_index);
  TakeModelGeometry(*this);
  localCar = control_mode == 0;
  if (const VornInstance* wheel = named[kSteeringWheel])
    steeringWheelRest[0] = wheel->angles.x, steeringWheelRest[1] = wheel->angles.y, steeringWheelRest[2] = wheel->angles.z;
  blinkPeriod_s = (0.67f + 0.0136f * (2.0f * VehicleLooksUniform() - 1.0f)) * 0.67f;
  treadMaterial = scene->GetMaterialLib() ? scene->GetMaterialLib()->FindMaterial("TREAD") : nullptr;
  lodMultiplier = 1.0f;
  CaptureLodBases();
  // The event's "Vehicle LOD" scales the distances once: they become the base later
  // multipliers act on.
  char lod[32];
  if (ReadSeasonRaceKey(lod, sizeof lod, "Vehicle LOD", nullptr) == 0) {
    const float scale = std::strtof(lod, nullptr);
    if (std::isfinite(scale) && scale > 0.0f) {
      SetLodMultiplier(scale);
      CaptureLodBases();
      lodMultiplier = 1.0f;
    }
  }
  gCollisionWorld.BindVehicleParts(slot_id, true);
  rainLightEnabled = gSteward.roadCourse;
  int32_t fitted_count = 0;
  for (bool fitted : partFitted) fitted_count += fitted ? 1 : 0;
  SW_TRACE(2, "Car %s built from %s with %d parts", name, entry->graphicsFile.CStr(), static_cast<int>(fitted_count));
}

void VehicleGraphics::Paint() {
  // The server shows no car.
  if (gNetComm.IsDedicatedServer()) {
    paintApplied = true;
    return;
  }
  RenameMaterials();
  // A joining client's textures wait for whoever clears the delay, so a join
  // mid-session does not stall the others' frames.
  const bool delay = gNetComm.IsNetworkGame() && !gOptions.IsFrontEndActive() && gPlayerFile.delaySkinning.value &&
                     gGame.phase == Game::kRun && gGame.sessionType != kSessionRace;
  if (delay) {
    paintApplied = false;
    return;
  }
  ApplyPaint();
}

void VehicleGraphics::Release() {
  if (!ownsBody) return;
  // Loose parts go back under the body so that it frees them.
  RestoreAllParts();
  ReleaseDeformParts();
  gCollisionWorld.BindVehicleParts(setupSlot, false);
  if (VornScene* scene = gVidMan.trackScene) scene->FreeInstance(bodyInstance, false);
  bodyInstance = nullptr;
  for (VornInstance*& p : partInstances) p = nullptr;
  for (bool& f : partFitted) f = false;
  bodyPart = VehiclePart{};
  for (VehiclePart& p : parts) p = VehiclePart{};
  for (VehiclePart& p : spindles) p = VehiclePart{};
  for (auto& w : discGlowMeshes) w[0] = w[1] = nullptr;
  for (VornInstance*& n : named) n = nullptr;
  for (auto& a : armMeshes) a[0] = a[1] = nullptr;
  suspensionMesh = nullptr;
  morphVertices.clear();
  treadMaterial = nullptr;
  lodBases.clear();
  // Nothing of this car is left for the car models to measure.
  for (auto& w : wheelRest) w[0] = w[1] = w[2] = 0.0f;
  for (int i = 0; i < 3; ++i) bodyMin[i] = bodyMax[i] = 0.0f;
  bodyBaseHeight = referenceHeight = 0.0f;
  for (Instance& in : instances) in.Clear();
  for (auto& p : partPositions) p[0] = p[1] = p[2] = 0.0f;
  ownsBody = false;
  setupSlot = setupVehicle = -1;
  paintApplied = false;
  skin.Clear();
  hasSkin = false;
  rainLightEnabled = false;
  soundInside = -1;
}
