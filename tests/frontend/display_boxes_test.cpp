// The graphics, video, sound and controller spin boxes, built by the factory from a
// fixture screen naming every type, stepped by clicks on their arrows through the
// front-end driver. The machine has two display adapters: "Adapter A" with three
// modes and "Adapter B" with one. With SW_DISPLAY_BOXES_OUT naming a folder,
// DisplayBoxChecks leaves there what tests/frontend/test_display_boxes.py checks.
#include "frontend/screens/display_boxes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "audio/sound.h"
#include "audio/stream.h"
#include "engine/device.h"
#include "engine/engine.h"
#include "engine/vidman.h"
#include "frontend/screens/gizmo_types.h"
#include "frontend/screens/sound_ffb_boxes.h"
#include "frontend/screens/video_boxes.h"
#include "net/NetComm.h"
#include "net/net_comm_impl.h"
#include "platform/gfx/gfx.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "tests/frontend/osc_fixture.h"
#include "tests/support/bitmap_font.h"
#include "tests/support/front_end_driver.h"
#include "tests/support/test_support.h"

namespace {

using swtest::DriverFrame;

// Directions for Click. kNoStep makes it return before it presses anything, so such a row tests
// just what entering the page and the refresh do to the start value.
constexpr int kUp = 1, kDown = -1, kNoStep = 0;

// Starts from the headless adapter and replaces what the tests depend on. The ninth character of
// the description goes into the last byte of the GUID, so "Adapter A" and "Adapter B" get
// different ones ('A' is 0x41, 'B' is 0x42). A description must therefore be at least eight
// characters long, or the read at index 8 runs past its end.
gfx::AdapterConfig MakeAdapter(const char* description, std::vector<gfx::DisplayMode> modes) {
  gfx::AdapterConfig a = gfx::HeadlessAdapter();
  a.description = description;
  a.guid[15] = static_cast<uint8_t>(description[8]);
  a.modes = std::move(modes);
  // The pairs cover the four formats used by the mode lists below: R5G6B5, X1R5G5B5, R8G8B8 and
  // X8R8G8B8.
  a.format_pairs = gfx::kPairR5G6B5 | gfx::kPairX1R5G5B5_X1 | gfx::kPairR8G8B8 | gfx::kPairX8R8G8B8_X8;
  return a;
}

// Depth codes 5, 8 and 7 (X1R5G5B5, X8R8G8B8 taken as A8R8G8B8, R8G8B8).
std::vector<gfx::AdapterConfig> TwoAdapters() {
  using gfx::Format;
  // The one mode of B has the size of A's third mode but another depth, so the label alone tells
  // which adapter was read: "1024 x 768  32 bit" comes from A, "1024 x 768  16 bit" from B. Three
  // modes are enough to tell a step up from a step down; with one mode both directions must land
  // on it again.
  return {MakeAdapter("Adapter A", {{640, 480, 60, Format::X1R5G5B5},
                                    {800, 600, 60, Format::X8R8G8B8},
                                    {1024, 768, 60, Format::R8G8B8}}),
          MakeAdapter("Adapter B", {{1024, 768, 60, Format::R5G6B5}})};
}

// Fixture that holds a loaded screen, a reset profile and a driver for input. A test usually
// writes a setting while "ELSEWHERE" is shown, calls Enter so that the box reads it, clicks an
// arrow, then compares the box's text or style and the stored value. Profile, configuration, lock
// flags and video manager are globals, so SetUp puts them into a known state before the test body
// runs.
class DisplayBoxes : public OscTest {
 protected:
  // The order counts: adapters, settings and fonts are in place before Load builds the boxes, and
  // the driver comes last, when a page is showing. A failed ASSERT here makes GoogleTest skip the
  // test body but still run TearDown, which copes with a driver that was not created.
  void SetUp() override {
    OscTest::SetUp();
    UseAdapters(TwoAdapters());
    gNetComm.Impl().dedicatedFlag = false;
    gPlayerFile.ResetForTest();
    gPlayerFile.RegisterSettings();
    // These globals outlive a test, and the tests below change them, so they start again from
    // fixed values. With both video values at 0 the video boxes begin on the first adapter and its
    // first mode.
    gConfig.objDetail = 1;
    gConfig.videoDriver = 0;
    gConfig.videoMode = 0;
    ResetAxisLockFlags();
    // Both fonts are drawn from the same shapes and differ in the ink colour alone.
    swtest::BitmapFontPicture red = swtest::FixedPitchFont(16);
    red.ink = 0xFF0000;
    Write("WHITE.bmp", swtest::BitmapFontBmp(swtest::FixedPitchFont(16)));
    Write("RED.bmp", swtest::BitmapFontBmp(red));
    ASSERT_TRUE(game_.AddFont("WHITE"));
    ASSERT_TRUE(game_.AddFont("RED"));
    std::string screen;
    ASSERT_TRUE(swtest::ReadFile(std::string(SW_SOURCE_DIR) + "/tests/frontend/data/display_boxes.osc", screen));
    ASSERT_EQ(Load(screen), 0) << ErrorFile();
    // The global points at this fixture's own game object, so TearDown has to clear it before that
    // object goes.
    gGameOptionsApp = &game_;
    Page("GRAPHICS");
    driver_ = std::make_unique<swtest::FrontEndDriver>(game_);
    Frames(1);
  }
  // Undoes SetUp from the end: the driver works on game_ and is destroyed first, then the global
  // pointer to game_ is cleared, and the base class takes down the rest last. The lock flags are
  // reset so that a value of 1 does not reach the next test.
  void TearDown() override {
    driver_.reset();
    gGameOptionsApp = nullptr;
    ResetAxisLockFlags();
    OscTest::TearDown();
  }
  // A fresh engine over these adapters, the screen open on the first.
  void UseAdapters(std::vector<gfx::AdapterConfig> adapters) {
    // Both resets come before the new list is installed, and the list is installed before the
    // screen opens on it. NoAdapterOrNoModeWritesNothing calls this a second time to swap the list
    // of SetUp for another one.
    VornEngine::ResetForTest();
    gfx::ResetForTest();
    gfx::SetAdaptersForTest(std::move(adapters));
    OpenScreen(800, 600);
  }
  // An ASSERT in a helper leaves just the helper. After a wrong page name the test goes on, with
  // the old page still to be reckoned with.
  void Page(const char* name) { ASSERT_EQ(game_.GotoPage(name, 0), 1) << name; }
  // Chooses by parts of the name, with letter case counting, and the first match wins.
  // "VisibleVehicles" has to be tested first because its full name also contains "GraphOpt" and
  // would otherwise give "GRAPHICS".
  static const char* PageOf(const std::string& box) {
    // Apart from the opponents box, which wraps the same setting over 5..43.
    if (box.find("VisibleVehicles") != std::string::npos) return "VISIBLE";
    // The movie box is named GameOpt, not GraphOpt, so it needs a test of its own. The other
    // GameOpt box, APP_SpinBox_GameOpt_ForceFeedback, falls through to "CONTROLS".
    if (box.find("GraphOpt") != std::string::npos || box.find("Video") != std::string::npos ||
        box.find("PlayMovies") != std::string::npos)
      return "GRAPHICS";
    // "CONTROLS" is the fallback, so a box whose name matches none of the parts is looked for
    // there without any message.
    return box.find("Sound_") != std::string::npos ? "SOUND" : "CONTROLS";
  }
  // Shows the box's page afresh (every box's page-enter runs).
  void Enter(const char* box) {
    // Going away first makes this a real page change even when the box's page is already showing.
    // Callers must write the start value before this call, since some boxes read their setting on
    // entering and not again in later frames. The frame at the end gives the refresh one run.
    Page("ELSEWHERE");
    Page(PageOf(box));
    Frames(1);
  }
  // The result of Step is dropped, so a frame that failed shows up only in the expectations that
  // follow.
  void Frames(int32_t n) {
    DriverFrame f;
    f.frames = n;
    driver_->Step(f);
  }
  // A missing box is reported but does not stop the test, so callers must cope with null: Click
  // returns, Text gives "(none)" and Style gives -1.
  BaseGizmo* Box(const char* name) {
    BaseGizmo* g = game_.FindGizmo(name);
    EXPECT_NE(g, nullptr) << name;
    return g;
  }
  // A click takes two frames, one with the button down and one with it up at the same point, so
  // the box's refresh also gets to run before the result is read.
  void Click(const char* name, int direction) {
    BaseGizmo* g = Box(name);
    if (!g || direction == kNoStep) return;
    DriverFrame f;
    // The arrows are found by fixed offsets from the box's corner, so the boxes in
    // display_boxes.osc must keep them there. For a box with left 100 and top 50, the up arrow is
    // pressed at (340, 61) and the down arrow at (110, 61).
    f.x = g->left + (direction == kUp ? 240 : 10), f.y = g->top + 11, f.left = 1;
    driver_->Step(f);
    f.left = 0;
    driver_->Step(f);
  }
  std::string Text(const char* name) {
    auto* box = dynamic_cast<GenericInputBox*>(Box(name));
    return box ? box->GetText() : "(none)";
  }
  // The style is the box's answer to the machine limit: MachineLimitByType expects 2 for a value
  // over the limit and 0 otherwise. No case expects -1, so a missing box or one of another class
  // cannot pass.
  int32_t Style(const char* name) {
    auto* box = dynamic_cast<GenericSpinBox*>(Box(name));
    return box ? box->textStyle : -1;
  }

