// The app spin box over a test integer, the garage spin box over the garage's
// setup, and the percentage, force-feedback and garage slider bases.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "frontend/app_slider.h"
#include "frontend/app_spin_box.h"
#include "race/vehicle_setup.h"
#include "shell/plrfile.h"
#include "tests/frontend/value_gizmo_fixture.h"

namespace {

// A box over a test integer with labels, as the concrete types build them.
class TestSpinBox : public AppSpinBox {
 public:
  TestSpinBox(int32_t* v, int32_t lo, int32_t hi, int32_t up, int32_t down, std::vector<std::string> labels) {
    bound = v, min = lo, max = hi, stepUp = up, stepDown = down;
    for (const std::string& l : labels) AddValueString(l.c_str(), 0);
  }
};

using AppSpinBoxes = ValueGizmoTest;

TEST_F(AppSpinBoxes, StepsWrapAtBothEnds) {
  const struct {
    int32_t min, max, up, down, value, direction, after;
  } kCases[] = {
      {0, 2, 1, 1, 2, 1, 0},
      {0, 2, 1, 1, 0, 0, 2},
      {0, 2, 1, 1, 1, 1, 2},
      {0, 3, 3, 1, 3, 1, 0},  // 6 wraps to 0
      {0, 3, 3, 1, 3, 0, 2},
      {0, 3, 3, 1, 0, 1, 3},
      {1, 5, 1, 1, 1, 7, 5},  // any direction but 1 steps down
      // Past the 32-bit limits: wrapped, no overflow.
      {0, INT_MAX, 5, 1, INT_MAX - 1, 1, 0},
      {INT_MIN, 0, 1, 5, INT_MIN + 1, 0, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.value) + " dir " + std::to_string(c.direction));
    int32_t v = c.value;
    TestSpinBox box(&v, c.min, c.max, c.up, c.down, {});
    box.Step(c.direction);
    EXPECT_EQ(v, c.after);
  }
  // Through the driver: the right arrow of a box at 2 of 0..2 shows label 0.
  int32_t v = 2;
  auto* b = Place(new TestSpinBox(&v, 0, 2, 1, 1, {"Low", "Mid", "High"}), 100, 100, 400, 30, {{100, 0}, {300, 30}});
  b->Init();
  EXPECT_STREQ(b->GetText(), "High");
  Step(450, 115, 1);
  Step(-1, -1, 0);
  EXPECT_EQ(v, 0);
  EXPECT_STREQ(b->GetText(), "Low");
  Step(150, 115, 1);
  Step(-1, -1, 0);
  EXPECT_EQ(v, 2);
  EXPECT_STREQ(b->GetText(), "High");
}

