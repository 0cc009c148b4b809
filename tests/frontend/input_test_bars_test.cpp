// The controls page's test bars, built by the factory on a fixture page, with
// controller 1 scripted and every driving control bound to an axis of its own:
// one reading per front-end frame, the re-initialisation on page entry, the
// preset on page leave, clipping; and the frames written as PNG with their raw
// readings for tests/frontend/test_input_bars.py, which computes every bar from
// the readings and the profile on its own.
#include "frontend/screens/input_test_bars.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "frontend/options_page.h"
#include "frontend/surfaces.h"
#include "net/NetComm.h"
#include "net/net_comm_impl.h"
#include "shell/hwinput.h"
#include "shell/plrfile.h"
#include "tests/frontend/osc_fixture.h"
#include "tests/support/front_end_driver.h"

namespace {

using swtest::DriverFrame;

constexpr int32_t kAccelerate = 0, kBrake = 1, kSteerLeft = 2, kSteerRight = 3, kClutch = 6;
constexpr int32_t kAxes = 4;  // X steering, Y throttle, Z brake, RX clutch
constexpr float kDeadZone[kAxes] = {0.1f, 0.05f, 0.0f, 0.08f};
constexpr float kSensitivity[kAxes] = {0.5f, 0.35f, 0.6f, 0.5f};
constexpr int32_t kRangeMax = 65535;

// The four bars (offset points from each gizmo's corner; the throttle's come in
// reverse order) and a bar running off the screen on a page of its own.
const char* const kScreen = R"(
LAYER="NORMAL"
{
  NAME="MAIN"
  PAGE=""
  {
    NAME="CONTROLS"
    GIZMO="APP_Picture_TestSteering"
    {
      NAME="STEERING"
      POS-W-H=(100, 100, 301, 41)
      OFFSET=(0, 0)
      OFFSET=(301, 41)
    }
    GIZMO="APP_Picture_TestThrottle"
    {
      NAME="THROTTLE"
      POS-W-H=(450, 100, 40, 200)
      OFFSET=(40, 200)
      OFFSET=(0, 0)
    }
    GIZMO="APP_Picture_TestBrake"
    {
      NAME="BRAKE"
      POS-W-H=(520, 100, 37, 173)
      OFFSET=(0, 0)
      OFFSET=(37, 173)
    }
    GIZMO="APP_Picture_TestClutch"
    {
      NAME="CLUTCH"
      POS-W-H=(600, 120, 41, 199)
      OFFSET=(0, 0)
      OFFSET=(41, 199)
    }
  }
  PAGE=""
  {
    NAME="EDGE"
    GIZMO="APP_Picture_TestThrottle"
    {
      NAME="OFFSCREEN"
      POS-W-H=(760, 500, 80, 150)
      OFFSET=(0, 0)
      OFFSET=(80, 150)
    }
  }
  PAGE=""
  {
    NAME="OTHER"
  }
}
)";

// Readings towards a calibrated value of about `v` (the check computes the exact one).
int32_t RawFor(int32_t axis, float v) {
  const double centre = kRangeMax / 2.0, half_band = kRangeMax * kDeadZone[axis] / 2.0;
  const double travel = centre - half_band;
  const double r = v == 0.0f ? centre : v > 0 ? centre + half_band + v * travel : centre - half_band + v * travel;
  return static_cast<int32_t>(std::lround(std::clamp(r, 1.0, double{kRangeMax})));
}