  // Every integer and float setting of the profile, as text, in list order.
  static std::vector<std::string> SettingValues() {
    // Settings of other kinds add an empty string instead of being left out. That keeps entry i of
    // the result in step with settings.At(i), which LabelsStepsAndPresets uses to name a setting
    // that changed.
    std::vector<std::string> out;
    for (int32_t i = 0; i < gPlayerFile.settings.Count(); ++i) {
      const Setting* s = gPlayerFile.settings.At(i);
      if (const auto* n = dynamic_cast<const IntSetting*>(s)) out.push_back(std::to_string(n->value));
      else if (const auto* f = dynamic_cast<const FloatSetting*>(s)) out.push_back(std::to_string(f->value));
      else out.push_back("");
    }
    return out;
  }

  // Held by pointer so that it can be made after the screen is loaded and destroyed before the
  // base class's TearDown.
  std::unique_ptr<swtest::FrontEndDriver> driver_;
};

// ---- The table ----

TEST_F(DisplayBoxes, EveryTypeIsBuiltAndEveryRowNamesItsTypeAndSetting) {
  // Row count, type number, name and key are checked together: row.type indexes kGizmoTypeNames,
  // so a type inserted in the middle of the list without the table following it gives the wrong
  // name here.
  ASSERT_EQ(DisplayBoxRowCount(), 25);
  for (int32_t i = 0; i < DisplayBoxRowCount(); ++i) {
    const DisplayBoxRow& row = DisplayBoxRows()[i];
    SCOPED_TRACE(row.name);
    EXPECT_STREQ(kGizmoTypeNames[row.type], row.name);
    // The cast also fails when the key belongs to a float or another kind of setting, so this line
    // covers both a misspelt key and a key of the wrong kind.
    auto* s = dynamic_cast<IntSetting*>(gPlayerFile.settings.Find(row.key));
    ASSERT_NE(s, nullptr) << row.key;
    EXPECT_NE(dynamic_cast<AppSpinBox*>(Box(row.name)), nullptr);
  }
  // The force feedback rows are checked for name and key; the class of their boxes is not looked
  // at here.
  for (int32_t i = 0; i < ForceFeedbackBoxRowCount(); ++i) {
    const OptionBoxRow& row = ForceFeedbackBoxRows()[i];
    SCOPED_TRACE(row.name);
    EXPECT_STREQ(kGizmoTypeNames[row.type], row.name);
    EXPECT_NE(dynamic_cast<IntSetting*>(gPlayerFile.settings.Find(row.key)), nullptr) << row.key;
  }
  // The limit check's own type names.
  EXPECT_EQ(FindGizmoType("APP_SpinBox_GraphOpt_OpponentDetail"), kDisplayOpponentDetail);
  EXPECT_EQ(FindGizmoType("APP_SpinBox_GraphOpt_PlayerDetail"), kDisplayPlayerDetail);
  EXPECT_EQ(FindGizmoType("APP_SpinBox_GraphOpt_Shadows"), kDisplayShadows);
  EXPECT_EQ(FindGizmoType("APP_SpinBox_GraphOpt_PitCrewAnimDetail"), kDisplayPitCrewAnimDetail);
  EXPECT_EQ(FindGizmoType("APP_SpinBox_GraphOpt_SpecialFX"), kDisplaySpecialFX);
  EXPECT_EQ(FindGizmoType("APP_SpinBox_Video_TextureDetail"), kDisplayTextureDetail);
  // The classes of the boxes outside the table.
  const struct {
    // Each entry needs a cast to a different class, so the results are worked out while the array
    // is built and the loop below just reports them. Sound effects, engine and music share one
    // volume class, and the two boxes without a variable share another.
    const char* name;
    bool built;
  } kinds[] = {
      {"APP_SpinBox_Video_Driver", dynamic_cast<VideoDriverSpinBox*>(game_.FindGizmo("APP_SpinBox_Video_Driver")) != nullptr},
      {"APP_SpinBox_Video_Mode", dynamic_cast<VideoModeSpinBox*>(game_.FindGizmo("APP_SpinBox_Video_Mode")) != nullptr},
      {"SoundDetail", dynamic_cast<SoundDetailSpinBox*>(game_.FindGizmo("APP_SpinBox_Sound_SoundDetail")) != nullptr},
      {"EngineVol", dynamic_cast<VolumeSpinBox*>(game_.FindGizmo("APP_SpinBox_Sound_EngineVol")) != nullptr},
      {"SoundFXVol", dynamic_cast<VolumeSpinBox*>(game_.FindGizmo("APP_SpinBox_Sound_SoundFXVol")) != nullptr},
      {"MusicVol", dynamic_cast<VolumeSpinBox*>(game_.FindGizmo("APP_SpinBox_Sound_MusicVol")) != nullptr},
      {"ControlType", dynamic_cast<ControlTypeSpinBox*>(game_.FindGizmo("APP_SpinBox_ForceFB_ControlType")) != nullptr},
      {"DetailLevel", dynamic_cast<FfbDetailLevelSpinBox*>(game_.FindGizmo("APP_SpinBox_ForceFB_DetailLevel")) != nullptr},
      {"RefreshRate", dynamic_cast<UnboundSpinBox*>(game_.FindGizmo("APP_SpinBox_ForceFB_RefreshRate")) != nullptr},
      {"ForceFeedbackFX", dynamic_cast<UnboundSpinBox*>(game_.FindGizmo("APP_SpinBox_Control_ForceFeedbackFX")) != nullptr},
      {"JoyTwoDeadzoneLock", dynamic_cast<AxisLockSpinBox*>(game_.FindGizmo("APP_SpinBox_JoyTwoDeadzoneLock")) != nullptr},
  };
  for (const auto& k : kinds) EXPECT_TRUE(k.built) << k.name;
  // A type name without a class makes nothing.
  EXPECT_EQ(game_.FindGizmo("APP_SpinBox_GraphOpt_BilinearFiltering"), nullptr);
}

// ---- Labels and steps ----

TEST_F(DisplayBoxes, LabelsStepsAndPresets) {
  PlayerFile& p = gPlayerFile;
  // One row is one visit to a page with at most one click. Take DustDetail from 3 with kUp: the
  // range ends at 3, so the value wraps to 0, the label is "Low" and "Basic Display" drops from 3
  // to 0. Some boxes clamp instead: SkyBoxDetail from 2 with kUp stays at 2 but still clears the
  // preset. The opponents box shows one less than it stores, so 17 reads "16".
  const struct {
    const char* box;
    IntSetting* setting;  // null: the lock flag of `lock`
    int32_t start;
    int step;
    const char* label;
    int32_t value;
    // 0 means that the step cleared the preset, 3 that it was left alone. Rows without a click
    // expect 3, so reading or wrapping a value on entry must not count as a change by the player.
    int32_t basicDisplay;  // from 3
    // Packs two small numbers into one. 3 is controller 3 / 2 = 1 and kind 3 % 2 = 1, the deadzone
    // lock of the second joystick; 0 is the sensitivity lock of the first. Rows with a setting
    // leave it at -1, and it is not read for them.
    int32_t lock = -1;     // controller * 2 + kind
  } cases[] = {
      {"APP_SpinBox_GraphOpt_PlacementMap", &p.automap, 1, kUp, "Off", 0, 0},
      {"APP_SpinBox_GraphOpt_BroadcastOverlay", &p.broadcastOverlay, 1, kUp, "Off", 0, 3},
      {"APP_SpinBox_GraphOpt_DustDetail", &p.dustDetail, 3, kUp, "Low", 0, 0},
      // The refresh wraps a value past the box's range (the setting's runs to 4).
      {"APP_SpinBox_GraphOpt_DustDetail", &p.dustDetail, 4, kNoStep, "Low", 0, 3},
      {"APP_SpinBox_GraphOpt_EnvironmentalMapping", &p.environmentMap, 0, kDown, "On", 1, 0},
      {"APP_SpinBox_GraphOpt_Groove", &p.raceGroove, 0, kDown, "On", 1, 3},
      {"APP_SpinBox_GraphOpt_CockPit", &p.inCarDash, 1, kUp, "Low", 0, 0},
      {"APP_SpinBox_GraphOpt_CockPit", &p.inCarDash, 2, kNoStep, "Low", 0, 3},
      {"APP_SpinBox_GraphOpt_Lighting", &p.dynamicLighting, 2, kUp, "High", 3, 0},
      {"APP_SpinBox_GraphOpt_MovingSWheel", &p.movingSteeringWheel, 2, kUp, "Off", 0, 3},
      {"APP_spinBox_GraphOpt_OpponentsVisible", &p.maxVisibleVehicles, 17, kNoStep, "16", 17, 3},
      {"APP_spinBox_GraphOpt_OpponentsVisible", &p.maxVisibleVehicles, 43, kUp, "4", 5, 3},
      {"APP_spinBox_GraphOpt_OpponentsVisible", &p.maxVisibleVehicles, 5, kDown, "42", 43, 3},
      // Above 43 wraps to 5, as every base box wraps.
      {"APP_spinBox_GraphOpt_OpponentsVisible", &p.maxVisibleVehicles, 48, kNoStep, "4", 5, 3},
      {"APP_SpinBox_GraphOpt_OpponentDetail", &p.opponentDetail, 0, kDown, "Full", 3, 0},
      {"APP_SpinBox_GraphOpt_ParticleDetail", &p.particleDetail, 1, kUp, "High", 2, 0},
      {"APP_SpinBox_GraphOpt_PitCrewAnimDetail", &p.pitcrewDetail, -1, kNoStep, "Off", -1, 3},
      {"APP_SpinBox_GraphOpt_PitCrewAnimDetail", &p.pitcrewDetail, -1, kUp, "Low", 0, 0},
      {"APP_SpinBox_GraphOpt_PitCrewAnimDetail", &p.pitcrewDetail, -1, kDown, "High", 2, 0},
      {"APP_SpinBox_GraphOpt_PlayerDetail", &p.playerDetail, 3, kUp, "Low", 0, 0},
      {"APP_SpinBox_GraphOpt_Rearveiw", &p.rearview, 0, kUp, "On", 1, 0},
      {"APP_SpinBox_GraphOpt_Shadows", &p.shadows, 2, kUp, "Off", 0, 0},
      {"APP_SpinBox_GraphOpt_SkidDetail", &p.skidDetail, 0, kUp, "Medium", 1, 0},
      {"APP_SpinBox_GraphOpt_SkyBoxDetail", &p.skyboxDetail, 1, kNoStep, "Low", 1, 3},
      {"APP_SpinBox_GraphOpt_SkyBoxDetail", &p.skyboxDetail, 2, kUp, "High", 2, 0},
      {"APP_SpinBox_GraphOpt_SkyBoxDetail", &p.skyboxDetail, 0, kDown, "Off", 0, 0},
      {"APP_SpinBox_GraphOpt_SmokeDetail", &p.smokeDetail, 3, kDown, "High", 2, 0},
      {"APP_SpinBox_GraphOpt_SpecialFX", &p.specialFx, 4, kUp, "Off", 0, 0},
      {"APP_SpinBox_GraphOpt_Specular", &p.specular, 1, kDown, "Off", 0, 0},
      {"APP_SpinBox_GraphOpt_StartingView", &p.startingView, 3, kUp, "Cockpit", 0, 3},
      {"APP_SpinBox_GraphOpt_StartingView", &p.startingView, 4, kNoStep, "Cockpit", 0, 3},
      {"APP_SpinBox_GraphOpt_VisibleVehicles", &p.maxVisibleVehicles, 10, kUp, "11", 11, 3},
      {"APP_SpinBox_GraphOpt_VisibleVehicles", &p.maxVisibleVehicles, 5, kDown, "5", 5, 3},
      {"APP_SpinBox_GraphOpt_VisibleVehicles", &p.maxVisibleVehicles, 48, kUp, "23", 23, 3},
      {"APP_SpinBox_GraphOpt_BackgroundAnimations", &p.uiBackgroundAnimation, 0, kUp, "On", 1, 0},
      {"APP_SpinBox_Video_TrackDetail", &p.trackDetail, 3, kUp, "Low", 0, 0},
      {"APP_SpinBox_Video_TextureDetail", &p.textureDetail, 1, kDown, "High", 3, 0},
      // Force feedback: no preset touched.
      {"APP_SpinBox_ForceFB_BrakeVibrationType", &p.ffbBrakeVibeWaveType, 4, kUp, "Sine", 0, 3},
      {"APP_SpinBox_ForceFB_RumbleStripVibeType", &p.ffbRumbleStripWaveType, 0, kDown, "Sawtooth down", 4, 3},
      {"APP_SpinBox_ForceFB_RumbleStripVibeType", &p.ffbRumbleStripWaveType, 5, kNoStep, "Sine", 0, 3},
      {"APP_SpinBox_ForceFB_SteeringVibeType", &p.ffbSteerVibeWaveType, 2, kUp, "Sawtooth up", 3, 3},
      {"APP_SpinBox_ForceFB_ThrottleVibeType", &p.ffbThrottleVibeWaveType, 3, kDown, "Triangle", 2, 3},
      {"APP_SpinBox_ForceFB_BrakingFXAxis", &p.ffbBrakeFxOnSteerAxis, 0, kUp, "Steering", 1, 3},
      // The box runs to 2, the setting to 1: the step's 2 is kept at 1.
      {"APP_SpinBox_ForceFB_BrakingFXAxis", &p.ffbBrakeFxOnSteerAxis, 1, kUp, "Steering", 1, 3},
      {"APP_SpinBox_ForceFB_ThrottleFXAxis", &p.ffbThrottleFxOnSteerAxis, 1, kDown, "Throttle", 0, 3},
      {"APP_SpinBox_GameOpt_ForceFeedback", &p.forceFeedback, 0, kUp, "On", 1, 3},
      {"APP_SpinBox_JoyOneSensitivityLock", nullptr, 0, kUp, "On", 1, 3, 0},
      {"APP_SpinBox_JoyOneDeadzoneLock", nullptr, 1, kUp, "Off", 0, 3, 1},
      {"APP_SpinBox_JoyTwoSensitivityLock", nullptr, 0, kDown, "On", 1, 3, 2},
      {"APP_SpinBox_JoyTwoDeadzoneLock", nullptr, 0, kUp, "On", 1, 3, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.box) + " from " + std::to_string(c.start) + " step " + std::to_string(c.step));
    // The values are written while none of the tested boxes is on the showing page; a box in view
    // could rewrite its setting or a preset in its next frame.
    Page("ELSEWHERE");
    // All three presets start above 0, since 0 is what a step writes and would hide an unwanted
    // write.
    p.basicDisplay.value = 3, p.basicAudio.value = 2, p.basicControls.value = 2;
    ResetAxisLockFlags();
    if (c.setting) c.setting->value = c.start;
    else SetAxisLockFlag(c.lock / 2, c.lock % 2, c.start);
    Enter(c.box);
    // Taken after entering, not before. Boxes on the page may already have wrapped their own
    // values by then, as DustDetail does from 4 to 0, and that must not be blamed on the click.
    const std::vector<std::string> before = SettingValues();
    Click(c.box, c.step);
    EXPECT_EQ(Text(c.box), c.label);
    // The step writes its own setting and "Basic Display" at most (Special FX: the particles too).
    const std::vector<std::string> after = SettingValues();
    // The loop below indexes both lists with the same i, so a difference in length has to stop the
    // test here.
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) {
      const Setting* s = p.settings.At(static_cast<int32_t>(i));
      // These two are allowed to change and are compared with exact values further down. In the
      // lock rows c.setting is null and matches no setting, so there a changed setting other than
      // the preset is an error.
      if (s == c.setting || s == &p.basicDisplay) continue;
      if (c.setting == &p.specialFx && (s == &p.skidDetail || s == &p.smokeDetail || s == &p.dustDetail ||
                                        s == &p.particleDetail))
        continue;
      EXPECT_EQ(after[i], before[i]) << s->Key();
    }
    if (c.setting) {
      EXPECT_EQ(c.setting->value, c.value);
    } else {
      EXPECT_EQ(AxisLockFlag(c.lock / 2, c.lock % 2), c.value);
      // The four flags were reset to 0 before the row started, so another flag that is not 0 means
      // the box wrote to the wrong controller or kind.
      for (int32_t other = 0; other < 4; ++other)
        if (other != c.lock) {
          EXPECT_EQ(AxisLockFlag(other / 2, other % 2), 0) << other;
        }
    }
    EXPECT_EQ(p.basicDisplay.value, c.basicDisplay);
    // The boxes of this table, those for force feedback included, must leave the sound and
    // controller presets at their start value.
    EXPECT_EQ(p.basicAudio.value, 2);
    EXPECT_EQ(p.basicControls.value, 2);
  }
}

