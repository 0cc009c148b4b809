// The mouse state: moves clamped to the bounds with the whole motion counted, the
// captured pointer held at the centre and put back to the window's centre, buttons,
// wheel notches, and bounds that are empty or reversed.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "engine/vidman.h"
#include "platform/window.h"
#include "shell/hwinput.h"
#include "shell/mouse_state.h"
#include "shell/osman.h"
#include "tests/support/reset_managers.h"

namespace {

// The tests write to the global gOSMan and gHWInput, so the managers are reset on both sides of
// each one.
class MouseStateTest : public ::testing::Test {
 protected:
  void SetUp() override { swtest::ResetAllManagers(); }
  void TearDown() override { swtest::ResetAllManagers(); }
};

TEST_F(MouseStateTest, MessagesFromBounds800By600) {
  struct Step {
    const char* name;
    bool captured;
    int32_t x_px, y_px, kind, value;
    int32_t x, y, motionX, motionY;
    float normalisedX;
    int32_t pointerX, pointerY;  // where the system pointer was put
  };
  // One MouseState runs through all rows, so their order matters. Motion adds the raw distance
  // from the last held position, before clamping: from the centre at 400, 300 to 900, -50 gives
  // 500, -350, though the position stops at 800, 0. Moving on to 100, 200 adds -700 and 200, which
  // makes -200, -150. While captured, each distance is taken from the centre: 700 - 400 adds 300
  // to -130.
  const Step steps[] = {
      {"outside: on the nearest bound", false, 900, -50, -1, 0, 800, 0, 500, -350, 2.0f, 0, 0},
      {"no movement: nothing", false, 800, 0, -1, 0, 800, 0, 500, -350, 2.0f, 0, 0},
      {"inside", false, 100, 200, -1, 0, 100, 200, -200, -150, 0.25f, 0, 0},
      {"a kind above 3 moves too", false, 120, 200, 7, 1, 120, 200, -180, -150, 0.3f, 0, 0},
      {"captured: held at the centre", true, 170, 250, -1, 0, 400, 300, -130, -100, 1.0f, 410, 320},
      {"captured: more motion", true, 700, 300, -1, 0, 400, 300, 170, -100, 1.0f, 410, 320},
      {"released", false, -5, 700, -1, 0, 0, 600, -235, 300, 0.0f, 410, 320},
  };
  // The window's centre on the desktop is (10 + 810) / 2 = 410 and (20 + 620) / 2 = 320, where a
  // captured move puts the system pointer. The offset keeps it distinct from the centre of the
  // bounds, 400, 300.
  gOSMan.windowRect = plat::Rect{10, 20, 810, 620};
  MouseState m;
  m.SetBounds(0, 0, 800, 600);
  EXPECT_EQ(m.x, 400);
  EXPECT_EQ(m.y, 300);
  // The scale maps the width to 0 to 2: x = 100 gives 100 * 2 / 800 = 0.25.
  EXPECT_EQ(m.xScale, 2.0f / 800.0f);
  EXPECT_EQ(m.yScale, 2.0f / 600.0f);
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    m.captured = s.captured;
    m.OnWindowMessage(s.x_px, s.y_px, s.kind, s.value);
    EXPECT_EQ(m.x, s.x);
    EXPECT_EQ(m.y, s.y);
    EXPECT_EQ(m.motionX, s.motionX);
    EXPECT_EQ(m.motionY, s.motionY);
    EXPECT_FLOAT_EQ(m.normalisedX, s.normalisedX);
    EXPECT_FLOAT_EQ(m.normalisedY, static_cast<float>(s.y) * 2.0f / 600.0f);
    int32_t px = -1, py = -1;
    plat::GetCursorPos(px, py);
    EXPECT_EQ(px, s.pointerX);
    EXPECT_EQ(py, s.pointerY);
  }
}

