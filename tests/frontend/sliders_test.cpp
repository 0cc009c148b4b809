// The option pages' sliders, built by the factory from a fixture page naming every
// slider type, moved by drags, clicks and cursor keys through the front-end driver,
// over the registered profile: ends and bindings, read-outs, the difficulty and
// rules resets, the force-feedback strength's sign, the AI aggression, race lengths
// and the controllers' per-axis and all-axis sliders.
#include "frontend/screens/sliders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "frontend/screens/gizmo_types.h"
#include "frontend/screens/sound_ffb_boxes.h"
#include "net/NetComm.h"
#include "net/net_comm_impl.h"
#include "shell/plrfile.h"
#include "tests/frontend/osc_fixture.h"
#include "tests/support/bitmap_font.h"
#include "tests/support/front_end_driver.h"
#include "tests/support/test_support.h"

namespace {

using swtest::DriverFrame;

constexpr int32_t kTrack = 150;  // the fixture's track: x + 20 .. x + 170
constexpr int32_t kKeyLeft = 203, kKeyRight = 205;

class SliderPage : public OscTest {
 protected:
  void SetUp() override {
    OscTest::SetUp();
    gNetComm.Impl().dedicatedFlag = false;
    gPlayerFile.ResetForTest();
    gPlayerFile.RegisterSettings();
    Write("2003Tri14.bmp", swtest::BitmapFontBmp(swtest::FixedPitchFont(16)));
    ASSERT_TRUE(game_.AddFont("2003Tri14"));
    std::string screen;
    ASSERT_TRUE(swtest::ReadFile(std::string(SW_SOURCE_DIR) + "/tests/frontend/data/sliders.osc", screen));
    ASSERT_EQ(Load(screen), 0) << ErrorFile();
    game_.InitAllGizmos();
    gGameOptionsApp = &game_;
    ASSERT_EQ(game_.GotoPage("SLIDERS", 0), 1);
    driver_ = std::make_unique<swtest::FrontEndDriver>(game_);
    Frames(1);
  }
  void TearDown() override {
    driver_.reset();
    gGameOptionsApp = nullptr;
    OscTest::TearDown();
  }
  void Frames(int32_t n) {
    DriverFrame f;
    f.frames = n;
    driver_->Step(f);
  }
  void Reenter() {
    ASSERT_EQ(game_.GotoPage("ELSEWHERE", 0), 1);
    ASSERT_EQ(game_.GotoPage("SLIDERS", 0), 1);
    Frames(1);
  }
  GenericSlider* Slider(const char* name) {
    auto* s = dynamic_cast<GenericSlider*>(game_.FindGizmo(name));
    EXPECT_NE(s, nullptr) << name;
    return s;
  }
  // Press on the track at knob pixel `from`, hold, move to `to` (either may lie
  // past the track), then release unless told to hold on.
  void Drag(const char* name, int32_t from, int32_t to, bool release = true) {
    GenericSlider* s = Slider(name);
    if (!s) return;
    const int32_t x0 = s->GetLeft(), y = s->GetTop() + 10;
    DriverFrame press;
    press.x = x0 + from, press.y = y, press.left = 1;
    driver_->Step(press);
    DriverFrame move;
    move.x = std::clamp(x0 + to, 0, 799), move.y = y;
    driver_->Step(move);
    if (release) Release();
  }
  void Release() {
    DriverFrame up;
    up.left = 0;
    driver_->Step(up);
  }
  void DragToEnd(const char* name, bool right) { Drag(name, kTrack / 2, right ? kTrack + 40 : -40); }
  void Keys(const char* name, int32_t code, int32_t times) {
    game_.SetFocusGizmo(Slider(name));
    for (int32_t i = 0; i < times; ++i) {
      DriverFrame k;
      k.keys = {code};
      k.frames = 2;
      driver_->Step(k);
    }
  }
  std::string ReadOut(const char* name) {
    GenericSlider* s = Slider(name);
    return s ? s->captions[1].CStr() : "(none)";
  }
  static float& Value(const char* key) {
    static float none = -12345.0f;
    auto* s = dynamic_cast<FloatSetting*>(gPlayerFile.settings.Find(key));
    EXPECT_NE(s, nullptr) << key;
    return s ? s->value : none;
  }