class InputTestBars : public OscTest {
 protected:
  virtual int32_t Width() const { return 800; }
  void SetUp() override {
    OscTest::SetUp();
    if (Width() != 800) ReopenScreen(Width(), Width() * 3 / 4);
    gNetComm.Impl().dedicatedFlag = false;
    gPlayerFile.ResetForTest();
    gPlayerFile.RegisterSettings();
    for (int32_t a = 0; a < kAxes; ++a) {
      gPlayerFile.axisCenter[0][a].value = 0.5f;
      gPlayerFile.axisDeadZone[0][a].value = kDeadZone[a];
      gPlayerFile.axisSensitivity[0][a].value = kSensitivity[a];
    }
    gPlayerFile.controls[kSteerLeft].Set(1, 2);   // JOY1 X-
    gPlayerFile.controls[kSteerRight].Set(1, 1);  // JOY1 X+
    gPlayerFile.controls[kAccelerate].Set(1, 3);  // JOY1 Y+
    gPlayerFile.controls[kBrake].Set(1, 5);       // JOY1 Z+
    gPlayerFile.controls[kClutch].Set(1, 7);      // JOY1 RX+
    PillowBackground();
    ASSERT_EQ(Load(kScreen), 0) << ErrorFile();
    SurfaceEntry* bg = game_.LoadSurface("bg.tga", true, false, true);
    ASSERT_NE(bg, nullptr);
    for (const char* page : {"CONTROLS", "EDGE", "OTHER"}) game_.FindPage(page)->SetBackground(bg);
    ASSERT_EQ(game_.GotoPage("OTHER", 0), 1);
    driver_ = std::make_unique<swtest::FrontEndDriver>(game_);
    pad_ = driver_->script->AddController("Pad", 0, 16);
    for (int32_t& a : Pad().state.axes) a = kRangeMax / 2;
    gHWInput.layerForTest = [s = driver_->script](int32_t&) { return plat::input::MakeScriptedLayer(s); };
    ASSERT_EQ(gHWInput.Setup(), 0);
    gHWInput.Init();
    gHWInput.keyboard.modeWord = Keyboard::kFocusGame;
    Frames(1);
  }
  void TearDown() override {
    driver_.reset();
    OscTest::TearDown();
  }
  void PillowBackground() {
    std::string out;
    ASSERT_EQ(Python("import numpy as np\nfrom PIL import Image\n"
                     "a = np.zeros((600, 800, 3), np.uint8); a[:] = (64, 96, 128)\n"
                     "Image.fromarray(a, 'RGB').save('bg.tga')\n",
                     &out),
              0)
        << out;
  }
  plat::input::ScriptedDevice& Pad() { return driver_->script->Dev(pad_); }
  void Frames(int32_t n) {
    DriverFrame f;
    f.frames = n;
    driver_->Step(f);
  }
  void Set(float steering, float throttle, float brake, float clutch) {
    Pad().state.axes[0] = RawFor(0, steering);
    Pad().state.axes[1] = RawFor(1, throttle);
    Pad().state.axes[2] = RawFor(2, brake);
    Pad().state.axes[3] = RawFor(3, clutch);
  }
  // Pixels of the back buffer with this RGB colour inside a rectangle (inclusive).
  int32_t Count(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t rgb) {
    const gfx::Image img = Screen();
    int32_t n = 0;
    for (int32_t y = y0; y <= y1; ++y)
      for (int32_t x = x0; x <= x1; ++x)
        if ((img.argb[static_cast<size_t>(y) * img.width + x] & 0xFFFFFFu) == rgb) ++n;
    return n;
  }

  std::unique_ptr<swtest::FrontEndDriver> driver_;
  int32_t pad_ = 0;
};

TEST_F(InputTestBars, OneReadingPerFrameAndTheReinitialisationOnce) {
  EXPECT_EQ(gInputTestValues.readFrame, -1) << "every bar's creation";
  gHWInput.controls[kAccelerate].kind = ControlBinding::kKey;
  gHWInput.keyboard.keyModes[29] = 7;
  gHWInput.controllers[0].deadZone[1] = 0.0f;
  Frames(2);
  EXPECT_EQ(gHWInput.controls[kAccelerate].kind, ControlBinding::kKey) << "no reading off the page";
  EXPECT_EQ(gInputTestValues.reads, 0);
  ASSERT_EQ(game_.GotoPage("CONTROLS", 0), 1);
  Set(0.4f, 0.75f, 0.25f, 1.0f);
  Frames(1);
  // The entry runs before the frame's paint, which takes the reading.
  EXPECT_FALSE(gInputTestValues.reinitialise);
  EXPECT_EQ(gHWInput.controls[kAccelerate].kind, ControlBinding::kAxis) << "every control bound";
  EXPECT_EQ(gHWInput.keyboard.keyModes[29], 2) << "the default key modes";
  EXPECT_FLOAT_EQ(gHWInput.controllers[0].deadZone[1], kDeadZone[1]) << "the axes calibrated";
  // Once: the profile changing afterwards calibrates nothing until the next entry.
  gPlayerFile.axisDeadZone[0][1].value = 0.5f;
  const int32_t reads = gInputTestValues.reads;
  Frames(3);
  EXPECT_FLOAT_EQ(gHWInput.controllers[0].deadZone[1], kDeadZone[1]);
  EXPECT_EQ(gInputTestValues.reads, reads + 3) << "four bars, one reading a frame";
  EXPECT_EQ(gInputTestValues.readFrame, game_.inputFrames);
  EXPECT_GT(gInputTestValues.throttle, 0.6f);
  EXPECT_GT(gInputTestValues.steering, 0.3f);
  EXPECT_FLOAT_EQ(gInputTestValues.clutch, 1.0f);
}

