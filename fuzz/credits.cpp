// The credits text is outside data: any input read as "credits.txt" initialises a
// credits gizmo and paints 200 frames, with a drag and a hold, on the headless
// device without a crash, a hang or a read out of bounds.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/engine.h"
#include "frontend/credits_animation.h"
#include "frontend/screens/game_options_app.h"
#include "fuzz/scratch_file.h"
#include "platform/clock.h"
#include "platform/gfx/gfx.h"
#include "platform/sys.h"
#include "shell/config.h"
#include "tests/support/reset_managers.h"

namespace {
// Exit handler: by then the process has left the scratch folder, so the paths are built from its
// full directory. The file goes first because rmdir only removes an empty folder.
void RemoveFiles() {
  const std::string dir = swfuzz::Scratch("").dir + "/";
  std::remove((dir + "Options/credits.txt").c_str());
  rmdir((dir + "Options").c_str());
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!swfuzz::EnterScratchFolder("credits")) return 0;
  // A static initialiser, so the folder is made and the handler registered once per process,
  // however many inputs follow.
  static const bool folders = [] {
    mkdir("Options", 0700);
    std::atexit(RemoveFiles);
    return true;
  }();
  (void)folders;
  if (FILE* f = std::fopen("Options/credits.txt", "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  swtest::ResetAllManagers();
  plat::ManualClock clock;
  plat::SetClock(&clock);
  // An exit request from the code under test does nothing here, so the fuzzing process carries on
  // to the next input.
  plat::SetExitForTest([](int) {});
  plat::SetMessageSink([](const char*, const char*) {});
  gConfig.SetOptionsDir("Options\\");
  VornEngine* engine = nullptr;
  if (VornEngine::Create(&engine, nullptr, 0, 0, 0) == 0 && VornEngine::SetDisplayMode(0, 640, 480, 8, 0x1, 0) == 0) {
    GameOptionsApp app;
    {
      CreditsAnimation roll;
      roll.owner = &app;
      roll.SetRect(100, 500, 200, 600);
      roll.offsetPoints = {{0, 0}, {400, 400}};
      roll.Init();
      app.frameTime_s = 0.016f;
      for (int frame = 0; frame < 200; ++frame) {
        if (frame == 50) roll.OnPress();
        // The pointer moves 7 units a frame over frames 50 to 59, from 300 to 363, then rests
        // there with the button held until the release at frame 120.
        if (frame >= 50 && frame < 60) app.SetMousePos(300, 300 + (frame - 50) * 7);
        if (frame == 120) roll.OnRelease();
        int32_t t = 0, b = 0, l = 0, r = 0;
        roll.Paint(t, b, l, r);
      }
    }
    app.Shutdown();
  }
  VornEngine::ResetForTest();
  gfx::ResetForTest();
  // The clock is a local of this call, so the platform layer must drop its pointer before the
  // function returns.
  plat::SetClock(nullptr);
  std::remove("Options/credits.txt");
  swfuzz::LeaveScratchFolder();
  return 0;
}
