// The screen reader tests' fixture: the game's application over a screen file
// written by the test into "Options/", stub gizmos bound to the type registries,
// the start-up media recorded instead of shown, and the manual clock.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/base_gizmo.h"
#include "frontend/generic_factory.h"
#include "frontend/osc_reader.h"
#include "frontend/screens/game_options_app.h"
#include "frontend/screens/gizmo_types.h"
#include "shell/config.h"
#include "tests/frontend/screen_model_fixture.h"

// A gizmo that remembers how it was made.
class StubGizmo : public InertGizmo {
 public:
  explicit StubGizmo(const GizmoTypeEntry& e) : entry(e) {}
  StubGizmo() = default;
  int32_t Paint(int32_t&, int32_t&, int32_t&, int32_t&) override { return 0; }
  GizmoTypeEntry entry;
};

struct Played {
  std::string kind, name;
  bool fade;
};

class OscTest : public ScreenModelTest {
 protected:
  void SetUp() override {
    ScreenModelTest::SetUp();
    OpenScreen(800, 600);
    gConfig.SetOptionsDir("Options\\");
    ASSERT_EQ(swtest::RunCommand("mkdir -p '" + Path("Options") + "' '" + Path("Log") + "'"), 0);
    Options_OSC_Reader::SetMediaHookForTest(
        [this](const char* kind, const char* name, bool fade) { played_.push_back({kind, name, fade}); });
  }
  void TearDown() override {
    game_.Shutdown();
    ScreenModelTest::TearDown();
  }
  // Every game type to a stub.
  static void StubAllTypes() {
    RegisterGizmoTypes(0, kGizmoTypeCount - 1, [](const GizmoTypeEntry& e) { return new StubGizmo(e); });
  }
  void WriteScreen(const std::string& text) { Write("Options/optionsLayout.osc", text); }
  int32_t Load(const std::string& text) {
    WriteScreen(text);
    return reader_.LoadOptionsScreens(&game_);
  }
  std::string ErrorFile() {
    std::string text;
    swtest::ReadFile(Path("Log/osc.err"), text);
    return text;
  }

  GameOptionsApp game_;
  Options_OSC_Reader reader_;
  std::vector<Played> played_;
};
