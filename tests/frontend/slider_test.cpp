// The knob slider and the slider over a variable: knob and value both ways,
// rounding, clamping, keys, dragging through the front-end driver, the fill, the
// knob and the captions drawn.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <string>

#include "frontend/slider.h"
#include "tests/frontend/value_gizmo_fixture.h"

namespace {

class RecordingKnobSlider : public GenericKnobSlider {
 public:
  void ValueFromKnob() override { ++values; }
  int32_t values = 0;
};

// Bound to a test integer (integer flag set) or a test float; null binds none.
class TestSlider : public GenericSlider {
 public:
  TestSlider(float low_, float high_, int32_t* i, float* f) : GenericSlider(low_, high_), int_(i), float_(f) {
    integer = i ? 1 : 0;
  }
  void* BoundVariable() override { return int_ ? static_cast<void*>(int_) : static_cast<void*>(float_); }
  int32_t FormatValue() override {
    ++formats;
    return 0;
  }
  int32_t formats = 0;

 private:
  int32_t* int_;
  float* float_;
};

class Sliders : public ValueGizmoTest {
 protected:
  // The gizmo 100..400 x 200..240; the track 200..300 x 210..230 (100 pixels);
  // CAPTION1 at (100, 180); CAPTION2 between (200, 232) and (300, 252).
  template <class S>
  S* Slider(S* s, int32_t track = 100) {
    Place(s, 100, 200, 300, 40,
          {{100, 10}, {static_cast<int16_t>(100 + track), 30}, {0, -20}, {100, 32}, {200, 52}});
    s->Init();
    return s;
  }
};

TEST_F(Sliders, KnobAndVariableBothWays) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  enum Action { kNone, kDrag, kRight, kLeft };
  const struct {
    const char* what;
    float low, high;
    bool integer;
    float value;  // the integer's too
    Action action;
    int32_t drag_x;
    float after;
    int32_t knob;
    uint8_t disabled;
  } kCases[] = {
      {"integer 5 of 0..10", 0, 10, true, 5, kNone, 0, 5, 50, 0},
      {"integer dragged to 33", 0, 10, true, 5, kDrag, 233, 3, 30, 0},
      {"integer dragged past the end", 0, 10, true, 5, kDrag, 390, 10, 100, 0},
      {"integer cursor right", 0, 10, true, 5, kRight, 0, 6, 60, 0},
      // -1 is written, the knob lands at -9, clamps to 0 and writes 0 back.
      {"integer cursor left at 0", 0, 10, true, 0, kLeft, 0, 0, 0, 0},
      {"integer above the range", 0, 10, true, 2000000000, kNone, 0, 10, 100, 0},
      {"float 0.4567 to hundredths", 0, 1, false, 0.4567f, kNone, 0, 0.46f, 46, 0},
      {"float 1.5 not rounded", 0, 2, false, 1.5f, kNone, 0, 1.5f, 75, 0},
      {"float 1.234 from its knob", 0, 2, false, 1.234f, kNone, 0, 1.24f, 62, 0},
      {"float cursor right moves a pixel", 0, 2, false, 1.0f, kRight, 0, 1.02f, 51, 0},
      {"float far above the range", 0, 1, false, 1e30f, kNone, 0, 1.0f, 100, 0},
      {"float far below the range", 0, 1, false, -1e30f, kNone, 0, 0.0f, 0, 0},
      {"high equals low", 1, 1, false, 1.0f, kNone, 0, 1.0f, 0, 1},
      {"high below low", 2, 1, true, 1, kNone, 0, 1, 0, 1},
  };
  // Each slider stays on the page (hidden), bound to its own variables.
  int32_t ints[std::size(kCases)] = {};
  float floats[std::size(kCases)] = {};
  for (size_t n = 0; n < std::size(kCases); ++n) {
    const auto& c = kCases[n];
    SCOPED_TRACE(c.what);
    int32_t& i = ints[n];
    float& f = floats[n];
    if (c.integer) i = static_cast<int32_t>(c.value);
    f = c.value;
    TestSlider* s = Slider(new TestSlider(c.low, c.high, c.integer ? &i : nullptr, c.integer ? nullptr : &f));
    app_.SetFocusGizmo(s);
    Step(0, 0, -1);  // one frame: the knob from the value
    if (c.action == kDrag) {
      Step(c.drag_x, 220, 1);
      Step(-1, -1, 0);
    } else if (c.action != kNone) {
      Keys({c.action == kRight ? GenericSlider::kKeyRight : GenericSlider::kKeyLeft});
    }
    if (c.integer) EXPECT_EQ(i, static_cast<int32_t>(c.after));
    else EXPECT_FLOAT_EQ(f, c.after);
    EXPECT_EQ(s->knob, c.knob);
    EXPECT_EQ(s->disabled, c.disabled);
    EXPECT_GT(s->formats, 0);
    s->SetVisible(0);
  }
  // The hundredths come from the rounding, not only from the knob: with the knob
  // already in place nothing is written back from it.
  float kept = 0.4567f;
  TestSlider* r = Slider(new TestSlider(0, 1, nullptr, &kept));
  r->Update();
  ASSERT_EQ(r->knob, 46);
  kept = 0.4567f;
  r->Update();
  EXPECT_EQ(r->knob, 46);
  EXPECT_FLOAT_EQ(kept, 0.46f);
  kept = 0.4549f;  // below the half: 0.45
  r->Update();
  EXPECT_FLOAT_EQ(kept, 0.45f);
  // Without a variable: knob 0 and disabled. NaN: knob 0.
  TestSlider* none = Slider(new TestSlider(0, 1, nullptr, nullptr));
  none->knob = 40;
  none->Update();
  EXPECT_EQ(none->knob, 0);
  EXPECT_EQ(none->disabled, 1);
  float nan = kNaN;
  TestSlider* n = Slider(new TestSlider(0, 1, nullptr, &nan));
  n->knob = 40;
  n->Update();
  EXPECT_EQ(n->knob, 0);
  EXPECT_EQ(nan, 0.0f);  // the knob moved, so the value came back from it
}

