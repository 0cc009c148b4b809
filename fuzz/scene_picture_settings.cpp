// The settings file of a 3-D scene picture, read by a fresh picture over a small
// scene on the headless device: no file may crash the reader, run past its lines
// or leave the view, the model or the fade holding a value that is no number.
#include <sys/stat.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "engine/engine.h"
#include "engine/instance.h"
#include "engine/vidman.h"
#include "engine/view.h"
#include "frontend/options_app.h"
#include "frontend/scene_picture.h"
#include "fuzz/inert_options_app.h"
#include "fuzz/scratch_file.h"
#include "platform/gfx/gfx.h"
#include "shell/config.h"
#include "tests/support/reset_managers.h"

namespace {

constexpr char kScene[] =
    "VIEW=Main\n{\nSIZE=(1.0,1.0)\nCENTER=(0.5,0.5)\nCLEAR=TRUE\nCOLOR=(200,40,40)\n}\n"
    "INSTANCE=Car\n{\nPOS=(0,0,0)\n}\n";

using FuzzApp = swfuzz::InertOptionsApp;

class FuzzPicture : public ScenePicture {
 public:
  const char* GetIniFileName() override { return "display.ini"; }
};

bool WriteAll(const char* name, const void* bytes, size_t size) {
  FILE* f = std::fopen(name, "wb");
  if (!f) return false;
  const bool ok = size == 0 || std::fwrite(bytes, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

void CheckFinite(const float* v, int n) {
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(v[i])) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!swfuzz::EnterScratchFolder("scene_picture_settings")) return 0;
  mkdir("Options", 0700);
  if (!WriteAll("Options/display.ini", data, size) || !WriteAll("pic.scn", kScene, sizeof kScene - 1)) {
    swfuzz::LeaveScratchFolder();
    return 0;
  }
  gfx::ResetForTest();
  gConfig.windowedMode = true;
  if (VornEngine::Create(&gVidMan.engine, nullptr, 0, 0, 0) == 0 && (gVidMan.SelectDisplayDevice(0), true) &&
      gVidMan.SelectDisplayMode(640, 480, 8, 60) == 0 && gVidMan.ApplyDisplayMode(gVidMan.modeIndex) == 0) {
    FuzzApp app;
    {
      FuzzPicture picture;
      picture.owner = &app;
      picture.SetRect(100, 292, 100, 356);
      picture.captions[1].Assign("pic.scn");
      picture.Init();
      picture.OnPageEnter();
      app.frameTime_s = 1.0f / 30.0f;
      // Six paints to get ready, the settings read at the next update, one
      // drawn paint, then a drag.
      for (int frame = 0; frame < 9; ++frame) {
        app.SetMousePos(200 + frame * 7, 200 - frame * 5);
        if (frame == 7) picture.OnPress();
        picture.Update();
        if (frame < 7) picture.Draw();
      }
      if (VornView* v = picture.View()) {
        float pose[6];
        v->GetPosition(&pose[0], &pose[1], &pose[2]);
        v->GetAngles(&pose[3], &pose[4], &pose[5]);
        CheckFinite(pose, 6);
      }
      const float kept[] = {picture.distance, picture.viewPitch, picture.viewDepth, picture.heading};
      CheckFinite(kept, 4);
    }
    app.Shutdown();
  }
  swtest::ResetAllManagers();
  VornEngine::ResetForTest();
  gfx::ResetForTest();
  std::remove("Options/display.ini");
  std::remove("pic.scn");
  swfuzz::LeaveScratchFolder();
  return 0;
}
