// The generated oval as a whole run of computer-driven cars sees it: trackgen's scene
// loaded without a device, its height tree built as a track load builds it, its
// waypoint file read and restarted, and cars read from cargen's sample tree, set up
// by the car model and started in their slots, each carrying the body its graphics
// set-up built from the car's template. Shared by the lap probe, the oval drive
// tests and the drivers' and contacts' benchmarks.
//
// The working folder ROOT holds the sample tree's typed .veh files, cargen's tree
// (Season04\Vehicles\...) and trackgen's oval with the season's terrain.ini:
//   cp data/sample/Season04/Vehicles/*/*.veh into ROOT/Season04/Vehicles/*/
//   trackgen ROOT/Season04/Tracks/Oval --name Oval --terrain-ini ROOT/Season04/Tracks/terrain.ini
//   cargen ROOT
#pragma once
#include <strings.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "ai/ai_db.h"
#include "ai/ai_driver.h"
#include "ai/steward.h"
#include "ai/waypoint.h"
#include "common/random.h"
#include "engine/engine.h"
#include "engine/scene.h"
#include "engine/vidman.h"
#include "presentation/specialfx.h"
#include "race/collision_world.h"
#include "race/dynman.h"
#include "race/htree.h"
#include "race/vehicle_dynamics.h"
#include "race/vehicle_setup.h"
#include "shell/config.h"
#include "shell/game.h"
#include "common/key_tree.h"
#include "shell/plrfile.h"
#include "shell/vehicle_list.h"
#include "tools/ai_lap_probe/probe_body.h"
#include "tools/ai_lap_probe/pursuit.h"
#include "vehicle/tire_manager.h"
#include "vehicle/vehicle_params.h"

namespace ovalrun {

inline constexpr const char* kSampleVehicle = "Season04\\Vehicles\\Stellwyn\\Stellwyn07.veh";
inline constexpr const char* kSampleCar = "Season04\\Vehicles\\Stellwyn\\Stellwyn07.hdv";
inline constexpr const char* kSampleSetup = "Season04\\Vehicles\\Stellwyn\\ai.svm";
inline constexpr double kFrame = 0.025;

// A fixed random source: every draw then depends on the seed alone.
inline uint32_t gSeedValue = 1;
inline uint32_t SeedTicks() { return gSeedValue; }
inline uint32_t SeedCycles() { return gSeedValue * 2654435761u; }
inline void Seed(uint32_t seed) {
  gSeedValue = seed;
  Random::SetTimeSources(&SeedTicks, &SeedCycles);
  Random::Seed();
  SwSrand(seed);
}

// The oval, its height tree and its waypoints; the working folder is ROOT while open.
// Enters `root` and loads its oval's scene (without a device) and waypoints as a
// track load does, the surfaces and height tree left to the caller. False with a
// message in `error`.
inline bool LoadOvalSceneAndWaypoints(const std::string& root, VornScene** scene, std::string& error) {
  if (chdir(root.c_str()) != 0) {
    error = "cannot enter " + root;
    return false;
  }
  if (!gPlayerFile.IsRegistered()) gPlayerFile.RegisterSettings();
  gPlayerFile.sceneFile.Set("Season04\\Tracks\\Oval\\Oval.SCN");  // names the height tree's cache
  gConfig.SetSeasonDir("Season04\\");
  gConfig.SetVehiclesDir("Vehicles\\");
  gConfig.SetTracksDir("Tracks\\");
  gConfig.SetLogDir("LOG");
  gConfig.SetSaveDir("Save\\");  // the car set-up's scratch scene file
  VornEngine::AddSearchPath("SEASON04\\TRACKS\\OVAL\\");
  if (VornEngine::LoadScene(scene, "OVAL.SCN", VornScene::kNoDevice) != 0 || !*scene) {
    error = std::string("the oval scene does not load: ") + VornEngine::LastErrorText();
    return false;
  }
  if (!gAIDatabase.LoadFile("Season04/Tracks/Oval/Oval.AIW")) {
    error = "Season04/Tracks/Oval/Oval.AIW cannot be read";
    return false;
  }
  gAIDatabase.Restart();
  return true;
}

class OvalWorld {
 public:
  OvalWorld() = default;
  OvalWorld(const OvalWorld&) = delete;
  OvalWorld& operator=(const OvalWorld&) = delete;
  ~OvalWorld() { Close(); }

