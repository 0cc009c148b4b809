/*
 * Plays scripted mouse, wheel and key input into a front-end application, with time under the
 * test's control. Run goes through the steps; Step feeds its input and then calls Frame, which
 * advances the clock, polls the devices and lets the application react and draw. A step may end by
 * saving the back buffer as a PNG.
 */
#include "tests/support/front_end_driver.h"

#include <cstdio>

#include "engine/device.h"
#include "engine/vidman.h"
#include "frontend/options_app.h"
#include "frontend/screens/front_end_runner.h"
#include "platform/gfx/gfx.h"
#include "platform/gfx/picture.h"
#include "platform/gfx/picture_writer.h"
#include "presentation/util.h"
#include "shell/hwinput.h"
#include "shell/osman.h"
#include "tests/support/front_end_feed.h"
#include "tests/support/input_support.h"

namespace swtest {

namespace {
constexpr int32_t kMaxWheelNotches = 100;
}

// The screen must have its size by now, since the mouse bounds are taken from it once, here.
FrontEndDriver::FrontEndDriver(OptionsApp& app, float frame_s) : app_(app), frame_s_(frame_s) {
  plat::SetClock(&clock);
  script = OpenScriptedKeyboard();
  gHWInput.SetDefaultKeyModes();
  gHWInput.keyboard.modeWord = Keyboard::kFocusGame;
  gOSMan.keyboardFocus = true;
  gHWInput.mouse.captured = false;
  gHWInput.mouse.SetBounds(0, 0, ScreenWidth(), ScreenHeight());
}

// The platform holds a pointer to this object's clock, so it is withdrawn before the clock goes
// away.
FrontEndDriver::~FrontEndDriver() { plat::SetClock(nullptr); }

void FrontEndDriver::MouseMessage(int32_t layout_x, int32_t layout_y, plat::WindowMessage message, uintptr_t wparam) {
  FeedMouseMessage(layout_x, layout_y, ScreenWidth(), ScreenHeight(), message, wparam);
}

void FrontEndDriver::Frame() {
  // The clock counts microseconds: a frame of 1/16 s advances it by 62500.
  clock.Advance(static_cast<int64_t>(frame_s_ * 1e6f));
  gVidMan.frameTime = frame_s_;
  gHWInput.PollDevices(frame_s_);
  app_.ProcessInput();
  if (gFrontEndStatus == 5) app_.Draw(true);
  ++frames;
}

// A negative coordinate keeps the last mouse position, and a negative button value sends nothing,
// while 0 releases and a positive value presses. The move goes first so that clicks land at the
// new place. A step with keys needs at least one frame, because they are released after the first.
bool FrontEndDriver::Step(const DriverFrame& s) {
  using plat::WindowMessage;
  if (s.x >= 0 || s.y >= 0) {
    if (s.x >= 0) mouseX = s.x;
    if (s.y >= 0) mouseY = s.y;
    MouseMessage(mouseX, mouseY, WindowMessage::kMouseMove);
  }
  const struct {
    int8_t want;
    WindowMessage down, up;
  } kButtons[] = {{s.left, WindowMessage::kLeftDown, WindowMessage::kLeftUp},
                  {s.middle, WindowMessage::kMiddleDown, WindowMessage::kMiddleUp},
                  {s.right, WindowMessage::kRightDown, WindowMessage::kRightUp}};
  for (const auto& b : kButtons)
    if (b.want >= 0) MouseMessage(mouseX, mouseY, b.want ? b.down : b.up);
  // Each notch becomes a message of its own, so the cap bounds the loop; it also keeps the
  // negation below from overflowing.
  const int32_t notches = s.wheel < -kMaxWheelNotches ? -kMaxWheelNotches
                          : s.wheel > kMaxWheelNotches ? kMaxWheelNotches
                                                       : s.wheel;
  for (int32_t i = 0; i < (notches < 0 ? -notches : notches); ++i)
    MouseMessage(mouseX, mouseY, WindowMessage::kMouseWheel,
                 static_cast<uintptr_t>(static_cast<uint32_t>(notches < 0 ? -120 : 120)));
  plat::input::ScriptedDevice* kb = script && script->DeviceCount() > 0 ? &script->Dev(0) : nullptr;
  if (kb)
    for (int32_t code : s.keys) SetScriptedKey(*kb, code, true);
  for (int32_t i = 0; i < s.frames; ++i) {
    Frame();
    // Keys go up after their first frame: one press each.
    if (i == 0 && kb)
      for (int32_t code : s.keys) SetScriptedKey(*kb, code, false);
  }
  return s.shot.empty() || WriteBackBufferPng(s.shot);
}

bool FrontEndDriver::Run(const std::vector<DriverFrame>& steps) {
  bool ok = true;
  // Step stands on the left of the && so that later steps still run after one has failed.
  for (const DriverFrame& s : steps) ok = Step(s) && ok;
  return ok;
}

bool FrontEndDriver::WriteBackBufferPng(const std::string& path) {
  const gfx::Surface* bb = gVornDevice.Device() ? gVornDevice.Device()->GetBackBuffer() : nullptr;
  std::vector<uint8_t> png;
  if (!SurfacePng(bb, &png)) return false;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(png.data(), 1, png.size(), f) == png.size();
  // The file is closed even after a short write, and a failed close counts as failure because
  // buffered bytes may not be written until then.
  return std::fclose(f) == 0 && ok;
}

}  // namespace swtest