TEST_F(AppSpinBoxes, LabelsAndTheWrapBack) {
  const std::vector<std::string> kOffOn = {"Off", "On"};
  const std::string long_label(80, 'x');
  const struct {
    const char* what;
    int32_t min, max, up, value;
    std::vector<std::string> labels;
    int32_t written;
    std::string text;
  } kCases[] = {
      {"above max wraps to min", 1, 5, 1, 7, {"a", "b", "c", "d", "e"}, 1, "a"},
      {"below min wraps to max", 1, 5, 1, -4, {"a", "b", "c", "d", "e"}, 5, "e"},
      {"steps of 3: min", 0, 3, 3, 0, kOffOn, 0, "Off"},
      {"steps of 3: 1", 0, 3, 3, 1, kOffOn, 1, "On"},
      {"steps of 3: 2", 0, 3, 3, 2, kOffOn, 2, "On"},
      {"steps of 3: 3", 0, 3, 3, 3, kOffOn, 3, "On"},
      {"more steps than labels", 0, 9, 1, 7, kOffOn, 7, "On"},
      {"no labels", 0, 9, 1, 7, {}, 7, ""},
      {"a label of 80 characters", 0, 1, 1, 0, {long_label}, 0, std::string(63, 'x')},
      {"a step of 0 shows label 0", 0, 9, 0, 7, kOffOn, 7, "Off"},
      {"a negative step shows label 0", 0, 9, -2, 7, kOffOn, 7, "Off"},
      // The index comes in one step: a walk would take 285,714,286 steps here.
      {"a 32-bit range", 0, 2000000000, 7, 2000000000, kOffOn, 2000000000, "On"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    int32_t v = c.value;
    TestSpinBox box(&v, c.min, c.max, c.up, 1, c.labels);
    box.SetText("old");
    box.RefreshText();
    EXPECT_EQ(v, c.written);
    EXPECT_EQ(std::string(box.GetText()), c.text);
  }
  EXPECT_EQ(AppSpinBox::LabelIndex(2000000000, 0, 2000000000, 7), 285714286);
  EXPECT_EQ(AppSpinBox::LabelIndex(2000000000, 0, 2000000000, 0), 0);
  EXPECT_EQ(AppSpinBox::LabelIndex(4, 0, 9, 2), 2);
  EXPECT_EQ(AppSpinBox::LabelIndex(5, 0, 9, 2), 3);
  EXPECT_EQ(AppSpinBox::LabelIndex(-5, 0, 9, 2), 0);

  // Without a variable nothing steps and the text stays.
  TestSpinBox inert(nullptr, 0, 3, 1, 1, kOffOn);
  inert.SetText("kept");
  inert.Step(1);
  inert.RefreshText();
  inert.Update();
  EXPECT_STREQ(inert.GetText(), "kept");
}

TEST_F(AppSpinBoxes, FrameHoverAndPageEntry) {
  int32_t v = 1;
  auto* b = Place(new TestSpinBox(&v, 0, 3, 1, 1, {"a", "b", "c", "d"}), 100, 100, 400, 30, {{100, 0}, {300, 30}});
  // Init and page entry show the value; CAPTION2 is not read.
  b->captions[1].Assign("l");
  b->Init();
  EXPECT_STREQ(b->GetText(), "b");
  EXPECT_EQ(b->textAlignment, 1);
  v = 2;
  b->OnPageEnter();
  EXPECT_STREQ(b->GetText(), "c");
  // Each frame re-reads the variable: a change elsewhere shows at once.
  v = 3;
  Step(50, 50, -1);
  EXPECT_STREQ(b->GetText(), "d");
  // Style 0 in state 0; a hover keeps the style the screen set.
  b->textStyle = 2;
  Step(-1, -1, -1);
  EXPECT_EQ(b->textStyle, 0);
  Step(300, 115, -1);
  EXPECT_EQ(b->state, 2);
  b->textStyle = 1;
  Step(-1, -1, -1);
  EXPECT_EQ(b->textStyle, 1);
  // Leaving: state 0, style 0, the text refreshed.
  v = 0;
  EXPECT_EQ(b->OnMouseLeave(), 0);
  EXPECT_EQ(b->state, 0);
  EXPECT_EQ(b->textStyle, 0);
  EXPECT_STREQ(b->GetText(), "a");
  b->SetDisabled(1);
  b->OnMouseEnter();
  EXPECT_EQ(b->state, 0);
  b->SetDisabled(0);
  b->OnMouseEnter();
  EXPECT_EQ(b->state, 2);
}

// ---- Garage spin box ----

void Range(SetupSetting& s, double min, double step, int32_t count, int32_t index) {
  s.min = min, s.step = step, s.count = count, s.index = index;
}

TEST_F(AppSpinBoxes, GarageBoxesShowAndStepTheSetup) {
  gVehicleSetup = VehicleSetup();
  Range(gVehicleSetup.general[VehicleSetup::kFuel], 71, 1, 10, 8);              // 79 .. 80 L
  Range(gVehicleSetup.corner[3][VehicleSetup::kBrakePad], 0, 1, 5, 1);
  GarageSpinBox fuel(VehicleSetup::kFuel, 348);
  GarageSpinBox pad(3, VehicleSetup::kBrakePad, 443);
  EXPECT_EQ(fuel.record, &gVehicleSetup.general[4]);
  EXPECT_EQ(fuel.corner, 4);
  EXPECT_EQ(fuel.cornerSetting, 11);
  EXPECT_EQ(fuel.typeIndex, 348);
  EXPECT_EQ(pad.record, &gVehicleSetup.corner[3][10]);
  EXPECT_EQ(pad.generalIndex, 55);
  EXPECT_EQ(pad.typeIndex, 443);
  EXPECT_EQ(pad.bound, nullptr);

  fuel.Init();
  EXPECT_STREQ(fuel.GetText(), "79 L");
  gVehicleSetup.changed = 0;
  fuel.Step(1);
  EXPECT_EQ(gVehicleSetup.general[4].index, 9);
  EXPECT_EQ(gVehicleSetup.changed, 1);
  EXPECT_STREQ(fuel.GetText(), "80 L");
  // At the end of the range the setup clamps: no wrap.
  fuel.Step(1);
  EXPECT_EQ(gVehicleSetup.general[4].index, 9);
  EXPECT_STREQ(fuel.GetText(), "80 L");
  pad.Step(0);
  EXPECT_EQ(gVehicleSetup.corner[3][10].index, 0);
  EXPECT_STREQ(pad.GetText(), gVehicleSetup.corner[3][10].text);
  EXPECT_STRNE(pad.GetText(), "");
  pad.Step(0);
  EXPECT_EQ(gVehicleSetup.corner[3][10].index, 0);

  // The setup's text cut to the box's maximum length.
  fuel.SetMaxLength(3);
  fuel.RefreshText();
  EXPECT_STREQ(fuel.GetText(), "80");

  // Greyed while the setting cannot move, enabled in the frame it can.
  auto* g = Place(new GarageSpinBox(VehicleSetup::kFuel, 348), 100, 100, 400, 30, {{100, 0}, {300, 30}});
  gVehicleSetup.general[4].count = 1;
  gVehicleSetup.general[4].index = 0;
  Step(50, 50, -1);
  EXPECT_EQ(g->disabled, 1);
  Step(-1, -1, -1);
  EXPECT_EQ(g->state, 5);
  gVehicleSetup.general[4].count = 3;
  Step(-1, -1, -1);
  EXPECT_EQ(g->disabled, 0);
  EXPECT_STREQ(g->GetText(), "71 L");

  // Page entry recomputes the estimate texts.
  gVehicleSetup.estimateTexts[0][0] = '\0';
  g->OnPageEnter();
  EXPECT_STRNE(gVehicleSetup.estimateTexts[0], "");

  // An index outside the setup binds nothing.
  GarageSpinBox bad(55, 0), bad_corner(4, 0, 0), bad_setting(0, 11, 0);
  for (GarageSpinBox* b : {&bad, &bad_corner, &bad_setting}) {
    EXPECT_EQ(b->record, nullptr);
    b->SetText("kept");
    b->Step(1);
    b->Update();
    EXPECT_STREQ(b->GetText(), "kept");
  }
}

// ---- Slider bases ----

using SliderBases = ValueGizmoTest;

TEST_F(SliderBases, ReadOuts) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  const struct {
    bool ffb;
    float low, high, value;
    bool bound;
    const char* text;
  } kCases[] = {
      {false, 0, 1, 0.0f, true, "0%"},       {false, 0, 1, 0.9f, true, "90%"},
      {false, 0, 1, 0.999f, true, "100%"},   {false, 0, 1, 0.5f, false, ""},
      {false, 0, 2, 1.994f, true, "199%"},   {false, 0, 1, kNaN, true, "0%"},
      {false, 0, 1, 1e30f, true, "2147483520%"},
      {true, 0, 0.2f, 0.1f, true, "50%"},    {true, 0.5f, 2.0f, 1.0f, true, "66%"},
      {true, -1, 1, 1.0f, true, "50%"},      {true, -1, 1, -1.0f, true, "-50%"},
      {true, -1, 1, -0.999f, true, "-49%"},  // toward zero
      {true, 1, 1, 1.0f, true, ""},          // no range: no read-out
      {true, 0, 1, 0.5f, false, ""},         {true, 0, 1, kNaN, true, "0%"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.ffb ? "ffb " : "app ") + std::to_string(c.value) + " of " + std::to_string(c.low) +
                 ".." + std::to_string(c.high));
    float v = c.value;
    AppSlider* s = c.ffb ? static_cast<AppSlider*>(new BoundSlider<FfbSlider>(c.low, c.high, c.bound ? &v : nullptr))
                         : new BoundSlider<AppSlider>(c.low, c.high, c.bound ? &v : nullptr);
    s->captions[1].Assign("old");
    s->FormatValue();
    EXPECT_STREQ(s->captions[1].CStr(), c.text);
    delete s;
  }
  // An integer-bound slider reads its integer.
  int32_t n = 3;
  BoundSlider<FfbSlider> ffb(0, 4, nullptr, &n);
  ffb.FormatValue();
  EXPECT_STREQ(ffb.captions[1].CStr(), "75%");
  AppSlider unbound(0, 1);
  unbound.FormatValue();
  EXPECT_STREQ(unbound.captions[1].CStr(), "");
}