// ---- The machine limit ----

TEST_F(DisplayBoxes, MachineLimitByType) {
  PlayerFile& p = gPlayerFile;
  // The expected style is 2 when the value is more than the machine should run and 0 when it is
  // not. Opponent detail at 2 with objDetail 0 gives 2, while 1 gives 0. Texture detail looks at
  // two numbers: 3 is accepted with texDetail 3 and systemRam 512, but not with systemRam 128, nor
  // with texDetail 1 whatever the memory.
  const struct {
    const char* box;
    IntSetting* setting;
    int32_t obj, tex, ram, value;
    int32_t style;
  } cases[] = {
      {"APP_SpinBox_GraphOpt_OpponentDetail", &p.opponentDetail, 0, 1, 512, 2, 2},
      {"APP_SpinBox_GraphOpt_OpponentDetail", &p.opponentDetail, 0, 1, 512, 1, 0},
      {"APP_SpinBox_GraphOpt_OpponentDetail", &p.opponentDetail, 2, 1, 512, 3, 2},
      {"APP_SpinBox_GraphOpt_OpponentDetail", &p.opponentDetail, 3, 1, 512, 3, 0},
      {"APP_SpinBox_GraphOpt_OpponentDetail", &p.opponentDetail, 9, 1, 512, 3, 0},
      {"APP_SpinBox_GraphOpt_PlayerDetail", &p.playerDetail, 0, 1, 512, 2, 2},
      {"APP_SpinBox_GraphOpt_PlayerDetail", &p.playerDetail, 1, 1, 512, 1, 0},
      {"APP_SpinBox_GraphOpt_PlayerDetail", &p.playerDetail, 3, 1, 512, 3, 0},
      {"APP_SpinBox_GraphOpt_Shadows", &p.shadows, 0, 1, 512, 1, 0},
      {"APP_SpinBox_GraphOpt_Shadows", &p.shadows, 1, 1, 512, 2, 2},
      {"APP_SpinBox_GraphOpt_Shadows", &p.shadows, 2, 1, 512, 2, 0},
      {"APP_SpinBox_GraphOpt_Shadows", &p.shadows, 3, 1, 512, 2, 0},
      {"APP_SpinBox_GraphOpt_PitCrewAnimDetail", &p.pitcrewDetail, 0, 1, 512, 2, 0},
      {"APP_SpinBox_GraphOpt_SpecialFX", &p.specialFx, 0, 1, 512, 4, 0},
      {"APP_SpinBox_Video_TextureDetail", &p.textureDetail, 0, 3, 128, 3, 2},
      {"APP_SpinBox_Video_TextureDetail", &p.textureDetail, 0, 3, 512, 3, 0},
      {"APP_SpinBox_Video_TextureDetail", &p.textureDetail, 0, 1, 128, 2, 0},
      {"APP_SpinBox_Video_TextureDetail", &p.textureDetail, 0, 1, 128, 3, 2},
      {"APP_SpinBox_Video_TextureDetail", &p.textureDetail, 0, 1, 512, 3, 2},
      {"APP_SpinBox_Video_TextureDetail", &p.textureDetail, 0, 7, 512, 3, 0},
      {"APP_SpinBox_Video_TextureDetail", &p.textureDetail, 0, 7, 128, 3, 2},
      {"APP_SpinBox_GraphOpt_DustDetail", &p.dustDetail, 1, 1, 512, 2, 2},
      {"APP_SpinBox_GraphOpt_DustDetail", &p.dustDetail, 1, 1, 512, 1, 0},
      {"APP_SpinBox_Video_TrackDetail", &p.trackDetail, 9, 1, 512, 3, 0},
      {"APP_SpinBox_GameOpt_PlayMovies", &p.playMovies, 0, 1, 512, 1, 2},
      {"APP_SpinBox_GameOpt_PlayMovies", &p.playMovies, 1, 1, 512, 1, 0},
      // Plain and own steps carry no check.
      {"APP_SpinBox_GraphOpt_BroadcastOverlay", &p.broadcastOverlay, 0, 1, 512, 1, 0},
      {"APP_spinBox_GraphOpt_OpponentsVisible", &p.maxVisibleVehicles, 0, 1, 512, 43, 0},
      {"APP_SpinBox_GraphOpt_SkyBoxDetail", &p.skyboxDetail, 0, 1, 512, 2, 0},
      {"APP_SpinBox_GraphOpt_VisibleVehicles", &p.maxVisibleVehicles, 0, 1, 512, 20, 0},
      // No variable.
      {"APP_SpinBox_ForceFB_RefreshRate", nullptr, 0, 1, 512, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.box) + " OBJDETAIL " + std::to_string(c.obj) + " TEXDETAIL " +
                 std::to_string(c.tex) + " SYSTEMRAM " + std::to_string(c.ram) + " value " + std::to_string(c.value));
    // The three machine values are set before the page is entered, and no arrow is clicked: the
    // mark has to appear for a value that was merely read from the profile, not just for one the
    // player has stepped to.
    gConfig.objDetail = c.obj, gConfig.texDetail = c.tex, gConfig.systemRam = c.ram;
    // The refresh rate box has no setting behind it, so its row has nothing to write.
    if (c.setting) c.setting->value = c.value;
    Enter(c.box);
    Frames(1);
    EXPECT_EQ(Style(c.box), c.style);
  }
}

