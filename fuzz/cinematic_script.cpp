// Pre-race scripts come with tracks players pass round: no script may crash the
// runner, read past its tree, or keep it working without end. The input is loaded as
// the track's ".cin", started, given the cameras and run for 2,000 frames over a few
// cameras, a field of three cars and grid places of its own.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "ai/ai_db.h"
#include "audio/commentary.h"
#include "engine/vidman.h"
#include "fuzz/scratch_file.h"
#include "presentation/camera.h"
#include "presentation/camera_manager.h"
#include "presentation/cinematic_script.h"
#include "race/dynman.h"
#include "shell/plrfile.h"
#include "tests/support/reset_managers.h"

namespace {

void SetUpWorld() {
  swtest::ResetAllManagers();
  gPlayerFile.noPlayer = 1;
  for (const char* name : {"Cockpit", "RoofCam", "T1", "T2"}) {
    auto c = std::make_unique<Camera>();
    c->SetName(name);
    c->SetType(name[0] == 'T' ? 2 : 0);
    gCameraManager.AddCamera(std::move(c));
  }
  gCameraManager.SelectByName("RoofCam");
  gAIDatabase.gridSpots.assign(AIDatabase::kFileGridPlaces, TrackSpot{});
  for (int32_t n = 0; n < AIDatabase::kFileGridPlaces; ++n) {
    TrackSpot& s = gAIDatabase.gridSpots[static_cast<size_t>(n)];
    s.pos[0] = (n % 2) * 4.0f + 1.0f;
    s.pos[2] = -8.0f * static_cast<float>(n / 2) - 1.0f;
  }
  gDynMan.ResetAllSlots();
  gDynMan.fieldPreset = true;
  for (int32_t i = 0; i < 3; ++i) {
    gDynMan.slots[i].dynamics.SetControlMode(1, false);
    gDynMan.slots[i].scoring.position = i + 1;
    gDynMan.slots[i].dynamics.position[2] = -8.0f * static_cast<float>(i);
  }
  gDynMan.activeCount = gDynMan.BuildActiveList();
  gDynMan.playerSlot = &gDynMan.slots[0];
  gDynMan.SetCurrentVehicle(1);
  gCommentary.SetSpeakingForTest([] { return false; });
  gVidMan.frameTime = 0.05;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = swfuzz::WriteScratchFile("cinematic_script", data, size, "Oval.cin");
  if (path.empty()) return 0;
  SetUpWorld();
  gPlayerFile.sceneFile.Set((path.substr(0, path.size() - 4) + ".scn").c_str());
  CinematicScript script;
  script.Stop();
  script.LoadScript();
  script.Start("PreRacePresentation");
  script.TakeControl();
  for (int frame = 0; frame < 2000 && script.IsRunning(); ++frame) script.Update();
  script.Finish();
  script.Stop();
  swtest::ResetAllManagers();
  return 0;
}
