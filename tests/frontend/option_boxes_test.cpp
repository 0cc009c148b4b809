// The option pages' spin boxes, built by the factory from a fixture screen naming
// every type, stepped by clicks on their arrows through the front-end driver, over
// the registered profile: the table against the profile's settings, the step
// kinds and presets, the game options, race conditions, replay and interface
// boxes. With SW_OPTION_BOXES_OUT naming a folder, OptionBoxChecks leaves there
// what tests/frontend/test_option_boxes.py checks against its own arithmetic.
#include "frontend/screens/option_spin_boxes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/text_dictionary.h"
#include "frontend/options_page.h"
#include "frontend/screens/gizmo_types.h"
#include "net/NetComm.h"
#include "net/net_comm_impl.h"
#include "platform/fs.h"
#include "shell/config.h"
#include "shell/hwinput.h"
#include "shell/plrfile.h"
#include "shell/scene_list.h"
#include "tests/frontend/osc_fixture.h"
#include "tests/support/bitmap_font.h"
#include "tests/support/front_end_driver.h"
#include "tests/support/test_support.h"

namespace {

using swtest::DriverFrame;

constexpr bool kUp = true, kDown = false;

class OptionBoxes : public OscTest {
 protected:
  void SetUp() override {
    OscTest::SetUp();
    gNetComm.Impl().dedicatedFlag = false;
    gPlayerFile.ResetForTest();
    gPlayerFile.RegisterSettings();
    gConfig.objDetail = 1;
    swtest::BitmapFontPicture red = swtest::FixedPitchFont(16);
    red.ink = 0xFF0000;
    Write("WHITE.bmp", swtest::BitmapFontBmp(swtest::FixedPitchFont(16)));
    Write("RED.bmp", swtest::BitmapFontBmp(red));
    ASSERT_TRUE(game_.AddFont("WHITE"));
    ASSERT_TRUE(game_.AddFont("RED"));
    std::string screen;
    ASSERT_TRUE(swtest::ReadFile(std::string(SW_SOURCE_DIR) + "/tests/frontend/data/option_boxes.osc", screen));
    ASSERT_EQ(Load(screen), 0) << ErrorFile();
    gGameOptionsApp = &game_;
    Page("OPTIONS");
    driver_ = std::make_unique<swtest::FrontEndDriver>(game_);
    Frames(1);
  }
  void TearDown() override {
    driver_.reset();
    gGameOptionsApp = nullptr;
    OscTest::TearDown();
  }
  void Page(const char* name) { ASSERT_EQ(game_.GotoPage(name, 0), 1) << name; }
  // Leaves the options page and enters it again, then one frame.
  void Reenter() {
    Page("ELSEWHERE");
    Page("OPTIONS");
    Frames(1);
  }
  void Frames(int32_t n) {
    DriverFrame f;
    f.frames = n;
    driver_->Step(f);
  }
  BaseGizmo* Box(const char* name) {
    BaseGizmo* g = game_.FindGizmo(name);
    EXPECT_NE(g, nullptr) << name;
    return g;
  }
  template <class T>
  T* BoxAs(const char* name) {
    auto* t = dynamic_cast<T*>(Box(name));
    EXPECT_NE(t, nullptr) << name;
    return t;
  }
  // The middle of an arrow of the box.
  void Press(const char* name, bool up) {
    BaseGizmo* g = Box(name);
    if (!g) return;
    DriverFrame f;
    f.x = g->left + (up ? 240 : 10), f.y = g->top + 11, f.left = 1;
    driver_->Step(f);
  }
  void Release() {
    DriverFrame f;
    f.left = 0;
    driver_->Step(f);
  }
  void Click(const char* name, bool up, int32_t times = 1) {
    for (int32_t i = 0; i < times; ++i) {
      Press(name, up);
      Release();
    }
  }
  std::string Text(const char* name) {
    auto* box = dynamic_cast<GenericInputBox*>(Box(name));
    return box ? box->GetText() : "(none)";
  }
  int32_t Style(const char* name) {
    auto* box = dynamic_cast<GenericSpinBox*>(Box(name));
    return box ? box->textStyle : -1;
  }