// ---- Own steps ----

TEST_F(DisplayBoxes, SpecialFxSetsTheParticleDetails) {
  // The levels build on one another: Low turns on skid and smoke, Medium adds dust, High adds the
  // particles, and Off clears all four. Full leaves them as they were.
  PlayerFile& p = gPlayerFile;
  const char* const kBox = "APP_SpinBox_GraphOpt_SpecialFX";
  const struct {
    int32_t start;
    int step;
    const char* label;
    int32_t skid, smoke, dust, particle;
  } cases[] = {
      {0, kUp, "Low", 1, 1, 0, 0},    {1, kUp, "Medium", 1, 1, 1, 0}, {2, kUp, "High", 1, 1, 1, 1},
      {4, kUp, "Off", 0, 0, 0, 0},    {2, kDown, "Low", 1, 1, 0, 0},
      // Full keeps the details chosen one by one.
      {3, kUp, "Full", 3, 2, 3, 2},   {0, kDown, "Full", 3, 2, 3, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + " step " + std::to_string(c.step));
    Page("ELSEWHERE");
    p.specialFx.value = c.start;
    // The start values 3, 2, 3, 2 differ from the 0 and 1 that Off to High write, so a detail the
    // step forgot to set is noticed. For Full the same numbers must still be there: stepping down
    // from 0 wraps to 4 and leaves 3, 2, 3, 2.
    p.skidDetail.value = 3, p.smokeDetail.value = 2, p.dustDetail.value = 3, p.particleDetail.value = 2;
    p.basicDisplay.value = 2;
    Enter(kBox);
    Click(kBox, c.step);
    EXPECT_EQ(Text(kBox), c.label);
    EXPECT_EQ(p.skidDetail.value, c.skid);
    EXPECT_EQ(p.smokeDetail.value, c.smoke);
    EXPECT_EQ(p.dustDetail.value, c.dust);
    EXPECT_EQ(p.particleDetail.value, c.particle);
    // The preset is cleared in all rows, even for Full, where the four details do not change.
    EXPECT_EQ(p.basicDisplay.value, 0);
  }
}