  std::unique_ptr<swtest::FrontEndDriver> driver_;
};

// ---- Ends and bindings ----

// Every type's ends and setting, typed from the table of slider types; the value at
// each end is the end clamped to the setting's own range.
TEST_F(SliderPage, EndsStoreTheirValueInTheBoundSetting) {
  enum Base { kG, kA, kF };
  const struct {
    const char* name;
    Base base;
    float low, high;
    const char* key;
  } kTypes[] = {
      {"APP_Slider_DrivingAid_SpeedSensitivity", kG, 0, 1.0f, "Speed Sensitive Steering"},
      {"APP_Slider_GraphOpt_LookaheadAngle", kG, 0, 0.2f, "Lookahead Angle"},
      {"APP_Slider_GraphOpt_HeadPhysics", kG, 0, 1.0f, "Head Physics"},
      {"APP_Slider_ForceFeedBackBrakeVibeMag", kF, 0, 0.2f, "FFB brake vibe zero magnitude"},
      {"APP_Slider_ForceFeedBackBrakeVibeSlope", kF, 0, 3.5f, "FFB brake vibe slope"},
      {"APP_Slider_ForceFeedBackBrakeVibration", kF, 0.5f, 1.0f, "FFB brake vibe freq mult"},
      {"APP_Slider_ForceFeedBackJoltMagnitude", kF, -1, 1, "FFB jolt magnitude"},
      {"APP_Slider_ForceFeedBackRumbleStripVibe", kF, 0.5f, 1.0f, "FFB rumble strip freq mult"},
      {"APP_Slider_ForceFeedBackRumbleStripMag", kF, 0, 0.35f, "FFB rumble strip magnitude"},
      {"APP_Slider_ForceFeedBackRumbleStripPullFactor", kF, -2, 2, "FFB rumble strip pull factor"},
      {"APP_Slider_ForceFeedBackSpringCoefficientNeg", kF, -1, 1, "FFB Joy[00] Axis[00] Spring Coefficient Neg"},
      {"APP_Slider_ForceFeedBackSpringCoeffNegJoy2", kF, -1, 1, "FFB Joy[01] Axis[00] Spring Coefficient Neg"},
      {"APP_Slider_ForceFeedBackSpringCoefficientPos", kF, -1, 1, "FFB Joy[00] Axis[01] Spring Coefficient Pos"},
      {"APP_Slider_ForceFeedBackSpringCoeffPosJoy2", kF, -1, 1, "FFB Joy[01] Axis[01] Spring Coefficient Pos"},
      {"APP_Slider_ForceFeedBackSteeringDamper", kF, 0, 0.5f, "FFB steer damper coefficient"},
      {"APP_Slider_ForceFeedBackSteeringDamperSat", kF, 0, 1.0f, "FFB steer damper saturation"},
      {"APP_Slider_ForceFeedBackSteeringForce", kF, 0.5f, 2.0f, "FFB steer force exponent"},
      {"APP_Slider_ForceFeedBackSteeringForceInputMax", kF, 3500, 11500, "FFB steer force input max"},
      {"APP_Slider_ForceFeedBackSteeringVibeMag", kF, 0, 0.3f, "FFB steer vibe zero magnitude"},
      {"APP_Slider_ForceFeedBackSteeringVibeSlope", kF, 0, 4.0f, "FFB steer vibe slope"},
      {"APP_Slider_ForceFeedBackSteeringVibration", kF, 0.5f, 1.0f, "FFB steer vibe freq mult"},
      {"APP_Slider_ForceFeedBackThrottleVibeMag", kF, 0, 0.25f, "FFB throttle vibe zero magnitude"},
      {"APP_Slider_ForceFeedBackThrottleVibeSlope", kF, 0, 3.5f, "FFB throttle vibe slope"},
      {"APP_Slider_ForceFeedBackThrottleVibration", kF, 0.05f, 0.25f, "FFB throttle vibe freq mult"},
      {"APP_Slider_ForceFeedBackStrength", kF, -1, 1, "FFB strength"},
      {"APP_Slider_GameOpt_AIDriverStrength", kG, 70, 120, "AI Driver Strength"},
      {"APP_Slider_GameOpt_Career_AIDriverStrength", kG, 70, 120, "AI Driver Strength Career"},
      {"APP_Slider_GameOpt_CH_AIDriverStrength", kG, 70, 120, "AI Driver Strength Championship"},
      {"APP_Slider_GameOpt_DamageMultiplier", kG, 20, 100, "Damage Multiplier"},
      // The realism settings hold 0..1 for the slider's 0.8..1.0.
      {"APP_Slider_GameOpt_AIDriverAggression", kA, 0, 1, "AI Realism"},
      {"APP_Slider_GameOpt_Career_AIDriverAggression", kA, 0, 1, "AI Realism Career"},
      {"APP_Slider_GameOpt_CH_AIDriverAggression", kA, 0, 1, "AI Realism Championship"},
      {"APP_Slider_GameOpt_ForceFeedbackStrength", kA, 0, 1.0f, "Axis [00, 01] Sensitivity"},
      {"APP_Slider_GameOpt_KeyboardSteering", kA, 0.1f, 1.0f, "Keyboard Steering"},
      {"APP_Slider_GameOpt_KeyboardThrottle", kA, 0.1f, 1.0f, "Keyboard Throttle"},
      {"APP_Slider_GameOpt_KeyboardBrake", kA, 0.1f, 1.0f, "Keyboard Brake"},
      {"APP_Slider_GameOpt_KeyboardClutch", kA, 0.1f, 1.0f, "Keyboard Clutch"},
      {"APP_Slider_GameOpt_RaceLength", kA, 0.03f, 1.0f, "QUICK Race Length"},
      {"APP_Slider_GameOpt_CareerRaceLength", kA, 0.03f, 1.0f, "CAREER Race Length"},
      {"APP_Slider_GameOpt_CH_RaceLength", kA, 0.03f, 1.0f, "CHAMP Race Length"},
      {"APP_Slider_GameOpt_MP_RaceLength", kA, 0.03f, 1.0f, "MULTI Race Length"},
  };
  struct Case {
    std::string name, key;
    Base base;
    float low, high;
  };
  std::vector<Case> cases;
  for (const auto& t : kTypes) cases.push_back({t.name, t.key, t.base, t.low, t.high});
  // The controllers' sliders, each axis by name; the all-axis ones write on release.
  const char* const kAxes[] = {"X", "Y", "Z", "RX", "RY", "RZ", "S0", "S1"};
  for (int32_t c = 0; c < 2; ++c) {
    for (const bool dead : {false, true}) {
      const std::string prefix = std::string("APP_Slider_GameOpt_Joystick") + (c ? "2" : "") + (dead ? "Dead" : "Sens");
      char key[64];
      for (int32_t a = 0; a < 8; ++a) {
        std::snprintf(key, sizeof key, "Axis [%02d, %02d] %s", c, a, dead ? "Dead Zone" : "Sensitivity");
        cases.push_back({prefix + kAxes[a] + "Axis", key, kA, 0, dead ? 0.5f : 1.0f});
      }
      std::snprintf(key, sizeof key, "Axis [%02d, 05] %s", c, dead ? "Dead Zone" : "Sensitivity");
      cases.push_back({prefix + "AllAxis", key, kA, 0, dead ? 0.5f : 1.0f});
    }
  }
  ASSERT_EQ(cases.size(), static_cast<size_t>(kSliderRowCount));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GenericSlider* s = Slider(c.name.c_str());
    if (!s) continue;
    EXPECT_EQ(dynamic_cast<AppSlider*>(s) != nullptr, c.base != kG);
    EXPECT_EQ(dynamic_cast<FfbSlider*>(s) != nullptr, c.base == kF);
    Setting* setting = gPlayerFile.settings.Find(c.key.c_str());
    ASSERT_NE(setting, nullptr) << c.key;
    auto* f = dynamic_cast<FloatSetting*>(setting);
    auto* i = dynamic_cast<IntSetting*>(setting);
    ASSERT_TRUE(f || i);
    for (const bool right : {false, true}) {
      SCOPED_TRACE(right ? "right end" : "left end");
      const float end = right ? c.high : c.low;
      float want = f ? std::clamp(end, f->minimum, f->maximum)
                     : static_cast<float>(std::clamp<int32_t>(static_cast<int32_t>(end), i->minimum, i->maximum));
      // The strength slider on the page (positive here) signs the pull factor.
      if (c.key == "FFB rumble strip pull factor") want = std::fabs(want);
      DragToEnd(c.name.c_str(), right);
      const float got = f ? f->value : static_cast<float>(i->value);
      EXPECT_NEAR(got, want, 1e-5f * std::max(1.0f, std::fabs(want)));
    }
  }
}