class GarageSliders : public ValueGizmoTest {
 protected:
  void SetUp() override {
    ValueGizmoTest::SetUp();
    gVehicleSetup = VehicleSetup();
    for (int32_t n : {5, 6, 9, 10, 27, 28, 29, 31}) {
      Range(gVehicleSetup.general[n], 0, 1, 9, 3);
      gVehicleSetup.general[n].defaultIndex = 3;
    }
    gVehicleSetup.custom = 0;
    gVehicleSetup.sliders[0] = 0.3f, gVehicleSetup.sliders[1] = 0.7f;
    for (int32_t i = 0; i < 4; ++i) {
      // Tracks 200..300, one above the other 50 apart.
      sliders_[i] = Place(new GarageSlider(i), 100, 100 + 50 * i, 300, 40, {{100, 10}, {200, 30}, {0, 0}, {100, 32}, {200, 40}});
      sliders_[i]->Init();
    }
  }
  GarageSlider* sliders_[4] = {};
};

TEST_F(GarageSliders, InitFollowsTheSetup) {
  EXPECT_FLOAT_EQ(sliders_[0]->value, 0.3f);
  EXPECT_FLOAT_EQ(sliders_[1]->value, 0.7f);
  EXPECT_EQ(sliders_[0]->ValueStringCount(), 1);
  EXPECT_STREQ(sliders_[0]->GetValueString(0), "CUSTOM");
  EXPECT_STREQ(sliders_[0]->captions[1].CStr(), "");
  Step(0, 0, -1);
  EXPECT_EQ(sliders_[0]->knob, 30);
  EXPECT_EQ(sliders_[1]->knob, 70);
  EXPECT_EQ(sliders_[1]->draggable, 1);
  // A preset elsewhere: the knob follows the setup.
  gVehicleSetup.sliders[2] = 0.25f;
  Step(-1, -1, -1, 2);
  EXPECT_EQ(sliders_[2]->knob, 25);
}

