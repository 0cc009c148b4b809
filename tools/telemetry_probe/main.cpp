// telemetry_probe: the telemetry recorder and the shared block in a real tree, for
// the Python readers in tests/vehicle.
//
// telemetry_probe file ROOT HDV SVM SCENE: in the tree at ROOT, the car whose physics
//   file is HDV (setup SVM) is the one mode-0 car of the field on the track SCENE; it
//   records 3 s at rate 40 from sub-tick 0 into ROOT/rec.spt with sample values a
//   known function of the tick (elapsed time = tick / 320, Pos X = tick), writes
//   timing records for lines 0, 1, 2 and 5 at 2.0, 2.25, 2.5 and 2.75 s, closes the
//   file and prints the values a reader cannot find itself ("key value" lines). The
//   car's graphics are built first, so its geometry signature is the sample car's.
// telemetry_probe shm ROOT [nolock]: in the tree at ROOT takes the tree's instance
//   lock (unless nolock), opens the block, fills it from a scripted car in view and
//   prints "ready NAME" (or "unused"); then reads "reset" (prints "reset") and "exit"
//   lines from standard input.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ai/steward.h"
#include "engine/engine.h"
#include "engine/scene.h"
#include "engine/vidman.h"
#include "platform/fs.h"
#include "presentation/Replay.h"
#include "presentation/specialfx.h"
#include "race/dynman.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/osman.h"
#include "shell/plrfile.h"
#include "shell/scene_list.h"
#include "shell/vehicle_list.h"
#include "vehicle/hdvehicle.h"
#include "vehicle/telemetry.h"
#include "vehicle/telemetry_shm.h"
#include "vehicle/tire_manager.h"
#include "vehicle/vehicle_params.h"
#include "race/vehicle_setup.h"