// ---- Read-outs ----

TEST_F(SliderPage, ReadOutsOfEachKind) {
  const struct {
    const char* name;
    const char* key;  // a float setting, else the integer one
    float value;
    const char* text;
  } kCases[] = {
      {"APP_Slider_ForceFeedBackBrakeVibeMag", "FFB brake vibe zero magnitude", 0.1f, "50%"},
      {"APP_Slider_ForceFeedBackJoltMagnitude", "FFB jolt magnitude", -1.0f, "-50%"},
      {"APP_Slider_ForceFeedBackSteeringForceInputMax", "FFB steer force input max", 11500.0f, "143%"},
      {"APP_Slider_GraphOpt_LookaheadAngle", "Lookahead Angle", 0.1f, "50%"},
      {"APP_Slider_GraphOpt_LookaheadAngle", "Lookahead Angle", 0.0999f, "50%"},  // 49.95: nearest
      {"APP_Slider_GraphOpt_HeadPhysics", "Head Physics", 0.456f, "46%"},
      {"APP_Slider_GameOpt_AIDriverStrength", nullptr, 95, "95%"},
      {"APP_Slider_GameOpt_DamageMultiplier", nullptr, 20, "20%"},
      {"APP_Slider_GameOpt_KeyboardThrottle", "Keyboard Throttle", 0.9f, "90%"},
      {"APP_Slider_GameOpt_KeyboardThrottle", "Keyboard Throttle", 0.996f, "100%"},  // 99.6 + 0.5
      // The strength: x 100 toward zero, not the force-feedback read-out.
      {"APP_Slider_ForceFeedBackStrength", "FFB strength", 0.999f, "99%"},
      {"APP_Slider_ForceFeedBackStrength", "FFB strength", -0.999f, "-99%"},
      // Past the 32-bit range: the range's bound, not undefined behaviour.
      {"APP_Slider_GraphOpt_LookaheadAngle", "Lookahead Angle", 1e30f, "2147483520%"},
      {"APP_Slider_GraphOpt_LookaheadAngle", "Lookahead Angle", -1e30f, "-2147483520%"},
      {"APP_Slider_ForceFeedBackJoltMagnitude", "FFB jolt magnitude", 1e30f, "2147483520%"},
      {"APP_Slider_GraphOpt_LookaheadAngle", "Lookahead Angle", NAN, "0%"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.value));
    GenericSlider* s = Slider(c.name);
    if (!s) continue;
    if (c.key) Value(c.key) = c.value;
    else *static_cast<int32_t*>(s->BoundVariable()) = static_cast<int32_t>(c.value);
    s->FormatValue();
    EXPECT_EQ(ReadOut(c.name), c.text);
  }
  // Shown on the page, a value far outside the ends comes back to the end.
  Value("Lookahead Angle") = 1e30f;
  Frames(1);
  EXPECT_EQ(Value("Lookahead Angle"), 0.2f);
  EXPECT_EQ(ReadOut("APP_Slider_GraphOpt_LookaheadAngle"), "100%");
  // Integers beyond 32 bits do not reach the read-out; its own bound does.
  char text[32];
  FormatSliderReadOut(SliderReadOut::kIntegerPercent, 0, 1, 1e12, text, sizeof text);
  EXPECT_STREQ(text, "2147483647%");
  FormatSliderReadOut(SliderReadOut::kIntegerPercent, 0, 1, NAN, text, sizeof text);
  EXPECT_STREQ(text, "0%");
}

