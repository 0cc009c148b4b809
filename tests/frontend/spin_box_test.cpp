// The generic spin box: press zones of the three arrow arrangements, release,
// the held-arrow repeat on the frame clock, keys, the per-frame state and the
// value and caption drawn. Pointer and keys go through the front-end driver.
#include <gtest/gtest.h>

#include <string>

#include "frontend/spin_box.h"
#include "tests/frontend/value_gizmo_fixture.h"

namespace {

// Records its steps ("<" previous, ">" next) and value presses ("V").
class RecordingSpinBox : public GenericSpinBox {
 public:
  using GenericSpinBox::GenericSpinBox;
  int32_t OnValuePress() override {
    calls += 'V';
    return 0;
  }
  void Step(int32_t direction) override { calls += direction == kNext ? '>' : '<'; }
  int32_t PressHook() override { return pressHook; }
  int32_t ReleaseHook() override { return releaseHook; }
  int32_t Sync() override {
    syncState = state;
    ++syncs;
    return 0;
  }
  std::string calls;
  int32_t pressHook = 0, releaseHook = 0;
  int32_t syncs = 0, syncState = -1;
};

class SpinBoxes : public ValueGizmoTest {
 protected:
  // The gizmo 100..500 x 100..130; the value between x 200 and 400 (mirrored: the
  // points swapped, left 400 and right 200); the caption between (100, 135) and
  // (500, 150).
  RecordingSpinBox* Box(int32_t arrangement, bool mirrored = false) {
    auto* b = new RecordingSpinBox(arrangement);
    const BaseGizmo::OffsetPoint l{100, 0}, r{300, 30};
    Place(b, 100, 100, 400, 30, {mirrored ? r : l, mirrored ? l : r, {0, 35}, {400, 50}});
    AddProbeActions(b);
    return b;
  }
};

TEST_F(SpinBoxes, PressZonesOfTheThreeArrangements) {
  const struct {
    int32_t arrangement;
    bool mirrored;
    int32_t x;
    int32_t state;  // after the press; 2 is the hover the pointer's move gave
    const char* calls;
    uint8_t editing;
    int32_t released;  // the state after the release
  } kCases[] = {
      {0, false, 150, 3, "<", 0, 1},  {0, false, 200, 2, "", 0, 2},   {0, false, 300, 2, "", 0, 2},
      {0, false, 400, 2, "", 0, 2},   {0, false, 450, 4, ">", 0, 1},  {1, false, 150, 3, "<", 0, 1},
      {1, false, 200, 4, ">", 0, 1},  {1, false, 399, 4, ">", 0, 1},  {1, false, 400, 4, ">V", 1, 1},
      {1, false, 450, 4, ">V", 1, 1}, {2, false, 201, 4, "<", 0, 1},  {2, false, 450, 4, "<", 0, 1},
      {2, false, 200, 3, ">V", 1, 1}, {2, false, 150, 3, ">V", 1, 1}, {2, true, 300, 3, ">", 0, 1},
      {2, true, 200, 3, ">V", 1, 1},  {2, true, 450, 4, "<", 0, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.arrangement) + (c.mirrored ? " mirrored" : "") + " x " + std::to_string(c.x));
    RecordingSpinBox* b = Box(c.arrangement, c.mirrored);
    Step(c.x, 115, -1);
    ASSERT_EQ(b->state, 2);
    Actions();
    Step(-1, -1, 1);
    EXPECT_EQ(b->state, c.state);
    EXPECT_EQ(b->calls, c.calls);
    EXPECT_EQ(b->editing, c.editing);
    EXPECT_EQ(Actions(), "C");  // the CLICK chain runs in every zone
    Step(-1, -1, 0);
    EXPECT_EQ(b->state, c.released);
    EXPECT_EQ(Actions(), "R");
    Step(0, 0, -1);  // away, so the next box starts unhovered
    b->SetVisible(0);
  }
}

TEST_F(SpinBoxes, HooksDisabledAndTypedKeys) {
  RecordingSpinBox* b = Box(0);
  app_.mouseX = 150, app_.mouseY = 115;
  b->pressHook = 1;
  Actions();
  EXPECT_EQ(b->OnPress(), 0);
  EXPECT_EQ(b->calls, "<");
  EXPECT_EQ(Actions(), "");
  b->releaseHook = 1;
  EXPECT_EQ(b->OnRelease(), 0);
  EXPECT_EQ(b->state, 1);
  EXPECT_EQ(Actions(), "");
  b->SetDisabled(1);
  EXPECT_EQ(b->OnPress(), -1);
  EXPECT_EQ(b->OnRelease(), -1);
  EXPECT_EQ(b->OnHold(), -1);
  EXPECT_EQ(b->calls, "<");

  // A focused spin box takes no typed key: "5" neither changes the text nor is handled.
  b->SetDisabled(0);
  b->SetText("3");
  app_.SetFocusGizmo(b);
  app_.keyCalls.clear();
  Keys({6});
  EXPECT_STREQ(b->GetText(), "3");
  ASSERT_FALSE(app_.keyCalls.empty());
  EXPECT_EQ(app_.keyCalls[0].handled, 0);
}