namespace {

std::string Lower(const char* s) {
  std::string out = s ? s : "";
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool EnterTree(const char* root) {
  if (chdir(root) != 0) {
    std::fprintf(stderr, "telemetry_probe: cannot enter %s\n", root);
    return false;
  }
  if (!gPlayerFile.IsRegistered()) gPlayerFile.RegisterSettings();
  gConfig.SetSeasonDir("Season04\\");
  gConfig.SetVehiclesDir("Vehicles\\");
  gConfig.SetTracksDir("Tracks\\");
  return true;
}

int File(char** argv) {
  if (!EnterTree(argv[2])) return 1;
  const char* hdv = argv[3];
  gTireManager.LoadBrands();
  gVehicleList.Scan();
  gSceneList.Scan();
  int32_t index = -1;
  for (int32_t i = 0; i < gVehicleList.Count() && index < 0; ++i)
    if (Lower(gVehicleList.At(i)->physicsFile.CStr()) == Lower(hdv)) index = i;
  if (index < 0) {
    std::fprintf(stderr, "telemetry_probe: no vehicle entry names %s\n", hdv);
    return 1;
  }
  gGame.exeChecksum = 0x1234ABCD;  // the program's own checksum stands in
  gGame.sessionType = kSessionPractice1;
  gPlayerFile.sceneFile.Set(argv[5]);
  gPlayerFile.sceneDescription.Set("PROBE OVAL");
  gPlayerFile.telemetryFile.Set("rec.spt");
  gPlayerFile.telemetryRate.value = 40;

  gDynMan.ResetAllSlots();
  VehicleSlot& s = gDynMan.slots[0];
  s.AssignVehicle(index);
  std::snprintf(s.setupPath, sizeof s.setupPath, "%s", argv[4]);
  // The car's graphics in a track scene of its own, as the server builds them: the
  // geometry signature comes from its tyres.
  VornScene scene;
  scene.flags |= VornScene::kNoDevice;
  VornEngine::LinkScene(&scene);
  gVidMan.trackScene = &scene;
  struct Unlink {
    VehicleGraphics& g;
    ~Unlink() {
      g.Release();
      gVidMan.trackScene = nullptr;
    }
  } unlink{s.dynamics.graphics};
  gConfig.SetSaveDir("Save\\");
  plat::MakeDir("Save");
  s.dynamics.graphics.Setup(1, 0, index, 0);
  if (!s.dynamics.graphics.bodyInstance) {
    std::fprintf(stderr, "telemetry_probe: the car has no body\n");
    return 1;
  }
  gHDVehicle.Build(0);
  const float signature = gHDVehicle.geometrySignature;
  s.dynamics.SetControlMode(0, false);
  gDynMan.activeCount = gDynMan.BuildActiveList();
  gDynMan.SetPlayerVehicle(0);
  gDynMan.SetCurrentVehicle(0);
  gTelemetry.StartRecording();
  if (!gTelemetry.IsOpen()) {
    std::fprintf(stderr, "telemetry_probe: no recording\n");
    return 1;
  }
  // The scripted car: the model's own step leaves these values alone once emptied.
  gHDVehicle.ResetForTest();
  gReplayManager.mode = 0;
  gVidMan.raceClock = 0.0;
  gDynMan.SyncPhysicsTicks(0.0);
  for (int32_t tick = 0; tick < 3 * DynMan::kTicksPerSecond; ++tick) {
    gHDVehicle.time = tick * DynMan::kTickSeconds;
    gHDVehicle.state.position[0] = tick;
    gHDVehicle.driveline.gear = tick % 5 - 1;
    gVidMan.raceClock = (tick + 1.5) / DynMan::kTicksPerSecond;
    gDynMan.StepVehicles();
  }
  const float times[4] = {2.0f, 2.25f, 2.5f, 2.75f};
  const int32_t lines[4] = {0, 1, 2, 5};
  for (int i = 0; i < 4; ++i) gTelemetry.WriteTimingRecord(lines[i], times[i]);
  gTelemetry.CloseFile();

  VehicleParams params;
  auto setup = std::make_unique<VehicleSetup>();
  ReadVehiclePhysicsFile(params, hdv, *setup, kReadVehicleNamesOnly);
  std::printf("driver %s\n", s.name);
  std::printf("description %s\n", s.description);
  std::printf("vehicle %s\n", s.vehiclePath);
  const OwnedString* linked[6] = {&params.tireBrandFile,  &params.gearFile,   &params.restrictorEngineFile,
                                  &params.normalEngineFile, &params.damageFile, &params.physicalModelFile};
  for (const OwnedString* l : linked) std::printf("linked %s\n", plat::ResolvePath(l->CStr()).c_str());
  std::printf("terrain %s\n", plat::ResolvePath(TerrainIniPath().c_str()).c_str());
  std::printf("tireintegrity %d\n", params.tireIntegrity);
  std::printf("exe %d\n", gGame.exeChecksum);
  uint32_t bits;
  std::memcpy(&bits, &signature, 4);
  std::printf("signature %u\n", bits);
  const SceneEntry* entry = gSceneList.FindByFile(argv[5]);
  std::printf("scenevalue %d\n", entry ? entry->raceFileChecksum : 0);
  return 0;
}

// telemetry_probe templates ROOT TRACK: "+gentelem" and a session restart with the
// tree's first car as the local player's on TRACK; prints "file NAME" for each
// template left in ROOT, then "vehicle PATH", "telemetryfile NAME" and "state N".
int Templates(char** argv) {
  if (!EnterTree(argv[2])) return 1;
  gTireManager.LoadBrands();
  gVehicleList.Scan();
  if (gVehicleList.Count() == 0) {
    std::fprintf(stderr, "telemetry_probe: no vehicles\n");
    return 1;
  }
  std::snprintf(gSceneList.currentName, sizeof gSceneList.currentName, "%s", argv[3]);
  gGame.sessionType = kSessionPractice1;
  gPlayerFile.telemetryRate.value = 40;
  gPlayerFile.telemetryFile.Set("kept.spt");
  gPlayerFile.ReadCommandLine("+gentelem");
  gDynMan.Enter();
  gDynMan.fieldPreset = true;
  VehicleSlot& s = gDynMan.slots[0];
  s.AssignVehicle(gVehicleList.Count() - 1);
  s.dynamics.SetControlMode(0, false);
  gDynMan.activeCount = 1;
  gDynMan.SetPlayerVehicle(0);
  gDynMan.Init();
  gDynMan.Restart();
  std::vector<plat::DirEntry> entries;
  plat::ListDir(".", entries);
  for (const plat::DirEntry& e : entries)
    if (e.name.size() > 4 && e.name.compare(e.name.size() - 4, 4, ".spt") == 0) std::printf("file %s\n", e.name.c_str());
  std::printf("vehicle %s\n", s.vehiclePath);
  std::printf("telemetryfile %s\n", gPlayerFile.telemetryFile.Get());
  std::printf("state %d\n", gDynMan.genTelemetry);
  return 0;
}

int Shm(int argc, char** argv) {
  if (!EnterTree(argv[2])) return 1;
  if (!(argc > 3 && std::strcmp(argv[3], "nolock") == 0) && gOSMan.TakeInstanceLock() != plat::LockResult::kHeld) {
    std::fprintf(stderr, "telemetry_probe: the tree's lock is held elsewhere\n");
    return 1;
  }
  gTelemetryShm.Open();
  if (!gTelemetryShm.InUse()) {
    std::printf("unused\n");
    std::fflush(stdout);
    return 0;
  }
  // As on the server: no local player, so the car in view shows no local readings.
  gPlayerFile.noPlayer = 1;
  gDynMan.ResetAllSlots();
  VehicleSlot& s = gDynMan.slots[0];
  s.dynamics.SetControlMode(1, false);
  gDynMan.activeCount = gDynMan.BuildActiveList();
  gDynMan.SetCurrentVehicle(0);
  s.dynamics.engineSpeed = 612.5f;
  s.dynamics.revLimit = 900.0f;
  s.dynamics.fuel = 41.0f;
  s.dynamics.fuelCapacity = 80.0f;
  s.dynamics.velocity[0] = 3.0f, s.dynamics.velocity[2] = 4.0f;
  s.dynamics.gear = 4;
  s.dynamics.graphics.position[0] = 100.0f, s.dynamics.graphics.position[1] = 2.0f;
  s.dynamics.graphics.position[2] = -50.0f;
  s.scoring.position = 7;
  gSteward.raceLaps = 30;
  gTelemetryShm.Update();
  std::printf("ready %s\n", gTelemetryShm.Name().c_str());
  std::fflush(stdout);
  char line[64];
  while (std::fgets(line, sizeof line, stdin)) {
    if (std::strncmp(line, "reset", 5) == 0) {
      gTelemetryShm.Reset();
      std::printf("reset\n");
      std::fflush(stdout);
    } else if (std::strncmp(line, "exit", 4) == 0) {
      break;
    }
  }
  gTelemetryShm.Close();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 6 && std::strcmp(argv[1], "file") == 0) return File(argv);
  if (argc >= 3 && std::strcmp(argv[1], "shm") == 0) return Shm(argc, argv);
  if (argc >= 4 && std::strcmp(argv[1], "templates") == 0) return Templates(argv);
  std::fprintf(stderr, "usage: telemetry_probe file ROOT HDV SVM SCENE | shm ROOT [nolock] | templates ROOT TRACK\n");
  return 2;
}