// These two boxes keep their own copy of the value. A write to the setting from elsewhere stays
// unseen until the settings type differs from the one the box last met.
TEST_F(DisplayBoxes, ClampedBoxesReadTheirSettingAgainWhenTheSettingsTypeChanges) {
  PlayerFile& p = gPlayerFile;
  p.settingsType.value = 3;
  p.skyboxDetail.value = 2, p.maxVisibleVehicles.value = 12;
  const struct {
    const char* box;
    IntSetting* setting;
    const char* before;
    int32_t changed;
    const char* after;
  } cases[] = {{"APP_SpinBox_GraphOpt_SkyBoxDetail", &p.skyboxDetail, "High", 0, "Off"},
               {"APP_SpinBox_GraphOpt_VisibleVehicles", &p.maxVisibleVehicles, "12", 7, "7"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.box);
    Enter(c.box);
    ASSERT_EQ(Text(c.box), c.before);
    // Changed while the box is showing. Two frames later it must still display the old value,
    // which shows that it does not read the setting in each refresh.
    c.setting->value = c.changed;
    Frames(2);
    EXPECT_EQ(Text(c.box), c.before);
    // The expression gives a different number in both rounds: the first case goes from 3 to 4, the
    // second from 4 back to 3. Writing a fixed number would leave the second case without a
    // change.
    p.settingsType.value = p.settingsType.value == 3 ? 4 : 3;
    Frames(1);
    EXPECT_EQ(Text(c.box), c.after);
  }
}