TEST_F(MouseStateTest, ButtonsAndWheel) {
  MouseState m;
  m.SetBounds(0, 0, 800, 600);
  struct Step {
    int32_t kind, value, left, middle, right;
  };
  // Kinds 0, 1 and 2 are left, middle and right; value 1 presses and 0 releases. Each row changes
  // one button and expects the others to be kept.
  const Step steps[] = {{0, 1, 1, 0, 0}, {2, 1, 1, 0, 1}, {1, 1, 1, 1, 1}, {0, 0, 0, 1, 1}, {1, 0, 0, 0, 1}};
  for (const Step& s : steps) {
    m.OnWindowMessage(5, 5, s.kind, s.value);
    EXPECT_EQ(m.leftButton, s.left);
    EXPECT_EQ(m.middleButton, s.middle);
    EXPECT_EQ(m.rightButton, s.right);
  }
  EXPECT_EQ(m.x, 400);  // a button leaves the position alone
  for (int32_t notch : {1, 1, -1}) m.OnWindowMessage(0, 0, MouseState::kWheel, notch);
  // Notches add up, 1 + 1 - 1 = 1, and taking them clears the count, so the second call gives 0.
  EXPECT_EQ(m.TakeWheelSteps(), 1);
  EXPECT_EQ(m.TakeWheelSteps(), 0);
}

TEST_F(MouseStateTest, EmptyAndReversedBounds) {
  struct Case {
    const char* name;
    int32_t l, t, r, b;
    int32_t centreX, centreY;
    int32_t x_px, y_px, x, y;
    float xScale;
  };
  // The centre is half the sum rounded down: -3 + 0 gives -2, not -1. The scale is 1 over half the
  // width: 3 gives 1 / 1.5, a reversed width of -1 gives -2, and a zero width gives 0 in place of
  // a division by zero. The extreme width, 4294967295, does not fit in 32 bits.
  const Case cases[] = {
      {"zero size: scale 0", 0, 0, 0, 0, 0, 0, 30, 40, 0, 0, 0.0f},
      {"before a display: 0, 0, -1, -1", 0, 0, -1, -1, -1, -1, 30, -40, 0, 0, -2.0f},
      {"odd sum floors", -3, -3, 0, 0, -2, -2, 1, 1, 0, 0, 1.0f / 1.5f},
      {"extreme", INT_MIN, INT_MIN, INT_MAX, INT_MAX, -1, -1, INT_MAX, INT_MIN, INT_MAX, INT_MIN,
       1.0f / (4294967295.0f * 0.5f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MouseState m;
    m.SetBounds(c.l, c.t, c.r, c.b);
    EXPECT_EQ(m.x, c.centreX);
    EXPECT_EQ(m.y, c.centreY);
    EXPECT_FLOAT_EQ(m.xScale, c.xScale);
    m.OnWindowMessage(c.x_px, c.y_px, MouseState::kMove, 0);
    EXPECT_EQ(m.x, c.x);
    EXPECT_EQ(m.y, c.y);
    EXPECT_FLOAT_EQ(m.normalisedX, static_cast<float>(c.x) * c.xScale);
    // A NaN is unequal to itself, so this fails for one.
    EXPECT_EQ(m.normalisedX, m.normalisedX) << "not a number";
  }
}

// Restart takes the display mode's size.
TEST_F(MouseStateTest, RestartSetsTheDisplayBounds) {
  const int32_t w = gDisplayWidth, h = gDisplayHeight;
  gDisplayWidth = 1024;
  gDisplayHeight = 767;
  gHWInput.Restart();
  // A copy, taken so that the display globals can be put back before the checks run. The odd
  // height of 767 puts the centre at 383.
  const MouseState m = gHWInput.mouse;
  gDisplayWidth = w, gDisplayHeight = h;
  EXPECT_EQ(m.right, 1024);
  EXPECT_EQ(m.bottom, 767);
  EXPECT_EQ(m.x, 512);
  EXPECT_EQ(m.y, 383);
}

}  // namespace