// The range-percent sliders' knobs go back to 0 at Init and come back from the
// value on the next frame.
TEST_F(SliderPage, RangePercentKnobsResetAtInit) {
  for (const char* name : {"APP_Slider_DrivingAid_SpeedSensitivity", "APP_Slider_GraphOpt_LookaheadAngle",
                           "APP_Slider_GraphOpt_HeadPhysics"}) {
    SCOPED_TRACE(name);
    GenericSlider* s = Slider(name);
    if (!s) continue;
    Drag(name, 0, 90);
    const int32_t dragged = s->knob;
    EXPECT_GT(dragged, 80);
    s->Init();
    EXPECT_EQ(s->knob, 0);
    Frames(1);
    // Within the value's hundredths.
    EXPECT_NEAR(s->knob, dragged, 1);
  }
}

// A row without its setting: no caption, no write, no crash.
TEST(SliderRows, WithoutTheirSettingWriteNothing) {
  gPlayerFile.ResetForTest();
  gPlayerFile.RegisterSettings();
  for (const int32_t type : {208, 226, 231, 230, 278}) {
    SCOPED_TRACE(type);
    SliderRow row = *FindSliderRow(type);
    row.floatSetting = nullptr;
    row.intSetting = nullptr;
    if (row.bind == SliderBind::kRaceLength) row.bind = SliderBind::kFloat;
    gPlayerFile.ffbGain.value = 0.25f;
    gPlayerFile.ffbStrength.value = 0.5f;
    gPlayerFile.aiRealism.value = 0.3f;
    std::unique_ptr<BaseGizmo> g(CreateSlider(row));
    auto* s = dynamic_cast<GenericSlider*>(g.get());
    ASSERT_NE(s, nullptr);
    s->captions[1].Assign("x");
    s->Init();
    s->OnPageEnter();
    s->Update();
    s->knob = 3;
    s->ValueFromKnob();
    s->FormatValue();
    EXPECT_STREQ(s->captions[1].CStr(), "");
    EXPECT_EQ(s->BoundVariable(), nullptr);
    EXPECT_EQ(gPlayerFile.ffbGain.value, 0.25f);
    EXPECT_EQ(gPlayerFile.ffbStrength.value, 0.5f);
    EXPECT_EQ(gPlayerFile.aiRealism.value, 0.3f);
    for (int32_t m = 0; m < PlayerFile::kModeCount; ++m) EXPECT_EQ(gPlayerFile.raceLength[m].value, 0.1f);
  }
}