  std::unique_ptr<swtest::FrontEndDriver> driver_;
};

// ---- The table and the profile ----

TEST_F(OptionBoxes, EveryRowNamesItsTypeAndASettingOfItsKind) {
  ASSERT_EQ(OptionBoxRowCount(), 61);
  for (int32_t i = 0; i < OptionBoxRowCount(); ++i) {
    const OptionBoxRow& row = OptionBoxRows()[i];
    SCOPED_TRACE(row.name);
    // The letter case the table of types writes, and the factory's box.
    EXPECT_STREQ(kGizmoTypeNames[row.type], row.name);
    EXPECT_EQ(FindOptionBoxRow(row.type), &row);
    BaseGizmo* box = Box(row.name);
    ASSERT_NE(box, nullptr);
    for (int32_t mode = 0; mode < (row.currentMode ? PlayerFile::kModeCount : 1); ++mode) {
      SCOPED_TRACE(mode);
      Setting* s = ResolveOptionSetting(row, mode);
      ASSERT_NE(s, nullptr) << row.key;
      // The box's range inside the setting's own, for the setting's kind.
      auto holds = [&](auto* kind, double lo, double hi) {
        ASSERT_NE(kind, nullptr) << row.key;
        EXPECT_GE(lo, kind->minimum);
        EXPECT_LE(hi, kind->maximum);
      };
      if (row.kind == OptionKind::kInt) holds(dynamic_cast<IntSetting*>(s), row.min, row.max);
      if (row.kind == OptionKind::kByte) holds(dynamic_cast<BoolSetting*>(s), row.min, row.max);
      if (row.kind == OptionKind::kFloat) holds(dynamic_cast<FloatSetting*>(s), 0.0, ToolTipDelaySpinBox::kMaxDelay_s);
    }
    // The table's own boxes edit the setting's value field itself.
    if (auto* o = dynamic_cast<OptionSpinBox*>(box)) {
      auto* s = dynamic_cast<IntSetting*>(ResolveOptionSetting(row, CurrentSettingsType()));
      ASSERT_NE(s, nullptr);
      EXPECT_EQ(o->bound, &s->value);
    }
  }
  // Keys and types are found whatever their letter case.
  EXPECT_EQ(gPlayerFile.settings.Find("quick opponents"), &gPlayerFile.opponents[PlayerFile::kQuick]);
  EXPECT_EQ(gPlayerFile.settings.Find("QUICK OPPONENTS "), nullptr);
  EXPECT_EQ(gPlayerFile.settings.Find(""), nullptr);
  EXPECT_EQ(gPlayerFile.settings.Find(nullptr), nullptr);
  EXPECT_EQ(FindGizmoType("app_spinbox_mp_mechfail_mechfailure"), 471);
}

// ---- Step kinds ----

TEST_F(OptionBoxes, AidStepsTurnDifficultyToCustom) {
  const char* const kDifficulty = "APP_SpinBox_GameOpt_Difficulty";
  for (int32_t i = 0; i < OptionBoxRowCount(); ++i) {
    const OptionBoxRow& row = OptionBoxRows()[i];
    if (std::strncmp(row.name, "APP_SpinBox_DrivingAid_", 23) != 0) continue;
    SCOPED_TRACE(row.name);
    const bool leaves = std::strstr(row.name, "AutoClutch") || std::strstr(row.name, "AutoReverse");
    gPlayerFile.difficulty.value = 3;
    Frames(1);
    ASSERT_EQ(Text(kDifficulty), "Intermediate");
    auto* setting = dynamic_cast<IntSetting*>(ResolveOptionSetting(row, 0));
    ASSERT_NE(setting, nullptr);
    const int32_t before = setting->value;
    Press(row.name, kUp);
    EXPECT_NE(setting->value, before);
    EXPECT_EQ(gPlayerFile.difficulty.value, leaves ? 3 : 0);
    EXPECT_EQ(Text(kDifficulty), leaves ? "Intermediate" : "Custom");
    Release();
  }
}

TEST_F(OptionBoxes, DisplayStepAndTheMachineLimit) {
  const char* const kMovies = "APP_SpinBox_GameOpt_PlayMovies";
  gPlayerFile.basicDisplay.value = 2;
  gPlayerFile.playMovies.value = 0;
  Click(kMovies, kUp);
  EXPECT_EQ(gPlayerFile.playMovies.value, 1);
  EXPECT_EQ(gPlayerFile.basicDisplay.value, 0);

  const struct {
    int32_t objDetail, movies, style;
  } cases[] = {{0, 1, 2}, {0, 0, 0}, {3, 1, 0}, {1, 1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "OBJDETAIL " << c.objDetail << ", movies " << c.movies);
    gConfig.objDetail = c.objDetail;
    gPlayerFile.playMovies.value = c.movies;
    Frames(1);
    EXPECT_EQ(Style(kMovies), c.style);
  }
  // With OBJDETAIL 3 nothing on the page warns.
  gConfig.objDetail = 3;
  gPlayerFile.basicDisplay.value = 4;
  Frames(1);
  for (const char* name : {kMovies, "APP_SpinBox_GameOpt_SplitTimeComparison", "APP_SpinBox_Options_PageTransitions",
                           "APP_SpinBox_UI_Background_Animation", "APP_SpinBox_GameOpt_BasicDisplay"})
    EXPECT_EQ(Style(name), 0) << name;
}

TEST_F(OptionBoxes, RulesAndAudioStepsResetTheirPresets) {
  const struct {
    const char* box;
    int32_t settingsType;
    IntSetting* reset;  // the preset turned to Custom
    IntSetting* kept;
  } cases[] = {
      {"APP_SpinBox_GameOpt_PrivateTestDay", 3, &gPlayerFile.basicRules, &gPlayerFile.championshipBasicRules},
      {"APP_SpinBox_GameOpt_PrivateTestDay", 4, &gPlayerFile.championshipBasicRules, &gPlayerFile.basicRules},
      {"APP_SpinBox_GameOpt_FuelUsage", 1, &gPlayerFile.basicRules, &gPlayerFile.championshipBasicRules},
      {"APP_SpinBox_GameOpt_FuelUsage", 4, &gPlayerFile.championshipBasicRules, &gPlayerFile.basicRules},
      {"APP_SpinBox_GameOpt_SpeechContent", 3, &gPlayerFile.basicAudio, &gPlayerFile.basicRules},
      {"APP_SpinBox_CH_NumOpponents", 3, &gPlayerFile.championshipBasicRules, &gPlayerFile.basicRules},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.box << " in mode " << c.settingsType);
    gPlayerFile.settingsType.value = c.settingsType;
    gPlayerFile.basicRules.value = 1;
    gPlayerFile.championshipBasicRules.value = 1;
    gPlayerFile.basicAudio.value = 2;
    Frames(1);
    ASSERT_EQ(c.reset->value, c.reset == &gPlayerFile.basicAudio ? 2 : 1) << "reset before any step";
    Click(c.box, kUp);
    EXPECT_EQ(c.reset->value, 0);
    EXPECT_EQ(c.kept->value, 1);
  }
}