  // False with a message in `error` when any step fails.
  bool Open(const std::string& root, std::string& error) {
    // Race control's responses are bound as the scene loads, as an event loads it: a
    // car's body would meet a line without them as a wall. They live in the engine,
    // made here (without a display) unless the caller has one.
    if (!VornEngine::IsInitialised() &&
        VornEngine::Create(&engine_, nullptr, 0, 0, VornEngine::kInitNoDisplay) != 0)
      return Fail(error, std::string("no engine: ") + VornEngine::LastErrorText());
    gSteward.Setup();
    if (!LoadOvalSceneAndWaypoints(root, &scene_, error)) return false;
    gVidMan.trackScene = scene_;
    // The track load's surfaces and height tree (terrain.ini, then the tree built or read).
    gSpecialFX.Init();
    if (gHeightTree.cells.empty()) return Fail(error, "the oval has no height tree");
    if (!gTireManager.LoadBrands()) return Fail(error, "no tyre brands");
    // A testing session with fuel use, tyre wear and failures off.
    gGame.sessionType = 0;
    gPlayerFile.failureRate[PlayerFile::kCurrent].SetClamped(0);
    gPlayerFile.fuelConsumptionMultiplier[PlayerFile::kCurrent].SetClamped(0);
    gPlayerFile.tireWearMultiplier[PlayerFile::kCurrent].SetClamped(0);
    gDynMan.ResetAllSlots();
    gCollisionWorld.Build();
    // The clock and the tick count from 0, as a session's restart sets them: the
    // 40-Hz and 1-s steps then fall on the same frames run after run.
    gVidMan.raceClock = 0.0;
    gDynMan.SyncPhysicsTicks(0.0);
    gDynMan.SetSubTickForTest(0);
    open_ = true;
    return true;
  }

  // Each car's graphics go back while the scene stands (a release after the scene
  // is freed would walk it); then the scene and the engine Open made.
  void Close() {
    for (int32_t i = 0; i < DynMan::kSlotCount; ++i) {
      if (!added_[i]) continue;
      VehicleDynamics& c = gDynMan.slots[i].dynamics;
      gCollisionWorld.RemoveVehicle(c);
      if (gVidMan.trackScene) c.graphics.Release();
      c.graphics.bodyInstance = nullptr;
      added_[i] = false;
    }
    if (open_) {
      gDynMan.extraList[0] = nullptr;
      gSpecialFX.Post();
      // The event's end: the next Open loads the waypoints again, and the first car
      // must compute their speed profile.
      gAIDatabase.Post();
    }
    if (gVidMan.trackScene == scene_) gVidMan.trackScene = nullptr;
    if (scene_) VornEngine::FreeScene(scene_);
    scene_ = nullptr;
    VornEngine::Destroy(&engine_);
    open_ = false;
  }

  // Slot `slot` driven by the computer with the sample car: its body built into the
  // track scene from the car's template by the graphics set-up, read and set up by
  // the car model (which takes its outline from that body), on `pos` facing `ori`
  // with its wheels just above the ground, a driver called "Oval Driver N" whose
  // database node says "Speed"=200, stall `stall`. The speed profile is computed by
  // the first car. Not yet started. Close releases the car.
  bool AddCar(int32_t slot, const float pos[3], const float ori[3], int32_t stall, std::string& error) {
    if (slot < 0 || slot >= DynMan::kSlotCount) return Fail(error, "no such slot");
    const int32_t vehicle = SampleVehicle();
    if (vehicle < 0) return Fail(error, std::string("no ") + kSampleVehicle + " in the vehicle list");
    auto params = std::make_unique<VehicleParams>();
    auto setup = std::make_unique<VehicleSetup>();
    if (ReadVehiclePhysicsFile(*params, kSampleCar, *setup, kReadVehicle) != 0 ||
        ReadVehiclePhysicsFile(*params, kSampleSetup, *setup, kReadSetup) != 0)
      return Fail(error, "the sample car cannot be read");
    VehicleSlot& s = gDynMan.slots[slot];
    VehicleDynamics& c = s.dynamics;
    c.SetControlMode(1, false);
    s.AssignVehicle(vehicle);
    added_[slot] = true;  // whatever the set-up built goes back at Close
    c.graphics.Setup(1, slot, vehicle, c.controlMode);
    if (!c.graphics.ownsBody || !c.graphics.bodyInstance) return Fail(error, "the sample car's graphics built no body");
    // As the car model's own reset, from this car's files: nothing kept from a car
    // this slot drove before.
    c.FreeModelData();
    c.leanRandom = static_cast<uint32_t>(slot + 2);
    c.ResetWith(*params, *setup);
    char name[32];
    std::snprintf(name, sizeof name, "Oval Driver %d", static_cast<int>(slot));
    s.SetDriverName(slot == DynMan::kExtraSlot ? "Pace Car" : name);
    if (slot != DynMan::kExtraSlot && !gGameDatabase.Find(name))
      gGameDatabase.AddNode("Speed", "200", nullptr, gGameDatabase.AddNode(name, "", nullptr, nullptr));
    s.pitStall = stall;
    s.scoring.startingOrder = slot + 1;
    Place(c, pos, ori);
    if (!(gAIDatabase.idealLapTime > 0.0f)) c.PrepareAIPath();
    if (slot == DynMan::kExtraSlot) gDynMan.extraList[0] = &s;
    gCollisionWorld.AddVehicle(c);
    gDynMan.activeCount = gDynMan.BuildActiveList();
    s.driver.Init(true);
    s.driver.Reset();
    return true;
  }