TEST_F(GarageSliders, ADetailedChangeShowsCustomUntilAPress) {
  Step(0, 0, -1);
  gVehicleSetup.SetGeneralSetting(27, 5);
  ASSERT_EQ(gVehicleSetup.custom, 1);
  Step(-1, -1, -1, 2);
  for (GarageSlider* s : sliders_) {
    EXPECT_STREQ(s->captions[1].CStr(), "CUSTOM");
    EXPECT_EQ(s->knob, 50);
    EXPECT_EQ(s->draggable, 0);
  }
  // A press on the balance slider at x 280: the setup leaves custom mode with the
  // four values, the knob follows the pointer, the release applies it.
  Step(280, 170, 1);
  EXPECT_EQ(gVehicleSetup.custom, 0);
  EXPECT_EQ(sliders_[1]->pressed, 1);
  EXPECT_EQ(sliders_[1]->knob, 80);
  EXPECT_STREQ(sliders_[1]->captions[1].CStr(), "");
  EXPECT_FLOAT_EQ(gVehicleSetup.sliders[1], 0.5f);  // the custom mode's centre, taken before the drag
  gVehicleSetup.estimateTexts[0][0] = '\0';
  Step(-1, -1, 0);
  EXPECT_EQ(sliders_[1]->pressed, 0);
  EXPECT_FLOAT_EQ(gVehicleSetup.sliders[1], 0.8f);
  EXPECT_STRNE(gVehicleSetup.estimateTexts[0], "");
  EXPECT_EQ(gVehicleSetup.general[31].index, 6);  // balance 0.8 of a 9-step setting from 3
}

TEST_F(GarageSliders, CursorKeysMoveAPixelAndApplyEachBatch) {
  GarageSlider* s = sliders_[0];
  app_.SetFocusGizmo(s);
  Step(0, 0, -1);
  ASSERT_EQ(s->knob, 30);
  for (int i = 1; i <= 3; ++i) {
    Keys({GenericSlider::kKeyRight});
    EXPECT_EQ(s->knob, 30 + i);
    EXPECT_FLOAT_EQ(gVehicleSetup.sliders[0], (30 + i) / 100.0f);
  }
  // One batch of three codes: three pixels, applied once with the last value.
  const int32_t codes[] = {GenericSlider::kKeyLeft, GenericSlider::kKeyLeft, 30, GenericSlider::kKeyLeft};
  EXPECT_TRUE(s->OnKeys(codes, 4));
  EXPECT_EQ(s->knob, 30);
  EXPECT_FLOAT_EQ(gVehicleSetup.sliders[0], 0.3f);
  // Other keys leave the setup alone, custom mode included.
  gVehicleSetup.custom = 1;
  const int32_t other[] = {30, 31};
  EXPECT_FALSE(s->OnKeys(other, 2));
  EXPECT_EQ(gVehicleSetup.custom, 1);
}

}  // namespace