// ---- Presets ----

TEST_F(OptionBoxes, PresetsStepThroughLevelsAndApplyOnRelease) {
  const char* const kDifficulty = "APP_SpinBox_GameOpt_Difficulty";
  gPlayerFile.difficulty.value = 0;
  Frames(1);
  EXPECT_EQ(Text(kDifficulty), "Custom");
  Click(kDifficulty, kUp);
  EXPECT_EQ(Text(kDifficulty), "Beginner");
  gPlayerFile.difficulty.value = 0;
  Click(kDifficulty, kDown);
  EXPECT_EQ(Text(kDifficulty), "Veteran");

  struct Case {
    const char* box;
    IntSetting* preset;
    int32_t from;  // a step up gives the level after it
    std::function<void()> scramble;
    std::function<void(bool)> check;  // the preset's values when applied, else the scrambled ones
  };
  PlayerFile& p = gPlayerFile;
  const Case cases[] = {
      {kDifficulty, &p.difficulty, 5, [&] { p.steeringHelp.value = 0, p.aiDriverStrength.value = 100; },
       [&](bool applied) {
         EXPECT_EQ(p.steeringHelp.value, applied ? 2 : 0);
         EXPECT_EQ(p.aiDriverStrength.value, applied ? 80 : 100);
       }},
      {"APP_SpinBox_GameOpt_BasicRules", &p.basicRules, 2,
       [&] {
         for (int m : {1, 2, 3}) p.flagRules[m].value = 2, p.raceLength[m].value = 1.0f;
       },
       [&](bool applied) {
         for (int m : {1, 2, 3}) {
           EXPECT_EQ(p.flagRules[m].value, applied ? 0 : 2) << m;
           EXPECT_FLOAT_EQ(p.raceLength[m].value, applied ? 0.05f : 1.0f) << m;
         }
       }},
      {"APP_SpinBox_GameOpt_BasicAudio", &p.basicAudio, 2, [&] { p.maximumEffects.value = 1; },
       [&](bool applied) { EXPECT_EQ(p.maximumEffects.value, applied ? 16 : 1); }},
      {"APP_SpinBox_GameOpt_BasicDisplay", &p.basicDisplay, 1, [&] { p.maxVisibleVehicles.value = 5; },
       [&](bool applied) { EXPECT_EQ(p.maxVisibleVehicles.value, applied ? 23 : 5); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.box);
    c.preset->value = c.from;
    c.scramble();
    Frames(1);
    Press(c.box, kUp);
    ASSERT_EQ(c.preset->value, c.from + 1 > c.preset->maximum ? 1 : c.from + 1);
    Frames(1);
    c.check(false);  // the step alone applies nothing
    Release();
    c.check(true);
  }
}

TEST_F(OptionBoxes, BasicDisplayWarnsAboveTheMachine) {
  const char* const kBox = "APP_SpinBox_GameOpt_BasicDisplay";
  gConfig.objDetail = 1;
  for (int32_t level : {1, 2, 3, 4}) {
    gPlayerFile.basicDisplay.value = level;
    Frames(1);
    EXPECT_EQ(Style(kBox), level >= 3 ? 2 : 0) << level;
  }
}

TEST_F(OptionBoxes, BasicControls) {
  const char* const kBox = "APP_SpinBox_GameOpt_BasicControls";
  auto* box = BoxAs<BasicControlsSpinBox>(kBox);
  ASSERT_NE(box, nullptr);
  auto labels = [&] {
    std::vector<std::string> out;
    for (int32_t i = 0; i < box->ValueStringCount(); ++i) out.push_back(box->GetValueString(i));
    return out;
  };
  const std::vector<std::string> plain = {"Custom", "Keyboard", "Controller 1", "Controller 2"};
  EXPECT_EQ(labels(), plain);

  // Two controllers, the second without a name.
  driver_->script->AddController("Wheel X", 0, 16);
  driver_->script->AddController("", 0, 16);
  gHWInput.layerForTest = [s = driver_->script](int32_t&) { return plat::input::MakeScriptedLayer(s); };
  ASSERT_EQ(gHWInput.Setup(), 0);
  box->Init();
  EXPECT_EQ(labels(), plain) << "names only when the profile asks";
  gPlayerFile.fidelityUnilateralNeutralizer.value = 1;
  box->Init();
  EXPECT_EQ(labels(), (std::vector<std::string>{"Custom", "Keyboard", "Wheel X", "Controller 2"}));

  gPlayerFile.basicControls.value = 0;
  Frames(1);
  EXPECT_EQ(Text(kBox), "Custom");
  Click(kBox, kUp);
  EXPECT_EQ(gPlayerFile.basicControls.value, 1);
  EXPECT_EQ(Text(kBox), "Keyboard");
  // Custom is never reached by stepping.
  for (int32_t i = 0; i < 5; ++i) {
    Click(kBox, kDown);
    EXPECT_NE(gPlayerFile.basicControls.value, 0);
  }
  // Set elsewhere, it shows again; the release applies the chosen level.
  gPlayerFile.basicControls.value = 0;
  Frames(1);
  EXPECT_EQ(Text(kBox), "Custom");
  gPlayerFile.controls[0].Set(0, 0);
  Click(kBox, kUp);
  EXPECT_EQ(gPlayerFile.controls[0].x, 0);
  EXPECT_EQ(gPlayerFile.controls[0].y, 200);
}

// ---- Game options ----

TEST_F(OptionBoxes, OpponentsAndCopiesIntoTheSiblingModes) {
  PlayerFile& p = gPlayerFile;
  const char* const kOpponents = "APP_SpinBox_GameOpt_Opponents";
  p.opponents[PlayerFile::kQuick].value = 12;
  p.opponents[PlayerFile::kGrandPrix].value = 3;
  Frames(1);
  EXPECT_EQ(Text(kOpponents), "12");
  EXPECT_EQ(p.opponents[PlayerFile::kGrandPrix].value, 12) << "copied every frame";
  p.opponents[PlayerFile::kQuick].value = 0;
  Frames(1);
  EXPECT_EQ(p.opponents[PlayerFile::kQuick].value, 42);
  EXPECT_EQ(Text(kOpponents), "42");

  // Fuel usage: a step copies the practice value to QUICK and GPRIX; the other
  // variants' boxes touch only their own.
  for (int m = 0; m < PlayerFile::kModeCount; ++m) p.fuelConsumptionMultiplier[m].value = 1;
  Click("APP_SpinBox_GameOpt_FuelUsage", kUp);
  for (int m = 0; m < PlayerFile::kModeCount; ++m)
    EXPECT_EQ(p.fuelConsumptionMultiplier[m].value, m >= 1 && m <= 3 ? 2 : 1) << m;
  const struct {
    const char* box;
    int32_t mode;
    std::function<IntSetting&(int32_t)> family;
  } own[] = {
      {"APP_SpinBox_GameOpt_CareerFuelUsage", PlayerFile::kCareer, [&](int32_t m) -> IntSetting& { return p.fuelConsumptionMultiplier[m]; }},
      {"APP_SpinBox_GameOpt_CH_FuelUsage", PlayerFile::kChampionship, [&](int32_t m) -> IntSetting& { return p.fuelConsumptionMultiplier[m]; }},
      {"APP_SpinBox_GameOpt_MP_FuelUsage", PlayerFile::kMulti, [&](int32_t m) -> IntSetting& { return p.fuelConsumptionMultiplier[m]; }},
      {"APP_SpinBox_GameOpt_Career_TireWear", PlayerFile::kCareer, [&](int32_t m) -> IntSetting& { return p.tireWearMultiplier[m]; }},
      {"APP_SpinBox_GameOpt_CH_TireWear", PlayerFile::kChampionship, [&](int32_t m) -> IntSetting& { return p.tireWearMultiplier[m]; }},
      {"APP_SpinBox_GameOpt_MP_TireWear", PlayerFile::kMulti, [&](int32_t m) -> IntSetting& { return p.tireWearMultiplier[m]; }},
      {"APP_SpinBox_RaceCond_Career_FlagRules", PlayerFile::kCareer, [&](int32_t m) -> IntSetting& { return p.flagRules[m]; }},
      {"APP_SpinBox_RaceCond_CH_FlagRules", PlayerFile::kChampionship, [&](int32_t m) -> IntSetting& { return p.flagRules[m]; }},
      {"APP_SpinBox_RaceCond_MP_FlagRules", PlayerFile::kMulti, [&](int32_t m) -> IntSetting& { return p.flagRules[m]; }},
      {"APP_SpinBox_Career_MechFail_MechFailure", PlayerFile::kCareer, [&](int32_t m) -> IntSetting& { return p.failureRate[m]; }},
      {"APP_SpinBox_CH_MechFail_MechFailure", PlayerFile::kChampionship, [&](int32_t m) -> IntSetting& { return p.failureRate[m]; }},
      {"APP_Spinbox_MP_MechFail_MechFailure", PlayerFile::kMulti, [&](int32_t m) -> IntSetting& { return p.failureRate[m]; }},
      {"APP_SpinBox_RaceCond_Career_RunSessions", PlayerFile::kCareer, [&](int32_t m) -> IntSetting& { return p.runSessions[m]; }},
      {"APP_SpinBox_RaceCond_CH_RunSessions", PlayerFile::kChampionship, [&](int32_t m) -> IntSetting& { return p.runSessions[m]; }},
  };
  for (const auto& c : own) {
    SCOPED_TRACE(c.box);
    for (int m = 0; m < PlayerFile::kModeCount; ++m) c.family(m).value = 1;
    p.basicRules.value = p.championshipBasicRules.value = 1;
    Click(c.box, kUp);
    for (int m = 0; m < PlayerFile::kModeCount; ++m) EXPECT_EQ(c.family(m).value, m == c.mode ? 2 : 1) << m;
    EXPECT_EQ(p.basicRules.value, 1);
    EXPECT_EQ(p.championshipBasicRules.value, 1);
  }

  // Flag rules: GPRIX follows QUICK every frame.
  p.flagRules[PlayerFile::kQuick].value = 1;
  Frames(1);
  EXPECT_EQ(p.flagRules[PlayerFile::kGrandPrix].value, 1);
}

TEST_F(OptionBoxes, BoxesThatResetOnEveryRefresh) {
  PlayerFile& p = gPlayerFile;
  Page("RESETTING");
  p.settingsType.value = 3;
  p.tireWearMultiplier[PlayerFile::kQuick].value = 5;
  p.failureRate[PlayerFile::kQuick].value = 0;
  p.basicRules.value = 1;
  Frames(1);
  for (int m : {1, 2, 3}) {
    EXPECT_EQ(p.tireWearMultiplier[m].value, 5) << m;
    EXPECT_EQ(p.failureRate[m].value, 0) << m;
  }
  EXPECT_EQ(p.basicRules.value, 0);
  EXPECT_EQ(p.tireWearMultiplier[PlayerFile::kCareer].value, 1);

  const char* const kStart = "APP_SpinBox_GameOpt_QRStartPos";
  const struct {
    int32_t value;
    const char* text;
  } starts[] = {{0, "Random"}, {17, "17"}, {43, "43"}, {44, "Qualifying"}};
  for (const auto& s : starts) {
    p.quickRaceStartingPos.value = s.value;
    p.basicRules.value = 2;
    Frames(1);
    EXPECT_EQ(Text(kStart), s.text);
    EXPECT_EQ(p.basicRules.value, 0) << "every frame";
  }
  p.quickRaceStartingPos.value = 43;
  Click(kStart, kUp);
  EXPECT_EQ(Text(kStart), "Qualifying");
}

TEST_F(OptionBoxes, QualifyingSurvivesASaveAndALoad) {
  ASSERT_EQ(swtest::RunCommand("mkdir -p '" + Path("Save") + "'"), 0);
  ASSERT_EQ(gPlayerFile.Create("Starter"), 0);
  Page("RESETTING");
  const char* const kStart = "APP_SpinBox_GameOpt_QRStartPos";
  gPlayerFile.quickRaceStartingPos.value = 0;
  Click(kStart, kDown);
  ASSERT_EQ(gPlayerFile.quickRaceStartingPos.value, 44);
  ASSERT_EQ(gPlayerFile.Save(), 0);
  gPlayerFile.quickRaceStartingPos.value = 1;
  ASSERT_EQ(gPlayerFile.Load(), 0);
  EXPECT_EQ(gPlayerFile.quickRaceStartingPos.value, 44);
  Frames(1);
  EXPECT_EQ(Text(kStart), "Qualifying");
}

TEST_F(OptionBoxes, StepsLabelsAndUnits) {
  PlayerFile& p = gPlayerFile;
  const char* const kCentre = "App_SpinBox_GameOpt_MessageCenterDetail";
  p.messageCenterDetail.value = 0;
  Frames(1);
  EXPECT_EQ(Text(kCentre), "Off");
  Click(kCentre, kUp);
  EXPECT_EQ(p.messageCenterDetail.value, 3);
  EXPECT_EQ(Text(kCentre), "On");

  // Units clamp at both ends and reset "Basic Display".
  const char* const kUnits = "APP_SpinBox_GameOpt_Units";
  const struct {
    int32_t from;
    bool up;
    int32_t to;
    const char* text;
  } units[] = {{0, kDown, 0, "Metric"}, {0, kUp, 1, "Imperial"}, {1, kUp, 1, "Imperial"}, {1, kDown, 0, "Metric"}};
  for (const auto& u : units) {
    SCOPED_TRACE(testing::Message() << u.from << (u.up ? " up" : " down"));
    p.measurementUnits.value = u.from;
    p.basicDisplay.value = 3;
    Click(kUnits, u.up);
    EXPECT_EQ(p.measurementUnits.value, u.to);
    EXPECT_EQ(Text(kUnits), u.text);
    EXPECT_EQ(p.basicDisplay.value, 0);
  }

  // Speed units: either arrow toggles the byte.
  const char* const kSpeed = "APP_SpinBox_GameOpt_KPH_or_MPH";
  p.speedUnits.value = 0;
  p.basicDisplay.value = 3;
  Click(kSpeed, kDown);
  EXPECT_EQ(p.speedUnits.value, 1);
  EXPECT_EQ(Text(kSpeed), "KPH");
  EXPECT_EQ(p.basicDisplay.value, 0);
  Click(kSpeed, kDown);
  EXPECT_EQ(p.speedUnits.value, 0);
  EXPECT_EQ(Text(kSpeed), "MPH");
  Click(kSpeed, kUp);
  EXPECT_EQ(p.speedUnits.value, 1);
}

TEST_F(OptionBoxes, GameModeSelect) {
  PlayerFile& p = gPlayerFile;
  const char* const kBox = "APP_SpinBox_GameOpt_GameModeSelect";
  for (int32_t t : {0, 2, 7}) {
    p.settingsType.value = t;
    Frames(1);
    EXPECT_EQ(p.settingsType.value, 3) << t;
    EXPECT_EQ(Text(kBox), "RACE");
  }
  const std::vector<int32_t> up = {5, 4, 3, 1}, down = {3, 4, 5, 1};
  for (bool dir : {kUp, kDown}) {
    p.settingsType.value = 1;
    Frames(1);
    for (int32_t want : dir == kUp ? up : down) {
      Click(kBox, dir);
      EXPECT_EQ(p.settingsType.value, want) << (dir == kUp ? "up" : "down");
    }
  }
  // The steps by themselves, where the frame's own 2 -> 3 would hide them.
  EXPECT_EQ(GameModeSpinBox::Next(2, GenericSpinBox::kNext), 3);
  EXPECT_EQ(GameModeSpinBox::Next(3, GenericSpinBox::kNext), 1);
  EXPECT_EQ(GameModeSpinBox::Next(5, GenericSpinBox::kNext), 4);
  p.settingsType.value = 5;
  Click(kBox, kUp);
  EXPECT_EQ(Text(kBox), "CAREER");

  // Left on 4 and changed elsewhere, the page shows 4 again.
  ASSERT_EQ(p.settingsType.value, 4);
  Page("ELSEWHERE");
  Frames(1);
  p.settingsType.value = 1;
  Page("OPTIONS");
  Frames(1);
  EXPECT_EQ(p.settingsType.value, 4);
  EXPECT_EQ(Text(kBox), "CAREER");
}

// ---- Race conditions ----

TEST_F(OptionBoxes, RunSessionsAndOpponentCounts) {
  PlayerFile& p = gPlayerFile;
  const char* const kSessions = "APP_SpinBox_RaceCond_RunSessions";
  p.settingsType.value = 1;
  Frames(1);
  EXPECT_TRUE(Box(kSessions)->IsDisabled());
  p.runSessions[PlayerFile::kGrandPrix].value = 0;
  Click(kSessions, kUp);
  EXPECT_EQ(p.runSessions[PlayerFile::kGrandPrix].value, 0);
  p.settingsType.value = 3;
  Frames(1);
  EXPECT_FALSE(Box(kSessions)->IsDisabled());
  Click(kSessions, kUp);
  EXPECT_EQ(p.runSessions[PlayerFile::kGrandPrix].value, 1);
  EXPECT_EQ(Text(kSessions), "Qualify & Race");

  // The championship's count: the step wraps, the refresh clamps.
  const char* const kChamp = "APP_SpinBox_CH_NumOpponents";
  IntSetting& champ = p.opponents[PlayerFile::kChampionship];
  champ.value = 42;
  Click(kChamp, kUp);
  EXPECT_EQ(champ.value, 1);
  champ.value = 0;
  Frames(1);
  EXPECT_EQ(champ.value, 1);
  EXPECT_EQ(Text(kChamp), "1");
  champ.value = 47;
  Frames(1);
  EXPECT_EQ(champ.value, 42);
  EXPECT_EQ(Text(kChamp), "42");
}

TEST_F(OptionBoxes, TemperatureFollowsTheModeAndUnits) {
  PlayerFile& p = gPlayerFile;
  const char* const kBox = "APP_SpinBox_RaceCond_Temperature";
  p.settingsType.value = 3;
  p.measurementUnits.value = 1;
  p.ambientTempFahr[PlayerFile::kGrandPrix].value = 77;
  p.ambientTempFahr[PlayerFile::kCurrent].value = 50;
  Frames(1);
  EXPECT_EQ(Text(kBox), "77 F");
  Click(kBox, kUp);
  EXPECT_EQ(p.ambientTempFahr[PlayerFile::kGrandPrix].value, 78);
  EXPECT_EQ(p.ambientTempFahr[PlayerFile::kCurrent].value, 50);
  const struct {
    int32_t f, units;
    const char* text;
  } cases[] = {{77, 0, "25.0 C"}, {40, 0, "4.0 C"}, {100, 0, "37.0 C"}, {39, 0, "Random"}, {39, 1, "Random"}};
  for (const auto& c : cases) {
    p.ambientTempFahr[PlayerFile::kGrandPrix].value = c.f;
    p.measurementUnits.value = c.units;
    Frames(1);
    EXPECT_EQ(Text(kBox), c.text) << c.f << " units " << c.units;
  }
  // Random wraps down to 100; another mode re-points the box.
  p.ambientTempFahr[PlayerFile::kGrandPrix].value = 39;
  Click(kBox, kDown);
  EXPECT_EQ(p.ambientTempFahr[PlayerFile::kGrandPrix].value, 100);
  p.settingsType.value = 4;
  p.ambientTempFahr[PlayerFile::kChampionship].value = 60;
  p.measurementUnits.value = 1;
  Frames(1);
  EXPECT_EQ(Text(kBox), "60 F");

  // Formation lap: the current mode's, clamped.
  const char* const kLap = "APP_SpinBox_RaceCond_FormationLap";
  p.formationLap[PlayerFile::kChampionship].value = 0;
  Click(kLap, kDown);
  EXPECT_EQ(p.formationLap[PlayerFile::kChampionship].value, 0);
  Click(kLap, kUp, 2);
  EXPECT_EQ(p.formationLap[PlayerFile::kChampionship].value, 1);
  EXPECT_EQ(Text(kLap), "One Formation Lap");
  EXPECT_EQ(p.formationLap[PlayerFile::kCurrent].value, 0);
}

TEST_F(OptionBoxes, Weather) {
  PlayerFile& p = gPlayerFile;
  const char* const kBox = "APP_SpinBox_RaceCond_Weather";
  auto* box = BoxAs<WeatherSpinBox>(kBox);
  ASSERT_NE(box, nullptr);
  p.settingsType.value = 3;
  const struct {
    int32_t weather;
    const char* text;
    int32_t written;
  } cases[] = {{0, "Changing", 0}, {2, "Clear", 2}, {3, "Cloudy", 3}, {4, "Rain", 4}, {1, "Clear", 2}, {5, "Clear", 2}};
  // The career and championship boxes on the page write their own variants every
  // frame: values they keep (Changing, Cloudy) are set before the page is entered.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.weather);
    for (int m = 0; m < PlayerFile::kModeCount; ++m) p.weather[m].value = c.weather;
    p.weather[PlayerFile::kChampionship].value = 0;
    p.weather[PlayerFile::kCareer].value = 3;
    Reenter();
    EXPECT_EQ(Text(kBox), c.text);
    for (int m = 0; m < PlayerFile::kModeCount; ++m)
      EXPECT_EQ(p.weather[m].value, m == PlayerFile::kChampionship ? 0 : m == PlayerFile::kCareer ? 3 : c.written)
          << m;
  }
  // Clear up to Cloudy: 3 in every mode but CHAMP and CAREER.
  for (int m = 0; m < PlayerFile::kModeCount; ++m) p.weather[m].value = 2;
  p.weather[PlayerFile::kChampionship].value = 0;
  Reenter();
  Click(kBox, kUp);
  EXPECT_EQ(Text(kBox), "Cloudy");
  for (int m = 0; m < PlayerFile::kModeCount; ++m)
    EXPECT_EQ(p.weather[m].value, m == PlayerFile::kChampionship ? 0 : m == PlayerFile::kCareer ? 2 : 3) << m;

  // Rain only on a road course (the scene list's current entry): down from Clear.
  Write("Season04/Tracks/Oval/Oval.scn", "");
  Write("Season04/Tracks/Hills/Hills/Hills.scn", "");
  Write("Season04/Tracks/Hills/Hills/Hills.gdb", "Hills\n{\n  Track Type = Road Course\n}\n");
  ASSERT_EQ(gSceneList.Scan(), 2);
  for (bool road : {false, true}) {
    SCOPED_TRACE(road ? "road course" : "oval");
    ASSERT_TRUE(gSceneList.SelectByName(road ? "Hills" : "Oval"));
    ASSERT_EQ(gSceneList.GetCurrent()->roadCourse, road);
    p.weather[PlayerFile::kGrandPrix].value = 2;
    Reenter();
    Click(kBox, kDown);
    EXPECT_EQ(Text(kBox), road ? "Rain" : "Changing");
  }
  gSceneList.ResetForTest();

  gSceneList.ResetForTest();

  // The career and championship boxes keep to their own variant: they update after
  // the quick race's box, so a write of theirs into its modes would stay.
  const struct {
    const char* name;
    int32_t mode;
  } own[] = {{"APP_SpinBox_RaceCond_Career_Weather", PlayerFile::kCareer},
             {"APP_SpinBox_RaceCond_CH_Weather", PlayerFile::kChampionship}};
  for (const auto& o : own) {
    SCOPED_TRACE(o.name);
    for (int m = 0; m < PlayerFile::kModeCount; ++m) p.weather[m].value = 0;
    Reenter();
    Click(o.name, kUp);
    EXPECT_EQ(Text(o.name), "Clear");
    for (int m = 0; m < PlayerFile::kModeCount; ++m) EXPECT_EQ(p.weather[m].value, m == o.mode ? 2 : 0) << m;
  }
}

