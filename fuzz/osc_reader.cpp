// The screen file is outside data: any text read as "optionsLayout.osc" loads,
// initialises, draws and shuts down an application without a crash, a hang or
// a deep recursion, whatever it nests. Every game type and most generic indexes
// are bound to a stub; the check box, drop-down and tab bar are the real ones
// (the tab bar's block is read where the program reads it), and every tab bar
// is written back after the load. A report ends nothing (the exit is
// recorded), and the title wait runs on a manual clock.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "frontend/base_gizmo.h"
#include "frontend/check_box.h"
#include "frontend/drop_down.h"
#include "frontend/generic_factory.h"
#include "frontend/options_layer.h"
#include "frontend/options_page.h"
#include "frontend/osc_reader.h"
#include "frontend/screens/game_options_app.h"
#include "frontend/screens/gizmo_types.h"
#include "frontend/tab_nav_bar.h"
#include "fuzz/scratch_file.h"
#include "platform/clock.h"
#include "platform/sys.h"
#include "shell/config.h"
#include "tests/support/reset_managers.h"

namespace {

// Reads its CUSTOMDATA block through the reader, a few lines at most.
class StubGizmo : public InertGizmo {
 public:
  int32_t Paint(int32_t&, int32_t&, int32_t&, int32_t&) override { return 0; }
  bool ReadCustomData(Options_OSC_Reader* reader) override {
    ConfigLine line;
    for (int i = 0; i < 3 && reader->NextLine(line); ++i) {
    }
    return true;
  }
};

void RemoveFiles() {
  const std::string dir = swfuzz::Scratch("").dir + "/";
  std::remove((dir + "Options/optionsLayout.osc").c_str());
  std::remove((dir + "Log/osc.err").c_str());
  std::remove((dir + "tabs.txt").c_str());
  rmdir((dir + "Options").c_str());
  rmdir((dir + "Log").c_str());
}

// Every tab bar of the application written back, as an editor would save it.
void WriteTabBars(GameOptionsApp& app) {
  std::FILE* out = std::fopen("tabs.txt", "wb");
  if (!out) return;
  auto write = [out](BaseGizmo* g) {
    if (auto* bar = dynamic_cast<GenericTabNavBar*>(g)) bar->WriteCustomData(out, 2);
  };
  ForEachGizmoDepthFirst(app.FirstAppGizmo(), write);
  for (int32_t i = 0; i < app.LayerCount(); ++i) {
    OptionsLayerBase* layer = app.LayerAt(i);
    ForEachGizmoDepthFirst(layer->firstGizmo, write);
    for (OptionsPage* p = layer->firstPage; p; p = p->nextPage) ForEachGizmoDepthFirst(p->firstGizmo, write);
  }
  std::fclose(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!swfuzz::EnterScratchFolder("osc_reader")) return 0;
  static const bool folders = [] {
    mkdir("Options", 0700);
    mkdir("Log", 0700);
    std::atexit(RemoveFiles);
    return true;
  }();
  (void)folders;
  FILE* f = std::fopen("Options/optionsLayout.osc", "wb");
  if (f) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  swtest::ResetAllManagers();
  plat::ManualClock clock;
  plat::SetClock(&clock);
  plat::SetExitForTest([](int) {});
  plat::SetMessageSink([](const char*, const char*) {});
  gConfig.SetOptionsDir("Options\\");
  Options_OSC_Reader::SetMediaHookForTest([](const char*, const char*, bool) {});
  for (int32_t i = 0; i < kGenericGizmoTypes; ++i)
    RegisterGenericGizmo(i, [](int32_t) -> BaseGizmo* { return new StubGizmo; });
  RegisterGenericGizmo(18, [](int32_t) -> BaseGizmo* { return new GenericCheckBox; });
  RegisterGenericGizmo(19, [](int32_t) -> BaseGizmo* { return new GenericDropDown; });
  RegisterGenericGizmo(20, [](int32_t) -> BaseGizmo* { return new GenericTabNavBar; });
  RegisterGizmoTypes(0, kGizmoTypeCount - 1, [](const GizmoTypeEntry&) -> BaseGizmo* { return new StubGizmo; });
  {
    GameOptionsApp app;
    {
      Options_OSC_Reader reader;
      reader.LoadOptionsScreens(&app);
    }
    WriteTabBars(app);
    app.InitAllGizmos();
    app.Draw(false);
    app.Shutdown();
  }
  plat::SetExitForTest(nullptr);
  plat::SetMessageSink(nullptr);
  plat::SetClock(nullptr);
  swfuzz::LeaveScratchFolder();
  return 0;
}