  // Puts the car on `pos` (its height from the ground under it), facing `ori`, at rest.
  static void Place(VehicleDynamics& c, const float pos[3], const float ori[3]) {
    c.SetPose(pos, ori);
    HatQuery q;
    q.x = pos[0], q.y = pos[1] + 1.0, q.z = pos[2], q.maxRise = 2.0, q.best = static_cast<double>(1e37f);
    float normal[3];
    if (gHeightTree.QueryGroundNormal(q, normal)) {
      float lowest = 1e30f;
      for (const AIWheel& w : c.wheels) lowest = std::fmin(lowest, w.staticHeight - w.radius);
      c.position[1] = static_cast<float>(q.height) - lowest + 0.01f;
    }
    for (int i = 0; i < 3; ++i) c.velocity[i] = c.angularVelocity[i] = 0.0f;
    c.nearestWaypoint = nullptr;
    FitBodyToCar(c);
  }

  // Started as a testing session's test starts it: flags, engine, driver.
  static void Start(int32_t slot) {
    VehicleSlot& s = gDynMan.slots[slot];
    s.SetActive(true);
    s.SetOnTrack(true);
    s.SetLive(true);
    s.dynamics.StartEngine(true);
    s.driver.Start();
  }

  // One 1/40-s frame of the race field.
  static void Frame() {
    gVidMan.raceClock += kFrame;
    gDynMan.StepVehicles();
  }

 private:
  // The sample car's entry of the vehicle list (scanned from ROOT when empty); -1 without it.
  static int32_t SampleVehicle() {
    if (gVehicleList.Count() == 0) gVehicleList.Scan();
    for (int32_t i = 0; i < gVehicleList.Count(); ++i)
      if (strcasecmp(gVehicleList.At(i)->file.CStr(), kSampleVehicle) == 0) return i;
    return -1;
  }
  static bool Fail(std::string& error, const std::string& what) {
    error = what;
    return false;
  }
  VornScene* scene_ = nullptr;
  VornEngine* engine_ = nullptr;  // when Open made it
  bool open_ = false;
  bool added_[DynMan::kSlotCount] = {};
};

// Car model A's pursuit driver, the baseline that the drivers are measured against:
// steer at the car's own path 15 m ahead of its nearest waypoint, throttle below
// `speed` and a light brake above it, shift up at the upshift speed (and out of the
// launch). The slot's own driver is parked (state 3) so that it writes nothing.
inline void Pursue(VehicleSlot& s, float speed) {
  s.driver.states.aiState = 3;
  VehicleDynamics& c = s.dynamics;
  const Waypoint* w = c.NearestWaypoint();
  for (float ahead = 0.0f; w && w->next && ahead < 15.0f; w = w->next) ahead += w->segmentLength;
  if (!w) return;
  SteerAtAndHold(c, w->linePos[0] - c.position[0], w->linePos[2] - c.position[2], speed);
}

// The signed distance of p past waypoint w's plane (its line position, across its
// line direction), horizontal.
inline double PastPlane(const Waypoint& w, const float p[3]) {
  return static_cast<double>(p[0] - w.linePos[0]) * w.lineDir[0] + static_cast<double>(p[2] - w.linePos[2]) * w.lineDir[2];
}

// Whether p lies on the road at w: its lateral from w's line position within the
// rooms widened by 2.5 m.
inline bool OnRoad(const Waypoint& w, const float p[3]) {
  double lateral = 0.0;
  for (int i = 0; i < 3; ++i) lateral += static_cast<double>(p[i] - w.linePos[i]) * w.perp[i];
  return lateral >= -(w.leftRoom + 2.5) && lateral <= w.rightRoom + 2.5;
}

}  // namespace ovalrun