// ---- Replay and interface ----

TEST_F(OptionBoxes, ReplayAndInterface) {
  PlayerFile& p = gPlayerFile;
  p.instantReplayLength.value = 15;
  p.replayFidelity.value = 4;
  Frames(1);
  EXPECT_EQ(Text("APP_SpinBox_Replay_InstantReplay_Length"), "15 Seconds");
  ASSERT_EQ(gTextDictionary.Add("Seconds", "Sekunden"), 0);
  Frames(1);
  EXPECT_EQ(Text("APP_SpinBox_Replay_InstantReplay_Length"), "15 Sekunden");
  EXPECT_EQ(Text("APP_SpinBox_Replay_ReplayFidelity"), "High");
  p.recordReplays.value = 0;
  Click("APP_ToggleButton_Replay", kUp);
  EXPECT_EQ(p.recordReplays.value, 1);
  EXPECT_EQ(Text("APP_ToggleButton_Replay"), "On");

  const char* const kDelay = "APP_SpinBox_Options_ToolTipDelay";
  auto* delay = BoxAs<ToolTipDelaySpinBox>(kDelay);
  ASSERT_NE(delay, nullptr);
  p.tooltipDelay.value = 1.25f;
  delay->Init();
  EXPECT_EQ(Text(kDelay), "1.2");
  p.basicDisplay.value = 2;
  Click(kDelay, kDown, 12);
  EXPECT_NE(Text(kDelay), "Off");
  EXPECT_EQ(p.basicDisplay.value, 0);
  Click(kDelay, kDown);
  EXPECT_EQ(p.tooltipDelay.value, 0.0f);
  EXPECT_EQ(Text(kDelay), "Off");
  Click(kDelay, kDown);
  EXPECT_EQ(p.tooltipDelay.value, 0.0f);
  p.tooltipDelay.value = 5.85f;
  Click(kDelay, kUp, 2);
  EXPECT_FLOAT_EQ(p.tooltipDelay.value, 5.9f);
  EXPECT_EQ(Text(kDelay), "5.9");
}