// Unlike the boxes of the table, this one clears its preset without a click, so the row with
// kNoStep expects "Basic Audio" to be 0 as well.
TEST_F(DisplayBoxes, SoundDetailWritesItsOwnValueEveryFrame) {
  PlayerFile& p = gPlayerFile;
  const char* const kBox = "APP_SpinBox_Sound_SoundDetail";
  const struct {
    int32_t start;
    int step;
    const char* label;
    int32_t value;
  } cases[] = {
      {1, kNoStep, "Medium", 1},
      {2, kUp, "Low", 0},
      {0, kDown, "High", 2},
      // A "Sound Detail" of 3 (the setting's own maximum) wraps to Low.
      {3, kNoStep, "Low", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + " step " + std::to_string(c.step));
    Page("ELSEWHERE");
    p.soundDetail.value = c.start;
    // Set while the page is away; on the sound page the next frame would turn it back into 0
    // before the test had begun.
    p.basicAudio.value = 2;
    Enter(kBox);
    Click(kBox, c.step);
    EXPECT_EQ(Text(kBox), c.label);
    EXPECT_EQ(p.soundDetail.value, c.value);
    EXPECT_EQ(p.basicAudio.value, 0);
    // Every frame, not only a step's.
    p.basicAudio.value = 3;
    Frames(1);
    EXPECT_EQ(p.basicAudio.value, 0);
  }
}

