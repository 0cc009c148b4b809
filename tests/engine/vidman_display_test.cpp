/*
 * Gives the engine three invented adapters with different mode lists and follows a display choice
 * through the manager: selecting an adapter, finding a mode, storing it and opening it. The chosen
 * adapter and mode index stay in the manager while size and format go to globals, and the tests
 * read both. A mode search may itself change the selected adapter, so each case selects its
 * starting adapter again.
 */
#include <string>

#include "engine/device.h"
#include "engine/vidman.h"
#include "shell/config.h"
#include "tests/engine/engine_fixture.h"
#include "tests/support/reset_managers.h"

namespace {

gfx::AdapterConfig Adapter(uint8_t id, std::vector<gfx::DisplayMode> modes) {
  gfx::AdapterConfig a = gfx::HeadlessAdapter();
  // Only the first byte of the identifier differs, which is enough to tell the copies apart.
  a.guid[0] = id;
  a.description = "adapter " + std::to_string(id);
  a.modes = std::move(modes);
  return a;
}

class VidManDisplay : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    swtest::ResetAllManagers();
    const auto x8 = gfx::Format::X8R8G8B8;
    const auto r5 = gfx::Format::R5G6B5;
    // 800 x 600 in X8R8G8B8 is on adapters 0 and 2 at different indices, so a result shows which
    // list was searched first. 1024 x 768 has another format on each adapter that offers it.
    gfx::SetAdaptersForTest({Adapter(1, {{640, 480, 60, r5}, {800, 600, 60, x8}}),
                             Adapter(2, {{1024, 768, 60, x8}}),
                             Adapter(3, {{800, 600, 60, x8}, {1024, 768, 60, r5}})});
    ASSERT_EQ(VornEngine::Create(&engine_, nullptr, 0, 0, 0), 0);
    ASSERT_EQ(VornEngine::GetAdapterCount(), 3);
  }
  void TearDown() override {
    VornEngine::Destroy(&engine_);
    swtest::ResetAllManagers();
    EngineTest::TearDown();
  }
  int Selected() const {
    for (int i = 0; i < VornEngine::GetAdapterCount(); ++i)
      if (VornEngine::GetAdapter(i) == gVidMan.adapterRecord) return i;
    return -1;
  }
  VornEngine* engine_ = nullptr;
};

TEST_F(VidManDisplay, SelectOnlyRealAdapters) {
  EXPECT_EQ(gVidMan.GetModeCount(), 1);  // none selected
  // 3 is one past the last index.
  for (const int bad : {-1, 3, -2147483647}) {
    SCOPED_TRACE(bad);
    gVidMan.SelectDisplayDevice(bad);
    EXPECT_EQ(gVidMan.adapterRecord, nullptr);
  }
  gVidMan.SelectDisplayDevice(2);
  EXPECT_EQ(Selected(), 2);
  EXPECT_EQ(gVidMan.GetModeCount(), 2);
  gVidMan.SelectDisplayDevice(-1);  // leaves the selection
  EXPECT_EQ(Selected(), 2);
}

TEST_F(VidManDisplay, FindSearchesTheSelectedAdapterFirst) {
  // The selected adapter is searched first and adapter 0 takes over its place in the sequence.
  // From 2 the order is 2, 1, 0, so a failed search ends on 0; from 0 it is 0, 1, 2 and ends on 2.
  const struct {
    const char* name;
    int selected;
    int width, height, format;
    int result;
    int selected_after;
  } cases[] = {
      {"on the selected adapter", 0, 800, 600, 8, 1, 0},
      {"the selected one before adapter 0", 2, 800, 600, 8, 0, 2},
      {"adapter 0 searched in the selected one's turn", 1, 640, 480, 6, 0, 0},
      {"on a later adapter", 0, 1024, 768, 6, 1, 2},
      {"refresh must match too", 0, 800, 600, 8, -1, 2},
      {"nowhere: the last searched stays selected", 2, 320, 200, 8, -1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gVidMan.SelectDisplayDevice(c.selected);
    // The 75 Hz request hangs on the text of the case's name, so that name has to be changed in
    // both places.
    const int refresh = std::string(c.name) == "refresh must match too" ? 75 : 60;
    EXPECT_EQ(gVidMan.FindDisplayMode(c.width, c.height, c.format, refresh), c.result);
    EXPECT_EQ(Selected(), c.selected_after);
  }
  // Select stores the mode only when found.
  gVidMan.SelectDisplayDevice(0);
  EXPECT_EQ(gVidMan.SelectDisplayMode(1024, 768, 8, 60), 0);
  EXPECT_EQ(Selected(), 1);
  EXPECT_EQ(gDisplayWidth, 1024);
  EXPECT_EQ(gDisplayHeight, 768);
  EXPECT_EQ(gDisplayFormat, 8);
  // A failed selection returns 1, and the width stored before stays.
  EXPECT_EQ(gVidMan.SelectDisplayMode(320, 200, 8, 60), 1);
  EXPECT_EQ(gDisplayWidth, 1024);
}

TEST_F(VidManDisplay, ApplyFlagsAndAFailedMode) {
  const struct {
    bool windowed;
    int32_t fsaa;
    bool vsync;
    // 0x1 is windowed, 0x2 full screen and 0x80 vsync; 2, 3, 4, 6 and 16 samples add 0x20, 0x100,
    // 0x40, 0x400 and 0x100000. So windowed with 4 samples and vsync is 0x1 + 0x40 + 0x80 = 0xC1.
    // Sample counts 1 and 8 add nothing.
    uint32_t flags;
  } cases[] = {
      {true, 0, false, 0x1},     {false, 0, false, 0x2},     {true, 2, false, 0x21},
      {true, 3, false, 0x101},   {true, 4, true, 0xC1},      {true, 6, false, 0x401},
      {true, 16, false, 0x100001}, {true, 8, false, 0x1},    {true, 1, true, 0x81},
  };
  EXPECT_EQ(gVidMan.ApplyDisplayMode(0), 1);  // no adapter selected
  gVidMan.SelectDisplayDevice(0);
  ASSERT_EQ(gVidMan.SelectDisplayMode(800, 600, 8, 60), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    gConfig.windowedMode = c.windowed;
    gConfig.fsaa = c.fsaa;
    gConfig.vsync = c.vsync;
    gVidMan.ApplyDisplayMode(gVidMan.modeIndex);
    EXPECT_EQ(gVidMan.lastDisplayFlags, c.flags);
    EXPECT_EQ(gVidMan.windowed, c.windowed ? 1 : 0);
    EXPECT_EQ(gVidMan.IsFullScreen(), !c.windowed);
  }
  // A display that cannot be opened is a failure, with the engine's reason.
  gConfig.windowedMode = true;
  gConfig.fsaa = 0;
  // The mode index still names a real mode; the width global alone makes the opening fail.
  gDisplayWidth = 123;
  testing::internal::CaptureStderr();
  EXPECT_EQ(gVidMan.ApplyDisplayMode(gVidMan.modeIndex), 1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("VORN error : "), std::string::npos);
}

}  // namespace