// ---- What the Python checks read ----

class OptionBoxChecks : public OptionBoxes {
 protected:
  static std::string Out(const std::string& name) {
    const char* dir = std::getenv("SW_OPTION_BOXES_OUT");
    return (dir && *dir ? std::string(dir) : std::string(".")) + "/" + name;
  }
};

TEST_F(OptionBoxChecks, TextsProfileAndPicture) {
  PlayerFile& p = gPlayerFile;
  // Every temperature in both units.
  const char* const kTemp = "APP_SpinBox_RaceCond_Temperature";
  p.settingsType.value = 3;
  std::string temps;
  for (int32_t units = 0; units < 2; ++units)
    for (int32_t f = 39; f <= 100; ++f) {
      p.measurementUnits.value = units;
      p.ambientTempFahr[PlayerFile::kGrandPrix].value = f;
      Frames(1);
      temps += std::to_string(f) + "\t" + std::to_string(units) + "\t" + Text(kTemp) + "\n";
    }
  ASSERT_TRUE(swtest::WriteFile(Out("temperatures.txt"), temps));

  // Basic Display at level 4 and 2 with OBJDETAIL 1, as drawn.
  gConfig.objDetail = 1;
  BaseGizmo* display = Box("APP_SpinBox_GameOpt_BasicDisplay");
  ASSERT_NE(display, nullptr);
  std::string layout = std::to_string(display->left + 30) + " " + std::to_string(display->top) + " " +
                       std::to_string(display->left + 220) + " " + std::to_string(display->top + 22) + "\n";
  ASSERT_TRUE(swtest::WriteFile(Out("layout.txt"), layout));
  for (int32_t level : {4, 2}) {
    p.basicDisplay.value = level;
    Frames(2);
    FillScreen(0xFF000000u);
    display->Draw();
    std::vector<uint8_t> png;
    ASSERT_TRUE(gfx::WritePng(Screen(), png));
    ASSERT_TRUE(swtest::WriteFile(Out("display" + std::to_string(level) + ".png"), std::string(png.begin(), png.end())));
  }

  // A scripted sequence of steps and releases, then the saved profile.
  ASSERT_EQ(swtest::RunCommand("mkdir -p '" + Path("Save") + "'"), 0);
  ASSERT_EQ(p.Create("Checker"), 0);
  p.settingsType.value = 3;
  for (int m = 0; m < PlayerFile::kModeCount; ++m) p.weather[m].value = 2;
  // Values the career and championship boxes keep (Changing, Clear).
  p.weather[PlayerFile::kChampionship].value = 0;
  p.weather[PlayerFile::kCareer].value = 2;
  Reenter();
  p.difficulty.value = 5;
  Click("APP_SpinBox_GameOpt_Difficulty", kUp);  // Beginner, applied
  Click("APP_SpinBox_GameOpt_Opponents", kDown, 3);
  Click("APP_SpinBox_RaceCond_Weather", kUp);  // Cloudy
  Click("APP_SpinBox_DrivingAid_Invulnerability", kUp);
  Frames(1);
  ASSERT_EQ(p.Save(), 0);
  std::string saved;
  ASSERT_TRUE(swtest::ReadFile(plat::ResolvePath(p.GetFilePath()), saved));
  ASSERT_TRUE(swtest::WriteFile(Out("profile.plr"), saved));
}

}  // namespace
