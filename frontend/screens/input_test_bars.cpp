/*
 * Draws live bars for steering, throttle, brake and clutch, all fed from one shared set of
 * readings. Painting a bar scales its two layout points to the screen, draws the outline,
 * refreshes the readings and then fills the interior. Bars with an owner share one hardware read
 * per input frame, made by whichever paints first. The registration at the end must run before the
 * type registry can build these bars.
 */
#include "frontend/screens/input_test_bars.h"

#include <algorithm>
#include <cmath>

#include "engine/bitmap.h"
#include "engine/device.h"
#include "engine/vidman.h"
#include "frontend/options_app.h"
#include "frontend/screens/gizmo_types.h"
#include "shell/hwinput.h"

InputTestValues gInputTestValues;

void ResetInputTestValuesForTest() { gInputTestValues = InputTestValues{}; }

namespace {

constexpr int32_t kFirstBarType = 180, kLastBarType = 183;

// A layout coordinate on a screen of `pixels` across `layout` units, rounded.
int32_t Scaled(int32_t v, int32_t pixels, int32_t layout) {
  // Adding 0.5 before the floor rounds to nearest: 401 of 800 units on 1024 pixels is 513.28,
  // giving 513.
  return static_cast<int32_t>(std::floor(static_cast<double>(v) * pixels / layout + 0.5));
}

// round(value x span), held to 0..span whatever the reading.
int32_t Share(float value, int32_t span) {
  // Written as a negated test so that NaN also gives an empty bar.
  if (!(value > 0.0f) || span <= 0) return 0;
  const double n = std::floor(static_cast<double>(value) * span + 0.5);
  return n >= span ? span : static_cast<int32_t>(n);
}

}  // namespace

// Resetting the shared frame mark makes a new bar's first paint read afresh, even if the mark was
// left at the owner's current count.
InputTestBar::InputTestBar(int32_t axis_) : axis(axis_) { gInputTestValues.readFrame = -1; }

void InputTestBar::OnPageLeave() {
  if (owner) owner->ApplyControlPreset();
}

void InputTestBar::ReadControls() {
  InputTestValues& v = gInputTestValues;
  if (owner) {
    if (v.readFrame == owner->inputFrames) return;
    v.readFrame = owner->inputFrames;
  }
  // The request is shared and cleared here, so one bar serves it for all, before the controls are
  // evaluated.
  if (v.reinitialise) {
    v.reinitialise = false;
    gHWInput.CalibrateAxes();
    gHWInput.BindAllControls();
    gHWInput.SetDefaultKeyModes();
  }
  gHWInput.EvaluateControls();
  // Handbrake and gear are required by the call but dropped, as no bar shows them.
  float handbrake = 0.0f;
  int32_t gear = 0;
  gHWInput.GetVehicleControls(static_cast<float>(gVidMan.frameTime), v.steering, v.throttle, v.brake, handbrake,
                              v.clutch, gear);
  ++v.reads;
}

int32_t InputTestBar::Paint(int32_t& top_, int32_t& bottom_, int32_t& left_, int32_t& right_) {
  top_ = top, bottom_ = bottom, left_ = left, right_ = right;
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  if (!GetPointXY(0, &x0, &y0) || !GetPointXY(1, &x1, &y1)) {
    // Without both points nothing is drawn, yet the readings still advance.
    ReadControls();
    return -1;
  }
  VornBitmap* screen = gVornDevice.ScreenBitmap();
  if (screen) {
    const int32_t w = gVornDevice.ScreenWidth(), h = gVornDevice.ScreenHeight();
    x0 = Scaled(x0, w, 800), x1 = Scaled(x1, w, 800);
    y0 = Scaled(y0, h, 600), y1 = Scaled(y1, h, 600);
    if (x0 > x1) std::swap(x0, x1);
    if (y0 > y1) std::swap(y0, y1);
    // Clipped to the screen: the fills below stay inside what is drawn.
    x0 = std::clamp(x0, 0, std::max(w - 1, 0)), x1 = std::clamp(x1, 0, std::max(w - 1, 0));
    y0 = std::clamp(y0, 0, std::max(h - 1, 0)), y1 = std::clamp(y1, 0, std::max(h - 1, 0));
    screen->FillRect(x0, y0, x1 - x0 + 1, 1, kFrameColour);
    screen->FillRect(x0, y1, x1 - x0 + 1, 1, kFrameColour);
    screen->FillRect(x0, y0, 1, y1 - y0 + 1, kFrameColour);
    screen->FillRect(x1, y0, 1, y1 - y0 + 1, kFrameColour);
  }
  ReadControls();
  if (!screen) return 0;
  const int32_t inner_w = x1 - x0 - 1, inner_h = y1 - y0 - 1;
  if (inner_w <= 0 || inner_h <= 0) return 0;
  const InputTestValues& v = gInputTestValues;
  if (axis == kSteering) {
    // Each side is scaled to its own width: with x0 = 100 and x1 = 201 the centre is 151, leaving
    // 49 columns right and 50 left.
    const int32_t centre = x0 + 1 + inner_w / 2;
    screen->FillRect(centre, y0 + 1, 1, inner_h, kCentreColour);
    if (v.steering > 0.0f) {
      const int32_t n = Share(v.steering, x1 - 1 - centre);
      if (n > 0) screen->FillRect(centre + 1, y0 + 1, n, inner_h, kFillColour);
    } else if (v.steering < 0.0f) {
      const int32_t n = Share(-v.steering, centre - x0 - 1);
      if (n > 0) screen->FillRect(centre - n, y0 + 1, n, inner_h, kFillColour);
    }
    return 0;
  }
  // Any axis other than steering, throttle or brake shows the clutch.
  const float value = axis == kThrottle ? v.throttle : axis == kBrake ? v.brake : v.clutch;
  const int32_t n = Share(value, inner_h);
  // Fills upwards from the row just above the bottom edge.
  if (n > 0) screen->FillRect(x0 + 1, y1 - n, inner_w, n, kFillColour);
  return 0;
}

void RegisterInputTestBarTypes() {
  RegisterGizmoTypes(kFirstBarType, kLastBarType, [](const GizmoTypeEntry& e) -> BaseGizmo* {
    // The type's first argument selects the axis, or 0 if it has none.
    return new InputTestBar(e.argCount > 0 ? e.args[0] : 0);
  });
}