TEST_F(Sliders, NarrowTracksAndTheKnobClamp) {
  // A track of 5 pixels or less sets nothing.
  for (const int32_t track : {5, 6}) {
    SCOPED_TRACE(track);
    int32_t v = 7;
    TestSlider* s = Slider(new TestSlider(0, 10, &v, nullptr), track);
    s->knob = 3;
    s->ValueFromKnob();
    EXPECT_EQ(v, track > 5 ? 5 : 7);
  }
  // The knob stays within 0 .. the track's width (100, with the track at 200 .. 300).
  const struct {
    int32_t knob, clamped;
  } kCases[] = {{-3, 0}, {0, 0}, {60, 60}, {100, 100}, {101, 100}, {150, 100}, {250, 100}};
  RecordingKnobSlider* k = Slider(new RecordingKnobSlider);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.knob);
    k->knob = c.knob;
    k->values = 0;
    k->ClampKnob();
    EXPECT_EQ(k->knob, c.clamped);
    EXPECT_EQ(k->values, 1);
  }
  EXPECT_EQ(k->GetFraction(), 1.0f);
}

// Fill (yellow) from the gizmo's left to the knob's centre; the knob (cyan,
// 10 x 20) centred on GetLeft + knob; a slider that cannot be dragged draws no
// knob, its fill (knob / track) x the gizmo's width - 2, and ignores presses.
TEST_F(Sliders, FillKnobAndCaptionsDrawn) {
  RecordingKnobSlider* k = Slider(new RecordingKnobSlider);
  const struct {
    const char* what;
    uint8_t draggable;
    int32_t knob;
    std::pair<int, int> fill, knob_cols;
  } kCases[] = {
      {"draggable at 50", 1, 50, {100, 249}, {245, 254}},
      {"draggable at 0", 1, 0, {100, 199}, {195, 204}},
      {"fixed at 50", 0, 50, {100, 247}, {-1, -1}},   // 0.5 x 300 - 2 = 148
      {"fixed at 33", 0, 33, {100, 196}, {-1, -1}},   // 0.33f x 300 = 99.000004, 99 - 2 = 97
      {"fixed at 0", 0, 0, {-1, -1}, {-1, -1}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    k->SetDraggable(c.draggable);
    k->knob = c.knob;
    const gfx::Image img = DrawAlone(k);
    EXPECT_EQ(Columns(img, kYellow, 200, 208), c.fill);
    EXPECT_EQ(Columns(img, kCyan, 210, 230), c.knob_cols);
    if (c.draggable) {
      EXPECT_EQ(Count(img, kCyan, 0, 0, 800, 600), 200);
    }
  }
  k->SetDraggable(0);
  k->knob = 50;
  Step(280, 220, 1);
  Step(-1, -1, 0);
  EXPECT_EQ(k->knob, 50);
  EXPECT_EQ(k->dragging, 0);

  // CAPTION1 "Vol" (30 wide, white) at point 2, or ending at point 5; CAPTION2
  // "75%" (red) centred between points 3 and 4, else at the gizmo's right and top.
  k->captions[0].Assign("Vol");
  k->captions[1].Assign("75%");
  gfx::Image img = DrawAlone(k);
  auto c1 = Columns(img, kWhite, 180, 194), c2 = Columns(img, kRed, 235, 250);
  EXPECT_GE(c1.first, 100);
  EXPECT_LE(c1.second, 129);
  EXPECT_GE(c2.first, 233);  // 250 - 15, the glyphs' ink
  EXPECT_LE(c2.second, 264);
  EXPECT_NEAR((c2.first + c2.second + 1) / 2.0, 250.0, 2.0);
  // Point 5 given: CAPTION1 ends at x 250.
  k->offsetPoints.push_back({150, -20});
  img = DrawAlone(k);
  c1 = Columns(img, kWhite, 180, 194);
  EXPECT_GE(c1.first, 220);
  EXPECT_LE(c1.second, 249);
  EXPECT_LE(c1.first, 222);
  k->offsetPoints.resize(3);
  img = DrawAlone(k);
  // Without point 3 (nor 4): CAPTION2 from the gizmo's right (400) at its top (200).
  c2 = Columns(img, kRed, 200, 214);
  EXPECT_GE(c2.first, 400);
  EXPECT_LE(c2.first, 402);
}

}  // namespace
