// car_setup_probe: a car of the tree set up as the server sets it up, for outside
// checks of what the set-up measured.
//   car_setup_probe ROOT STEM
// In the tree at ROOT, the vehicle whose .veh is STEM.veh is built for slot 7 as a
// computer-driven car into a track scene of its own. Output, floats in %.9g:
//   detail N                          (the template's detail state)
//   hub W x y z                       (tyre W's instance and its spindle's, after centring)
//   spindle W x y z
//   tyre W half lo_x lo_y lo_z hi_x hi_y hi_z   (mark half-width; bounds about the hub)
//   glow W A B                        (the disc-glow meshes' owners: spindle, tyre or none)
//   rest W x y z                      (the car models' wheel positions)
//   body lo_x lo_y lo_z hi_x hi_y hi_z base ref
//   full ... / panel ...              (the two bounds boxes)
//   instance K P ox oy oz x y z ...   (the car models' support-point instance K:
//                                      present flag, offset, vertices)
//   part N x y z                      (panel N's place below the body)
//   offset x y z                      (the body offset the computer-driven model set)
//   mount fw|rw|N x y z               (the damage's wing and panel places, car frame)
//   end N x y z / wingprobe F / half W R / adjust A   (the probe ends and what
//                                      came with them; the profile's adjustments)
//   probe N sx sy sz ex ey ez         (the body's 13 probe segments, graphics frame)
// Exit 1 when the car has no body.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "engine/engine.h"
#include "engine/instance.h"
#include "engine/probes.h"
#include "engine/scene.h"
#include "engine/vidman.h"
#include "net/NetComm.h"
#include "net/net_comm_impl.h"
#include "platform/fs.h"
#include "presentation/vehgfx.h"
#include "shell/config.h"
#include "shell/plrfile.h"
#include "race/dynman.h"
#include "race/vehicle_setup.h"
#include "shell/game.h"
#include "shell/vehicle_list.h"
#include "vehicle/tire_manager.h"
#include "vehicle/vehicle_params.h"