TEST_F(InputTestBars, RestDrawsNoFillAndLeavingAppliesThePreset) {
  ASSERT_EQ(game_.GotoPage("CONTROLS", 0), 1);
  Set(0.0f, 0.0f, 0.0f, 0.0f);
  Frames(3);
  EXPECT_EQ(gInputTestValues.steering, 0.0f);
  EXPECT_EQ(gInputTestValues.throttle, 0.0f);
  // Inside the steering bar (101..400, 101..140) only the centre column; nothing in the throttle's.
  EXPECT_EQ(Count(101, 101, 400, 140, 0xFF0000u), 0);
  EXPECT_EQ(Count(101, 101, 400, 140, 0x0000FFu), 40);
  EXPECT_EQ(Count(251, 101, 251, 140, 0x0000FFu), 40);
  EXPECT_EQ(Count(451, 101, 489, 299, 0xFF0000u), 0);
  EXPECT_EQ(Count(450, 100, 490, 100, 0x000000u), 41) << "the throttle's frame";
  Set(0.0f, 1.0f, 0.0f, 0.0f);
  Frames(1);
  EXPECT_EQ(Count(451, 101, 489, 299, 0xFF0000u), 39 * 199);
  gHWInput.keyboard.keyModes[29] = 0;
  ASSERT_EQ(game_.GotoPage("OTHER", 0), 1);
  EXPECT_EQ(gHWInput.keyboard.keyModes[29], 2) << "the control preset's level keys";
}

TEST_F(InputTestBars, ClippedToTheScreenAndFillsHeldToTheBar) {
  ASSERT_EQ(game_.GotoPage("EDGE", 0), 1);
  Set(0.0f, 1.0f, 0.0f, 0.0f);
  Frames(3);
  // The bar (760, 500)-(840, 650) ends at the screen's last column and row.
  EXPECT_EQ(Count(760, 500, 799, 500, 0x000000u), 40);
  EXPECT_EQ(Count(799, 500, 799, 599, 0x000000u), 100);
  EXPECT_EQ(Count(761, 501, 798, 598, 0xFF0000u), 38 * 98);
  // A reading past its range fills the bar and no more.
  auto* bar = dynamic_cast<InputTestBar*>(game_.FindGizmo("OFFSCREEN"));
  ASSERT_NE(bar, nullptr);
  gInputTestValues.throttle = 7.5f;
  VornBitmap* screen = gVornDevice.ScreenBitmap();
  screen->FillRect(0, 0, 800, 600, 0xFF204060u);
  int32_t t = 0, b = 0, l = 0, r = 0;
  bar->Paint(t, b, l, r);  // this frame's reading is taken: the value stays
  EXPECT_EQ(Count(0, 0, 799, 599, 0xFF0000u), 38 * 98);
  gInputTestValues.throttle = -3.0f;
  screen->FillRect(0, 0, 800, 600, 0xFF204060u);
  bar->Paint(t, b, l, r);
  EXPECT_EQ(Count(0, 0, 799, 599, 0xFF0000u), 0);
}

class InputTestBarFrames : public InputTestBars, public testing::WithParamInterface<int32_t> {
 protected:
  int32_t Width() const override { return GetParam(); }
};

// For the Python check: four frames at each size, the raw readings beside them.
TEST_P(InputTestBarFrames, WrittenWithTheirReadings) {
  const int32_t width = Width(), height = width * 3 / 4;
  const char* out_env = std::getenv("SW_BARS_OUT");
  const std::string out = out_env && *out_env ? std::string(out_env) + "/" : Path("");
  ASSERT_EQ(game_.GotoPage("CONTROLS", 0), 1);
  Frames(2);
  std::string manifest = "screen " + std::to_string(width) + " " + std::to_string(height) + "\n";
  for (const char* name : {"STEERING", "THROTTLE", "BRAKE", "CLUTCH"}) {
    const BaseGizmo* g = game_.FindGizmo(name);
    ASSERT_NE(g, nullptr) << name;
    manifest += std::string("bar ") + name + " " + std::to_string(g->GetPointX(0)) + " " +
                std::to_string(g->GetPointY(0)) + " " + std::to_string(g->GetPointX(1)) + " " +
                std::to_string(g->GetPointY(1)) + "\n";
  }
  for (int32_t a = 0; a < kAxes; ++a) {
    char line[160];
    std::snprintf(line, sizeof line, "axis %d 0 %d %a %a %a\n", a, kRangeMax, gPlayerFile.axisCenter[0][a].value,
                  gPlayerFile.axisDeadZone[0][a].value, gPlayerFile.axisSensitivity[0][a].value);
    manifest += line;
  }
  const float steering[] = {-0.5f, 0.0f, 0.4f, 1.0f};
  for (int32_t i = 0; i < 4; ++i) {
    Set(steering[i], 0.75f, 0.25f, 1.0f);
    Frames(1);
    const std::string png = "bars_" + std::to_string(width) + "_" + std::to_string(i) + ".png";
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(gfx::WritePng(Screen(), bytes));
    ASSERT_TRUE(swtest::WriteFile(out + png, std::string(bytes.begin(), bytes.end())));
    manifest += "frame " + png;
    for (int32_t a = 0; a < kAxes; ++a) manifest += " " + std::to_string(Pad().state.axes[a]);
    manifest += "\n";
  }
  ASSERT_TRUE(swtest::WriteFile(out + "bars_" + std::to_string(width) + ".txt", manifest));
}

INSTANTIATE_TEST_SUITE_P(Sizes, InputTestBarFrames, testing::Values(800, 1024));

}  // namespace