// Checks the stored value, the text with one decimal and, for the music box, the volume of the
// running stream. This needs the sound system entered and a music stream open, even without a
// song.
TEST_F(DisplayBoxes, VolumesStepByTenthsWithinRange) {
  ASSERT_EQ(gSound.Enter(), 0);
  gSound.PlayMusicFile(nullptr);  // the music stream, without a song
  ASSERT_NE(gSound.MusicStream(), nullptr);
  PlayerFile& p = gPlayerFile;
  const struct {
    const char* box;
    FloatSetting* setting;
    float start;
    int step;
    int times;
    // Written as the same float sums the box performs, such as 0.2f + 0.1f, because the comparison
    // below is exact and a plain 0.3f need not be the same number. The text is rounded: 0.25 is an
    // exact tie and shows as "0.2".
    float value;
    const char* text;
  } cases[] = {
      {"APP_SpinBox_Sound_MusicVol", &p.musicVolume, 1.0f, kUp, 1, 1.0f, "1.0"},
      {"APP_SpinBox_Sound_MusicVol", &p.musicVolume, 0.0f, kDown, 1, 0.0f, "0.0"},
      {"APP_SpinBox_Sound_MusicVol", &p.musicVolume, 0.2f, kUp, 1, 0.2f + 0.1f, "0.3"},
      // Eleven float tenths from 0.0 would pass 1.0.
      {"APP_SpinBox_Sound_EngineVol", &p.engineVolume, 0.0f, kUp, 11, 1.0f, "1.0"},
      {"APP_SpinBox_Sound_EngineVol", &p.engineVolume, 0.25f, kNoStep, 0, 0.25f, "0.2"},
      {"APP_SpinBox_Sound_SoundFXVol", &p.soundfxVolume, 0.5f, kDown, 2, 0.5f - 0.1f - 0.1f, "0.3"},
      {"APP_SpinBox_Sound_SoundFXVol", &p.soundfxVolume, 0.05f, kDown, 1, 0.0f, "0.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.box) + " from " + std::to_string(c.start));
    Page("ELSEWHERE");
    c.setting->value = c.start;
    Enter(c.box);
    // Set after entering, so that whatever the page did to the stream is overwritten. From here on
    // a volume other than 0.5 can come from a click alone.
    gSound.MusicStream()->SetVolume(0.5f);
    for (int i = 0; i < c.times; ++i) {
      Click(c.box, c.step);
      // Looked at after each click, not just at the end: adding 0.1f ten times in float arithmetic
      // already gives slightly more than 1, so the cap has to work on the tenth click and again on
      // the eleventh.
      EXPECT_LE(c.setting->value, 1.0f) << i;
    }
    EXPECT_EQ(c.setting->value, c.value);
    EXPECT_EQ(Text(c.box), c.text);
    // A click on the music box sets the stream even when the value cannot move: from 1.0 up it
    // stays at 1.0, yet the stream goes from 0.5 to 1.0. Engine and effects clicks must leave the
    // stream at 0.5.
    const bool music = c.setting == &p.musicVolume && c.step != kNoStep;
    EXPECT_FLOAT_EQ(gSound.MusicStream()->GetVolume(), music ? c.value : 0.5f);
  }
  gSound.StopMusic();
}

// Choosing a device type also writes the two axis settings that suit it and clears "Basic
// Controls", while "Basic Display" keeps its 3. The range wraps at both ends: 3 up gives 0, 0 down
// gives 3.
TEST_F(DisplayBoxes, ControlTypeAppliesTheDevicePreset) {
  PlayerFile& p = gPlayerFile;
  const char* const kBox = "APP_SpinBox_ForceFB_ControlType";
  const struct {
    int32_t start;
    int step;
    const char* label;
    int32_t value;
    int32_t brakeOnSteer, throttleOnSteer;  // the preset's values for the new type
  } cases[] = {
      {0, kUp, "Wheel", 1, 1, 1},
      {3, kUp, "None", 0, 0, 0},
      {0, kDown, "Rumble Pad", 3, 1, 0},
      {1, kUp, "Joystick", 2, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + " step " + std::to_string(c.step));
    Page("ELSEWHERE");
    p.ffbDeviceType.value = c.start;
    // Both start at the opposite of what is expected, so the preset has to write each of them to
    // pass. For the wheel, which expects 1 and 1, they start at 0 and 0.
    p.ffbBrakeFxOnSteerAxis.value = 1 - c.brakeOnSteer, p.ffbThrottleFxOnSteerAxis.value = 1 - c.throttleOnSteer;
    p.basicControls.value = 2, p.basicDisplay.value = 3;
    Enter(kBox);
    Click(kBox, c.step);
    EXPECT_EQ(Text(kBox), c.label);
    EXPECT_EQ(p.ffbDeviceType.value, c.value);
    EXPECT_EQ(p.ffbBrakeFxOnSteerAxis.value, c.brakeOnSteer);
    EXPECT_EQ(p.ffbThrottleFxOnSteerAxis.value, c.throttleOnSteer);
    EXPECT_EQ(p.basicControls.value, 0);
    EXPECT_EQ(p.basicDisplay.value, 3);
  }
  // A change made elsewhere shows in the next frame.
  p.ffbDeviceType.value = 2;
  // No page change here: this box picks up a new device type in its refresh, unlike the clamped
  // boxes above.
  Frames(1);
  EXPECT_EQ(Text(kBox), "Joystick");
}

// The setting can hold 5 for Custom, but the arrows run over 0 to 4 only. From High (3), two steps
// up go to 4 and then to 0, passing over 5.
TEST_F(DisplayBoxes, DetailLevelNeverChoosesCustom) {
  PlayerFile& p = gPlayerFile;
  const char* const kBox = "APP_SpinBox_ForceFB_DetailLevel";
  p.ffbEffectsLevel.value = 2;
  Enter(kBox);
  EXPECT_EQ(Text(kBox), "Medium");
  Click(kBox, kUp);
  EXPECT_EQ(Text(kBox), "High");
  EXPECT_EQ(p.ffbEffectsLevel.value, 3);
  Click(kBox, kUp);
  Click(kBox, kUp);
  EXPECT_EQ(Text(kBox), "Off");
  EXPECT_EQ(p.ffbEffectsLevel.value, 0);
  // Custom met on entering keeps the box's own level, which the refresh writes.
  Click(kBox, kDown);
  Page("ELSEWHERE");
  p.ffbEffectsLevel.value = 5;
  // The step down from Off had left the box at Full, 4. Entering with 5 in the setting does not
  // take the 5 over; the box stays at 4 and writes that back, so the 5 is gone from the profile
  // after this call.
  Enter(kBox);
  EXPECT_EQ(Text(kBox), "Full");
  EXPECT_EQ(p.ffbEffectsLevel.value, 4);
  // A new box meeting Custom starts at Full, which keeps every effect.
  p.ffbEffectsLevel.value = 5;
  // Made directly, without a page or a driver, so it has no earlier level to keep and its starting
  // level shows.
  FfbDetailLevelSpinBox fresh;
  fresh.Init();
  EXPECT_STREQ(fresh.GetText(), "Full");
  EXPECT_EQ(p.ffbEffectsLevel.value, 4);
}

TEST_F(DisplayBoxes, BoxesWithoutAVariableChangeNothing) {
  PlayerFile& p = gPlayerFile;
  p.antilockBrakes.value = 0;
  Enter("APP_SpinBox_Control_ForceFeedbackFX");
  // Read after entering, because the detail level box shares this page and may write the setting
  // when the page opens. What matters is that nothing changes from here on.
  const int32_t level = p.ffbEffectsLevel.value;
  for (const char* box : {"APP_SpinBox_Control_ForceFeedbackFX", "APP_SpinBox_ForceFB_RefreshRate"}) {
    SCOPED_TRACE(box);
    EXPECT_EQ(Text(box), "");
    Click(box, kUp);
    Click(box, kDown);
    EXPECT_EQ(Text(box), "");
    EXPECT_EQ(Style(box), 0);
  }
  // Gives the refresh many runs, so that a write made only now and then, not on a click, would
  // also show.
  Frames(100);
  EXPECT_EQ(p.antilockBrakes.value, 0);
  EXPECT_EQ(p.ffbEffectsLevel.value, level);
}

// ---- Video ----

TEST_F(DisplayBoxes, DriverBoxWritesVideoDriverFromTheAdapterList) {
  auto* driver = dynamic_cast<VideoDriverSpinBox*>(Box("APP_SpinBox_Video_Driver"));
  ASSERT_NE(driver, nullptr);
  const char* const kBox = "APP_SpinBox_Video_Driver";
  gConfig.videoDriver = 1;
  // Init reads the configured number again and also leaves that adapter selected, so text and
  // adapterIndex both belong to the second adapter. The clicks below change the configuration
  // alone.
  driver->Init();
  EXPECT_EQ(Text(kBox), "Adapter B");
  EXPECT_EQ(gVidMan.adapterIndex, 1);
  // With two adapters a step in either direction reaches the other one, so these four clicks cover
  // the wrap past the last entry and the wrap before the first.
  const struct {
    int step;
    const char* text;
    int32_t written;
  } steps[] = {{kUp, "Adapter A", 0}, {kDown, "Adapter B", 1}, {kDown, "Adapter A", 0}, {kUp, "Adapter B", 1}};
  for (const auto& s : steps) {
    Click(kBox, s.step);
    EXPECT_EQ(Text(kBox), s.text);
    EXPECT_EQ(gConfig.videoDriver, s.written);
    // The device is chosen again only at the next display set-up.
    EXPECT_EQ(gVidMan.adapterIndex, 1);
  }
  // Out of range in Config.ini: wrapped before a record is read.
  const struct {
    // Too large a number wraps to the first adapter and a negative one to the last, and the
    // corrected number is written back to the configuration. INT32_MAX is there because a range
    // check that first added one to it would overflow.
    int32_t configured;
    const char* text;
    int32_t written;
  } configured[] = {{99, "Adapter A", 0}, {-7, "Adapter B", 1}, {INT32_MAX, "Adapter A", 0}};
  for (const auto& c : configured) {
    SCOPED_TRACE(c.configured);
    gConfig.videoDriver = c.configured;
    driver->Init();
    EXPECT_EQ(Text(kBox), c.text);
    EXPECT_EQ(gConfig.videoDriver, c.written);
  }
  // The chosen adapter is the one the next set-up selects.
  gConfig.videoDriver = 0;
  driver->Init();
  Click(kBox, kDown);
  ASSERT_EQ(gConfig.videoDriver, 1);
  // Puts the selection on the other adapter, so the final check can pass only if Setup itself
  // reads the configuration and selects adapter 1.
  gVidMan.SelectDisplayDevice(0);
  // Setup runs its steps through this hook. The one that selects the display device is carried
  // out; the others return 0 without running, so no full start of the game is needed. The hook
  // sits in a global object and is removed again right after the call.
  gGame.SetStepHook([](const char* name, int32_t, const std::function<int32_t()>& real) {
    return std::string(name) == "VidMan::SelectDisplayDevice" ? real() : 0;
  });
  gGame.Setup();
  gGame.SetStepHook(nullptr);
  EXPECT_EQ(gVidMan.adapterIndex, 1);
}

TEST_F(DisplayBoxes, ModeBoxWritesVideoModeFromTheSelectedAdapter) {
  auto* mode = dynamic_cast<VideoModeSpinBox*>(Box("APP_SpinBox_Video_Mode"));
  ASSERT_NE(mode, nullptr);
  const char* const kBox = "APP_SpinBox_Video_Mode";
  gConfig.videoDriver = 0, gConfig.videoMode = 0;
  mode->Init();
  // Width and height are padded to four characters on the right: 640 becomes "640 ", which with
  // the following " x " gives two spaces before the x. The 1024 of a later row fills its field and
  // has one.
  EXPECT_EQ(Text(kBox), "640  x 480  16 bit");
  const struct {
    int step;
    const char* text;
    int32_t written;
  } steps[] = {{kUp, "800  x 600  32 bit", 1},
               {kUp, "1024 x 768  32 bit", 2},
               {kUp, "640  x 480  16 bit", 0},
               {kDown, "1024 x 768  32 bit", 2}};
  for (const auto& s : steps) {
    Click(kBox, s.step);
    EXPECT_EQ(Text(kBox), s.text);
    EXPECT_EQ(gConfig.videoMode, s.written);
  }
  // A negative index wraps to the last mode, 2 on this adapter, and the corrected index is written
  // back.
  gConfig.videoMode = -3;
  mode->Init();
  EXPECT_EQ(Text(kBox), "1024 x 768  32 bit");
  EXPECT_EQ(gConfig.videoMode, 2);
  // Another adapter selected: read again in the next frame; its one mode both ways.
  gVidMan.SelectDisplayDevice(1);
  // The stored index was 2, but the newly selected adapter has one mode, so it is past the end and
  // wraps to 0 within this frame.
  Frames(1);
  EXPECT_EQ(Text(kBox), "1024 x 768  16 bit");
  EXPECT_EQ(gConfig.videoMode, 0);
  for (int step : {kUp, kDown, kDown}) {
    // With one mode the text cannot change, so a wrong index is planted before each click to show
    // that the step still writes 0 back.
    gConfig.videoMode = 5;
    Click(kBox, step);
    EXPECT_EQ(Text(kBox), "1024 x 768  16 bit");
    EXPECT_EQ(gConfig.videoMode, 0);
  }
  // Every mode of both adapters against Python's own formatting.
  std::string modes;
  // Walks the modes by clicking: m just counts the clicks, and the mode compared is the one at
  // gConfig.videoMode, which the box itself wrote. Three modes on the first adapter and one on the
  // second give the four rows the script asks for.
  for (int32_t adapter = 0; adapter < VornEngine::GetAdapterCount(); ++adapter) {
    gVidMan.SelectDisplayDevice(adapter);
    // The box notices the new adapter in its refresh, so a frame has to pass before its text and
    // index can be used.
    Frames(1);
    const VornAdapter* a = VornEngine::GetAdapter(adapter);
    for (int32_t m = 0; m < a->GetModeCount(); ++m) {
      // result starts at -1, so a GetMode that did not answer is not taken for the 0 of success.
      int w = 0, h = 0, code = 0, result = -1;
      a->GetMode(gConfig.videoMode, &w, &h, &code, &result);
      ASSERT_EQ(result, 0);
      // Tabs separate the fields because the label itself contains spaces.
      modes += std::to_string(w) + "\t" + std::to_string(h) + "\t" + std::to_string(code) + "\t" + Text(kBox) + "\n";
      Click(kBox, kUp);
    }
  }
  Write("modes.txt", modes);
  PythonCheck(
      "rows = [l.split('\\t') for l in open('modes.txt').read().splitlines()]\n"
      "assert len(rows) == 4, rows\n"
      "bits = {5: 16, 6: 16, 7: 32, 8: 32}\n"
      "for w, h, code, text in rows:\n"
      "    want = '%-4d x %-4d %d bit' % (int(w), int(h), bits[int(code)])\n"
      "    assert text == want, (text, want)\n"
      "print('ok')\n");
}

TEST_F(DisplayBoxes, NoAdapterOrNoModeWritesNothing) {
  using gfx::Format;
  // The second adapter exists but lists no modes. It is the one gConfig.videoDriver names below,
  // so the mode box meets an empty list rather than a missing adapter.
  UseAdapters({MakeAdapter("Adapter A", {{800, 600, 60, Format::X8R8G8B8}}), MakeAdapter("Adapter C", {})});
  ASSERT_EQ(VornEngine::GetAdapterCount(), 2);
  ASSERT_EQ(VornEngine::GetAdapter(1)->GetModeCount(), 0);
  VideoModeSpinBox mode;
  // The stored mode is 2, not 0, so a box that fell back to the first entry and wrote it would be
  // caught.
  gConfig.videoDriver = 1, gConfig.videoMode = 2;
  mode.Init();
  EXPECT_STREQ(mode.GetText(), "");
  for (int step : {kUp, kDown}) {
    // Step is called directly because this box stands on no page and has no arrow to click. With
    // nothing to choose from, the text must stay empty and the configuration unchanged in both
    // directions.
    mode.Step(step == kUp ? GenericSpinBox::kNext : GenericSpinBox::kPrevious);
    EXPECT_STREQ(mode.GetText(), "");
    EXPECT_EQ(gConfig.videoMode, 2);
  }
  // No adapter at all.
  VornEngine::FreeAdapters();
  ASSERT_EQ(VornEngine::GetAdapterCount(), 0);
  // Made after the list was emptied, while the mode box is the one from above that was set up when
  // adapters still existed; both have to cope with the empty list.
  VideoDriverSpinBox driver;
  gConfig.videoDriver = 1;
  driver.Init();
  EXPECT_STREQ(driver.GetText(), "");
  for (int step : {kUp, kDown}) {
    driver.Step(step == kUp ? GenericSpinBox::kNext : GenericSpinBox::kPrevious);
    mode.Step(step == kUp ? GenericSpinBox::kNext : GenericSpinBox::kPrevious);
    EXPECT_STREQ(driver.GetText(), "");
    EXPECT_STREQ(mode.GetText(), "");
    // The player's stored choices must outlast a start without adapters, so both numbers are
    // compared after each step.
    EXPECT_EQ(gConfig.videoDriver, 1);
    EXPECT_EQ(gConfig.videoMode, 2);
  }
}

}  // namespace