// Frames of 0.1 s: the press steps once; the held arrow waits until its timer
// reaches 0.85 s (0.9 s in the ninth held frame), then takes half of what lies
// past 0.75 s back with each repeat, which keeps it above 0.85: a step a frame.
TEST_F(SpinBoxes, HeldArrowRepeatsOnTheFrameClock) {
  RecordingSpinBox* b = Box(0);
  Step(450, 115, -1);
  Step(-1, -1, 1);
  ASSERT_EQ(b->calls, ">");
  std::string per_frame;
  for (int i = 0; i < 12; ++i) {
    const size_t before = b->calls.size();
    Step(-1, -1, -1);
    per_frame += std::to_string(b->calls.size() - before);
  }
  EXPECT_EQ(per_frame, "000000001111");
  EXPECT_EQ(b->calls, ">>>>>");
  Step(-1, -1, 0);

  // One frame of 4 s: 3.25 s past 0.75, doubled and truncated, held to 5.
  const struct {
    const char* what;
    uint8_t repeat, disabled;
    int32_t state;
    float frame_s;
    int32_t result;
    size_t steps;
  } kCases[] = {
      {"4 s", 1, 0, 3, 4.0f, 0, 5},          {"1.2 s", 1, 0, 4, 1.2f, 0, 1},
      {"below the delay", 1, 0, 3, 0.8f, 0, 0}, {"auto-repeat off", 0, 0, 3, 4.0f, -1, 0},
      {"disabled", 1, 1, 3, 4.0f, -1, 0},     {"not on an arrow", 1, 0, 2, 4.0f, 0, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    b->calls.clear();
    b->autoRepeat = c.repeat;
    b->disabled = c.disabled;
    b->state = c.state;
    b->holdTimer_s = 0.0f;
    app_.frameTime_s = c.frame_s;
    EXPECT_EQ(b->OnHold(), c.result);
    EXPECT_EQ(b->calls.size(), c.steps);
  }
}

TEST_F(SpinBoxes, UpdateStatesAndInitAlignment) {
  const struct {
    const char* what;
    int32_t before;
    uint8_t disabled;
    bool inside;
    int32_t after;
  } kCases[] = {
      {"normal, inside", 0, 0, true, 2},   {"normal, outside", 0, 0, false, 0}, {"pressed, inside", 3, 0, true, 3},
      {"pressed, outside", 4, 0, false, 0}, {"released, inside", 1, 0, true, 1}, {"disabled", 2, 1, true, 5},
      {"enabled again", 5, 0, true, 0},
  };
  RecordingSpinBox* b = Box(0);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    b->state = c.before;
    b->disabled = c.disabled;
    app_.mouseX = c.inside ? 300 : 50, app_.mouseY = 115;
    b->syncs = 0;
    EXPECT_EQ(b->Update(), 0);
    EXPECT_EQ(b->state, c.after);
    EXPECT_EQ(b->syncs, 1);
    EXPECT_EQ(b->syncState, c.after);  // Sync runs last
  }
  const struct {
    const char* caption2;
    int32_t alignment;
  } kAlign[] = {{"L", 0}, {"r", 1}, {"C", 2}, {"x", 2}, {"", 2}, {"l", 0}, {"left", 0}};
  for (const auto& a : kAlign) {
    SCOPED_TRACE(a.caption2);
    b->captions[1].Assign(a.caption2);
    b->Init();
    EXPECT_EQ(b->textAlignment, a.alignment);
  }
}

// Arrangement 0: the value centred between the arrows, cut to their distance; the
// caption in FONT2 (red) between points 2 and 3, placed by the alignment.
TEST_F(SpinBoxes, ValueAndCaptionDrawn) {
  RecordingSpinBox* b = Box(0);
  b->captions[0].Assign("Laps");  // 40 wide
  const struct {
    const char* value;
    int32_t style;
    uint32_t colour;
    int32_t alignment;
    std::pair<int, int> value_ink, caption_ink;  // first and last inked columns
  } kCases[] = {
      // "10": 20 wide, centred on 300; glyph ink spans the cell's 10 columns less the last.
      {"10", 0, kWhite, 0, {290, 309}, {100, 139}},
      {"10", 1, kRed, 1, {290, 309}, {460, 499}},
      {"10", 2, kGreen, 2, {290, 309}, {280, 319}},
      // 25 glyphs cut to 20 (200 wide), centred.
      {"ABCDEFGHIJKLMNOPQRSTUVWXY", 0, kWhite, 0, {200, 399}, {100, 139}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.value) + " style " + std::to_string(c.style));
    b->SetText(c.value);
    b->textStyle = c.style;
    b->textAlignment = c.alignment;
    const gfx::Image img = DrawAlone(b);
    const auto value = Columns(img, c.colour, 100, 130);
    EXPECT_GE(value.first, c.value_ink.first);
    EXPECT_LE(value.second, c.value_ink.second);
    EXPECT_LE(value.first, c.value_ink.first + 2);
    EXPECT_GE(value.second, c.value_ink.second - 2);
    const auto caption = Columns(img, kRed, 135, 150);
    EXPECT_GE(caption.first, c.caption_ink.first);
    EXPECT_LE(caption.second, c.caption_ink.second);
    EXPECT_LE(caption.first, c.caption_ink.first + 2);
    EXPECT_GE(caption.second, c.caption_ink.second - 2);
  }
}

}  // namespace