namespace {

constexpr int32_t kSlot = 7;

void Print3(const float v[3]) {
  for (int i = 0; i < 3; ++i) std::printf(" %.9g", static_cast<double>(v[i]));
}

const char* Owner(const VehicleGraphics& g, int32_t w, const VornMesh* m) {
  if (!m) return "none";
  for (const VornInstance* in : {g.spindles[w].instance, g.parts[w].instance})
    for (const VornMesh* k = in ? in->meshes : nullptr; k; k = k->next)
      if (k == m) return in == g.parts[w].instance ? "tyre" : "spindle";
  return "other";
}

// The computer-driven model set up on the car (a practice session: the setup's fuel
// as set): its body offset and the probes it gave the body.
int PrintModel(VehicleDynamics& car, const char* hdv) {
  gGame.sessionType = 0;
  gTireManager.LoadBrands();
  auto params = std::make_unique<VehicleParams>();
  auto setup = std::make_unique<VehicleSetup>();
  if (ReadVehiclePhysicsFile(*params, hdv, *setup, kReadVehicle) != 0) {
    std::fprintf(stderr, "car_setup_probe: cannot read %s\n", hdv);
    return 1;
  }
  car.ResetWith(*params, *setup);
  const VehicleGraphics& g = car.graphics;
  std::printf("offset");
  Print3(g.bodyOffset);
  std::printf("\n");
  const PhysicalParts& d = car.damageParts;
  std::printf("mount fw");
  Print3(d.frontWingPos);
  std::printf("\nmount rw");
  Print3(d.rearWingPos);
  std::printf("\n");
  for (int n = 0; n < 12; ++n) {
    std::printf("mount %d", n);
    Print3(d.partPos[n]);
    std::printf("\n");
  }
  for (int n = 0; n < 13; ++n) {
    std::printf("end %d", n);
    Print3(car.probeEnds[n]);
    std::printf("\n");
  }
  std::printf("wingprobe %d\nhalf %.9g %.9g\nadjust %d\n", car.wingProbe ? 1 : 0,
              static_cast<double>(car.probeHalfSize), static_cast<double>(car.bodyRadius),
              static_cast<int>(gPlayerFile.feelerAdjustments.value));
  const ProbeSet* probes = g.bodyInstance->Probes();
  for (size_t n = 0; probes && n < probes->probes.size(); ++n) {
    const CollisionProbe& p = probes->probes[n];
    const float a[3] = {p.start.x, p.start.y, p.start.z}, b[3] = {p.end.x, p.end.y, p.end.z};
    std::printf("probe %d", static_cast<int>(n));
    Print3(a);
    Print3(b);
    std::printf("\n");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || chdir(argv[1]) != 0) {
    std::fprintf(stderr, "usage: car_setup_probe ROOT STEM\n");
    return 2;
  }
  if (!gPlayerFile.IsRegistered()) gPlayerFile.RegisterSettings();
  gConfig.SetSeasonDir("Season04\\");
  gConfig.SetVehiclesDir("Vehicles\\");
  gConfig.SetSaveDir("Save\\");
  plat::MakeDir("Save");
  gNetComm.Impl().dedicatedFlag = true;  // the server paints nothing
  gVehicleList.Scan();
  const std::string wanted = std::string("\\") + argv[2] + ".VEH";
  int32_t index = -1;
  for (int32_t i = 0; i < gVehicleList.Count() && index < 0; ++i) {
    std::string file = gVehicleList.At(i)->file.CStr();
    for (char& c : file) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string key = wanted;
    for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (file.size() >= key.size() && file.compare(file.size() - key.size(), key.size(), key) == 0) index = i;
  }
  if (index < 0) {
    std::fprintf(stderr, "car_setup_probe: no vehicle %s\n", argv[2]);
    return 1;
  }
  VornScene scene;
  scene.flags |= VornScene::kNoDevice;
  VornEngine::LinkScene(&scene);
  gVidMan.trackScene = &scene;
  int rc = 0;
  {
    VehicleDynamics& car = gDynMan.slots[kSlot].dynamics;
    VehicleGraphics& g = car.graphics;
    car.slotId = kSlot;
    car.controlMode = 1;
    g.Setup(1, kSlot, index, 1);
    if (!g.bodyInstance) {
      std::fprintf(stderr, "car_setup_probe: the car has no body\n");
      rc = 1;
    } else {
      std::printf("detail %d\n", static_cast<int>(gPlayerFile.opponentDetail.value + 1));
      for (int32_t w = 0; w < VehicleGraphics::kWheelParts; ++w) {
        const VornInstance* tyre = g.parts[w].instance;
        const VornInstance* spindle = g.spindles[w].instance;
        if (!tyre || !spindle) continue;
        const float hub[3] = {tyre->position.x, tyre->position.y, tyre->position.z};
        const float at[3] = {spindle->position.x, spindle->position.y, spindle->position.z};
        std::printf("hub %d", static_cast<int>(w));
        Print3(hub);
        std::printf("\nspindle %d", static_cast<int>(w));
        Print3(at);
        const WheelEffectState& e = g.wheels[w].effects;
        std::printf("\ntyre %d %.9g", static_cast<int>(w), static_cast<double>(e.markHalfWidth_m));
        Print3(e.boundsMin);
        Print3(e.boundsMax);
        std::printf("\nglow %d %s %s\n", static_cast<int>(w), Owner(g, w, g.discGlowMeshes[w][0]),
                    Owner(g, w, g.discGlowMeshes[w][1]));
      }
      for (int32_t w = 0; w < 4; ++w) {
        std::printf("rest %d", static_cast<int>(w));
        Print3(g.wheelRest[w]);
        std::printf("\n");
      }
      std::printf("body");
      Print3(g.bodyMin);
      Print3(g.bodyMax);
      std::printf(" %.9g %.9g\nfull", static_cast<double>(g.bodyBaseHeight), static_cast<double>(g.referenceHeight));
      Print3(g.fullBoundsMin);
      Print3(g.fullBoundsMax);
      std::printf("\npanel");
      Print3(g.panelBoundsMin);
      Print3(g.panelBoundsMax);
      std::printf("\n");
      for (int32_t k = 0; k < VehicleGraphics::kInstances; ++k) {
        const VehicleGraphics::Instance& in = g.instances[k];
        std::printf("instance %d %d", static_cast<int>(k), in.present ? 1 : 0);
        Print3(in.offset);
        for (int32_t i = 0; in.vertices && i < in.vertexCount; ++i) Print3(in.vertices[i]);
        std::printf("\n");
      }
      for (int32_t n = 0; n < VehicleGraphics::kBodyParts; ++n) {
        std::printf("part %d", static_cast<int>(n));
        Print3(g.partPositions[n]);
        std::printf("\n");
      }
      rc = PrintModel(car, gVehicleList.At(index)->physicsFile.CStr());
    }
    g.Release();
  }
  gVidMan.trackScene = nullptr;
  return rc;
}