// Every row indexes its own type; the per-axis types are the four blocks of nine.
TEST(SliderRows, TypesAndAxesByIndex) {
  for (int32_t t = 0; t < kGizmoTypeCount; ++t) {
    const SliderRow* r = FindSliderRow(t);
    const bool slider = t >= 205 && t <= 281;
    ASSERT_EQ(r != nullptr, slider) << t;
    if (!r) continue;
    EXPECT_EQ(r->type, t);
    const std::string name = kGizmoTypeNames[t];
    ASSERT_EQ(name.rfind("APP_Slider_", 0), 0u) << name;
    if (r->rule == SliderRule::kAxis || r->rule == SliderRule::kAllAxes) {
      const char* axes[] = {"X", "Y", "Z", "RX", "RY", "RZ", "S0", "S1"};
      const std::string want = std::string("APP_Slider_GameOpt_Joystick") + (r->controller ? "2" : "") +
                               (r->bind == SliderBind::kAxisDeadZone ? "Dead" : "Sens") +
                               (r->rule == SliderRule::kAllAxes ? "All" : axes[r->axis]) + "Axis";
      EXPECT_EQ(name, want);
    }
  }
  EXPECT_EQ(FindSliderRow(-1), nullptr);
  EXPECT_EQ(FindSliderRow(282), nullptr);  // the garage's
}

// ---- Rules ----

TEST_F(SliderPage, PressesResetDifficultyOnlyOnTheQuickRaceSliders) {
  const struct {
    const char* name;
    bool resets;
  } kCases[] = {
      {"APP_Slider_GameOpt_AIDriverStrength", true},
      {"APP_Slider_GameOpt_DamageMultiplier", true},
      {"APP_Slider_GameOpt_AIDriverAggression", true},
      {"APP_Slider_GameOpt_Career_AIDriverStrength", false},
      {"APP_Slider_GameOpt_CH_AIDriverStrength", false},
      {"APP_Slider_GameOpt_Career_AIDriverAggression", false},
      {"APP_Slider_GameOpt_CH_AIDriverAggression", false},
      {"APP_Slider_GameOpt_KeyboardBrake", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    gPlayerFile.difficulty.value = 3;
    Drag(c.name, 30, 30);
    EXPECT_EQ(gPlayerFile.difficulty.value, c.resets ? 0 : 3);
  }
}

TEST_F(SliderPage, AggressionFollowsItsOwnRealism) {
  const struct {
    const char* name;
    FloatSetting PlayerFile::*realism;
  } kCases[] = {
      {"APP_Slider_GameOpt_AIDriverAggression", &PlayerFile::aiRealism},
      {"APP_Slider_GameOpt_Career_AIDriverAggression", &PlayerFile::aiRealismCareer},
      {"APP_Slider_GameOpt_CH_AIDriverAggression", &PlayerFile::aiRealismChampionship},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    for (const auto& o : kCases) (gPlayerFile.*o.realism).value = 0.5f;
    Frames(1);
    GenericSlider* s = Slider(c.name);
    if (!s) continue;
    EXPECT_EQ(s->knob, kTrack / 2);
    EXPECT_EQ(ReadOut(c.name), "90%");
    DragToEnd(c.name, true);
    EXPECT_FLOAT_EQ((gPlayerFile.*c.realism).value, 1.0f);
    EXPECT_EQ(ReadOut(c.name), "100%");
    DragToEnd(c.name, false);
    EXPECT_FLOAT_EQ((gPlayerFile.*c.realism).value, 0.0f);
    EXPECT_EQ(ReadOut(c.name), "80%");
    for (const auto& o : kCases)
      if (o.realism != c.realism) {
        EXPECT_NEAR((gPlayerFile.*o.realism).value, 0.5f, 1e-5f) << "another's realism";
      }
  }
}

// Another profile loaded while the page lives, or before it is entered again: the
// page shows the new profile's realism and leaves it as it is.
TEST_F(SliderPage, AggressionTakesAnotherProfilesRealism) {
  for (const bool reenter : {false, true}) {
    SCOPED_TRACE(reenter ? "page entered again" : "page kept");
    gPlayerFile.aiRealism.value = 0.2f;
    Frames(2);
    ASSERT_EQ(ReadOut("APP_Slider_GameOpt_AIDriverAggression"), "84%");
    gPlayerFile.aiRealism.value = 0.8f;  // the second profile's
    if (reenter) Reenter();
    Frames(2);
    EXPECT_EQ(ReadOut("APP_Slider_GameOpt_AIDriverAggression"), "96%");
    EXPECT_NEAR(gPlayerFile.aiRealism.value, 0.8f, 1e-5f);
  }
}

TEST_F(SliderPage, FfbStrengthStartsFromGainAndSignsTheSteeringForce) {
  const char* kName = "APP_Slider_ForceFeedBackStrength";
  constexpr float kPixel = 2.0f / kTrack;
  // Init and page entry: the gain, negative when the input max is.
  const struct {
    float gain, input_max, strength;
  } kStarts[] = {{0.7f, 11500, 0.7f}, {0.7f, -11500, -0.7f}, {0.4f, 0, 0.4f}};
  for (const auto& c : kStarts) {
    SCOPED_TRACE(c.input_max);
    for (const bool by_init : {false, true}) {
      gPlayerFile.ffbGain.value = c.gain;
      gPlayerFile.ffbSteerForceInputMax.value = c.input_max;
      gPlayerFile.ffbStrength.value = 0.0f;
      if (by_init) Slider(kName)->Init();
      else Reenter();
      // Page entry runs a frame: the knob's pixel then sets the value.
      EXPECT_NEAR(gPlayerFile.ffbStrength.value, c.strength, by_init ? 1e-6f : kPixel);
    }
  }
  // Below the centre the two signed settings turn negative and the gain stays
  // positive; above it all three are positive.
  gPlayerFile.ffbSteerForceInputMax.value = 11500.0f;
  gPlayerFile.ffbRumbleStripPullFactor.value = 1.5f;
  const struct {
    int32_t knob;
    float sign;
  } kDrags[] = {{40, -1}, {110, 1}, {10, -1}, {149, 1}};
  for (const auto& c : kDrags) {
    SCOPED_TRACE(c.knob);
    Drag(kName, c.knob, c.knob);
    // The knob's value; one in 0..1 is shown to hundredths.
    const float strength = -1.0f + 2.0f * static_cast<float>(Slider(kName)->knob) / kTrack;
    EXPECT_NEAR(gPlayerFile.ffbStrength.value, strength, 0.0051f);
    EXPECT_EQ(gPlayerFile.ffbGain.value, std::fabs(gPlayerFile.ffbStrength.value));
    // The input max's own slider (3500 .. 11500) on the same page takes a negative
    // value to its left end each frame, so only the sign is the strength's.
    EXPECT_EQ(std::signbit(gPlayerFile.ffbSteerForceInputMax.value), c.sign < 0);
    EXPECT_GE(std::fabs(gPlayerFile.ffbSteerForceInputMax.value), 3500.0f);
    // The pull factor's slider puts it on its knob's pixel (4 / 150).
    EXPECT_NEAR(gPlayerFile.ffbRumbleStripPullFactor.value, 1.5f * c.sign, 4.0f / kTrack);
  }
  // Written on every frame the slider shows, not only when it moves.
  gPlayerFile.ffbSteerForceInputMax.value = -9000.0f;
  gPlayerFile.ffbGain.value = 0.1f;
  Frames(1);
  EXPECT_GT(gPlayerFile.ffbSteerForceInputMax.value, 0.0f);
  EXPECT_GT(gPlayerFile.ffbGain.value, 0.9f);
}

TEST_F(SliderPage, RaceLengthsGoToTheirModesWithTheirRulesReset) {
  using P = PlayerFile;
  const struct {
    const char* name;
    int32_t settings_type;
    uint32_t modes;  // written
    int32_t basic_rules, championship_rules;  // after the press, from 2 and 3
  } kCases[] = {
      {"APP_Slider_GameOpt_RaceLength", P::kQuick, 1u << P::kQuick | 1u << P::kCurrent | 1u << P::kPractice |
                                                      1u << P::kGrandPrix, 0, 3},
      {"APP_Slider_GameOpt_RaceLength", P::kChampionship, 1u << P::kQuick | 1u << P::kCurrent |
                                                              1u << P::kPractice | 1u << P::kGrandPrix, 2, 0},
      {"APP_Slider_GameOpt_CH_RaceLength", P::kChampionship, 1u << P::kChampionship, 2, 0},
      {"APP_Slider_GameOpt_CH_RaceLength", P::kCurrent, 1u << P::kChampionship, 0, 3},
      {"APP_Slider_GameOpt_CareerRaceLength", P::kCurrent, 1u << P::kCareer, 2, 3},
      {"APP_Slider_GameOpt_MP_RaceLength", P::kChampionship, 1u << P::kMulti, 2, 3},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.name) + " in settings type " + std::to_string(c.settings_type));
    for (auto& l : gPlayerFile.raceLength) l.value = 0.5f;
    gPlayerFile.basicRules.value = 2;
    gPlayerFile.championshipBasicRules.value = 3;
    gPlayerFile.settingsType.value = c.settings_type;
    Frames(2);  // the shown lengths on their knobs' pixels, then to hundredths
    float before[P::kModeCount];
    for (int32_t m = 0; m < P::kModeCount; ++m) before[m] = gPlayerFile.raceLength[m].value;
    DragToEnd(c.name, false);
    for (int32_t m = 0; m < P::kModeCount; ++m)
      EXPECT_FLOAT_EQ(gPlayerFile.raceLength[m].value, (c.modes >> m & 1) ? 0.03f : before[m]) << "mode " << m;
    EXPECT_EQ(ReadOut(c.name), "3%");
    EXPECT_EQ(gPlayerFile.basicRules.value, c.basic_rules);
    EXPECT_EQ(gPlayerFile.championshipBasicRules.value, c.championship_rules);
  }
}

class AxisSliders : public SliderPage {
 protected:
  // Every axis a value of its own, shown for a frame.
  void Distinct() {
    for (int32_t c = 0; c < 2; ++c) {
      for (int32_t a = 0; a < 8; ++a) {
        gPlayerFile.axisSensitivity[c][a].value = 0.1f * static_cast<float>(a) + 0.02f * static_cast<float>(c);
        gPlayerFile.axisDeadZone[c][a].value = 0.05f * static_cast<float>(a) + 0.01f * static_cast<float>(c);
      }
    }
    Frames(1);
  }
  static float& Axis(bool dead, int32_t c, int32_t a) {
    return (dead ? gPlayerFile.axisDeadZone : gPlayerFile.axisSensitivity)[c][a].value;
  }
};

TEST_F(AxisSliders, LocksCopyToAllEightWhilePressed) {
  const struct {
    const char* what;
    int32_t lock_controller, lock_kind;  // -1: no lock
    const char* name;
    bool dead;
    int32_t controller;
    bool copies;
  } kCases[] = {
      {"controller 1 sensitivity locked", 0, kLockSensitivity, "APP_Slider_GameOpt_JoystickSensXAxis", false, 0, true},
      {"no lock", -1, 0, "APP_Slider_GameOpt_JoystickSensXAxis", false, 0, false},
      {"controller 2's lock", 1, kLockSensitivity, "APP_Slider_GameOpt_JoystickSensXAxis", false, 0, false},
      {"the dead zone's lock", 0, kLockDeadZone, "APP_Slider_GameOpt_JoystickSensXAxis", false, 0, false},
      {"controller 2 dead zone locked", 1, kLockDeadZone, "APP_Slider_GameOpt_Joystick2DeadRZAxis", true, 1, true},
      {"controller 2 sensitivity locked", 1, kLockSensitivity, "APP_Slider_GameOpt_Joystick2SensS1Axis", false, 1,
       true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    ResetAxisLockFlags();
    if (c.lock_controller >= 0) SetAxisLockFlag(c.lock_controller, c.lock_kind, 1);
    Distinct();
    float before[2][2][8];
    for (int32_t k = 0; k < 2; ++k)
      for (int32_t ctl = 0; ctl < 2; ++ctl)
        for (int32_t a = 0; a < 8; ++a) before[k][ctl][a] = Axis(k == 1, ctl, a);
    auto* s = dynamic_cast<AxisSlider*>(Slider(c.name));
    ASSERT_NE(s, nullptr);
    const int32_t axis = s->row.axis;
    const float high = c.dead ? 0.5f : 1.0f;
    DragToEnd(c.name, true);
    for (int32_t k = 0; k < 2; ++k) {
      for (int32_t ctl = 0; ctl < 2; ++ctl) {
        for (int32_t a = 0; a < 8; ++a) {
          const bool mine = (k == 1) == c.dead && ctl == c.controller && (a == axis || c.copies);
          EXPECT_NEAR(Axis(k == 1, ctl, a), mine ? high : before[k][ctl][a], 1e-6f)
              << "kind " << k << " controller " << ctl << " axis " << a;
        }
      }
    }
    // Keys move the slider's own axis alone: the copy is only while pressed. (A
    // dead zone's pixel, 1/300, is less than half the hundredths the value is
    // shown to, so there the key's move does not last.)
    Keys(c.name, kKeyLeft, 1);
    if (!c.dead) {
      EXPECT_NEAR(Axis(c.dead, c.controller, axis), 0.99f, 1e-6f);
    }
    for (int32_t a = 0; a < 8; ++a)
      if (a != axis) {
        EXPECT_NEAR(Axis(c.dead, c.controller, a), c.copies ? high : before[c.dead][c.controller][a], 1e-6f);
      }
  }
  ResetAxisLockFlags();
}

TEST_F(AxisSliders, AllAxisWritesOnReleaseAndIsNotReadBack) {
  const char* kName = "APP_Slider_GameOpt_Joystick2SensAllAxis";
  Distinct();
  auto* s = dynamic_cast<AllAxesSlider*>(Slider(kName));
  ASSERT_NE(s, nullptr);
  float before[8];
  for (int32_t a = 0; a < 8; ++a) before[a] = Axis(false, 1, a);
  // Held: nothing written, whatever the frames.
  Drag(kName, 10, 60, false);
  Frames(3);
  for (int32_t a = 0; a < 8; ++a) EXPECT_NEAR(Axis(false, 1, a), before[a], 1e-6f) << a;
  Release();
  const float released = static_cast<float>(s->knob) / kTrack;
  EXPECT_NEAR(released, 0.4f, 0.021f);
  for (int32_t a = 0; a < 8; ++a) {
    EXPECT_NEAR(Axis(false, 1, a), released, 1e-6f) << a;
    EXPECT_NEAR(Axis(false, 0, a), 0.1f * static_cast<float>(a), 1e-6f) << "controller 1";
    EXPECT_NEAR(Axis(true, 1, a), 0.05f * static_cast<float>(a) + 0.01f, 1e-6f) << "dead zone";
  }
  // Keys move its own value only (down: the hundredths it is shown to round
  // toward zero, so a step up may come back).
  Frames(2);  // the axes' own sliders show them to hundredths
  float settled[8];
  for (int32_t a = 0; a < 8; ++a) settled[a] = Axis(false, 1, a);
  Keys(kName, kKeyLeft, 3);
  const float keyed = s->value;
  EXPECT_LT(keyed, released - 0.005f);
  for (int32_t a = 0; a < 8; ++a) {
    EXPECT_EQ(Axis(false, 1, a), settled[a]) << a;
    EXPECT_NEAR(settled[a], released, 0.0051f) << a;
  }
  // A later change of an axis is not read back.
  Axis(false, 1, 0) = 0.9f;
  Frames(2);
  EXPECT_EQ(s->value, keyed);

  // Built over an X axis of 0.3, a click alone writes 0.3 to all eight.
  gPlayerFile.axisSensitivity[0][0].value = 0.3f;
  std::unique_ptr<BaseGizmo> fresh(CreateSlider(*FindSliderRow(238)));
  ASSERT_NE(fresh, nullptr);
  fresh->PressHook();
  fresh->ReleaseHook();
  for (int32_t a = 0; a < 8; ++a) EXPECT_FLOAT_EQ(gPlayerFile.axisSensitivity[0][a].value, 0.3f) << a;
  // The program builds its pages before it loads the profile: Init takes X again.
  gPlayerFile.axisSensitivity[0][0].value = 0.7f;
  fresh->Init();
  fresh->ReleaseHook();
  for (int32_t a = 0; a < 8; ++a) EXPECT_FLOAT_EQ(gPlayerFile.axisSensitivity[0][a].value, 0.7f) << a;
}

// ---- Keys ----

TEST_F(SliderPage, CursorKeysStepIntegersByOneAndFloatsByAPixel) {
  const struct {
    const char* name;
    const char* key;  // null: "AI Driver Strength"
    float start;
    int32_t code, times;
    float after;
  } kCases[] = {
      {"APP_Slider_GameOpt_AIDriverStrength", nullptr, 95, kKeyRight, 3, 98},
      {"APP_Slider_GameOpt_AIDriverStrength", nullptr, 95, kKeyLeft, 2, 93},
      {"APP_Slider_GameOpt_AIDriverStrength", nullptr, 119, kKeyRight, 4, 120},
      {"APP_Slider_GameOpt_AIDriverStrength", nullptr, 71, kKeyLeft, 3, 70},
      // One pixel a key: 8000 / 150 and 2 / 150 (outside 0..1, so not to hundredths).
      {"APP_Slider_ForceFeedBackSteeringForceInputMax", "FFB steer force input max", 7500, kKeyRight, 2,
       3500.0f + 8000.0f * 77 / kTrack},
      {"APP_Slider_ForceFeedBackSteeringForceInputMax", "FFB steer force input max", 7500, kKeyLeft, 1,
       3500.0f + 8000.0f * 74 / kTrack},
      {"APP_Slider_ForceFeedBackSteeringForceInputMax", "FFB steer force input max", 11500, kKeyRight, 2, 11500},
      {"APP_Slider_ForceFeedBackJoltMagnitude", "FFB jolt magnitude", -0.6f, kKeyRight, 2, -1.0f + 2.0f * 32 / kTrack},
      {"APP_Slider_ForceFeedBackJoltMagnitude", "FFB jolt magnitude", -1.0f, kKeyLeft, 2, -1.0f},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.name) + " from " + std::to_string(c.start));
    if (c.key) Value(c.key) = c.start;
    else gPlayerFile.aiDriverStrength.value = static_cast<int32_t>(c.start);
    Frames(1);
    Keys(c.name, c.code, c.times);
    if (c.key) EXPECT_NEAR(Value(c.key), c.after, 1e-5f * std::max(1.0f, std::fabs(c.after)));
    else EXPECT_EQ(gPlayerFile.aiDriverStrength.value, static_cast<int32_t>(c.after));
  }
}

}  // namespace
