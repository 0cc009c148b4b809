// The screen tests' driver: scripted mouse and keys fed frame by frame through
// the program's own input path (window messages into the mouse state, the
// scripted keyboard polled by the input manager), then the front end's frame
// steps, on a manual clock; the back buffer as PNG on request.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/input/scripted_layer.h"
#include "platform/window.h"

class OptionsApp;

namespace swtest {

// One step of a script: applied, then `frames` frames run.
struct DriverFrame {
  int32_t x = -1, y = -1;                 // move the mouse to this layout point; -1 stays
  int8_t left = -1, middle = -1, right = -1;  // 1 down, 0 up, -1 as it is
  int32_t wheel = 0;                       // notches, negative towards the player
  // Codes with their flag bits: down for the step's first frame, up from its
  // second; a key pressed again in the next step needs that frame up.
  std::vector<int32_t> keys;
  int32_t frames = 1;
  std::string shot;                        // the back buffer after the step's last frame, as this PNG
};

// Feeds the real devices. Mouse positions and buttons go through the window
// procedure as pixels of the screen; keys are the scripted keyboard's, their
// modifier flags set as the keyboard's keys (Control 29, left Alt 56, Num Lock 69,
// Shift 42).
class FrontEndDriver {
 public:
  // Opens a scripted keyboard on the input manager (default key modes, the game's
  // focus), bounds the mouse to the screen and puts a manual clock in place.
  explicit FrontEndDriver(OptionsApp& app, float frame_s = 1.0f / 16.0f);
  ~FrontEndDriver();
  FrontEndDriver(const FrontEndDriver&) = delete;
  FrontEndDriver& operator=(const FrontEndDriver&) = delete;

  // False when a shot could not be written.
  bool Run(const std::vector<DriverFrame>& steps);
  bool Step(const DriverFrame& step);
  // One frame: the frame time, the devices polled, ProcessInput, Draw while the
  // status is 5.
  void Frame();
  static bool WriteBackBufferPng(const std::string& path);

  // Layout units to the window's pixels (the screen's mode).
  static void MouseMessage(int32_t layout_x, int32_t layout_y, plat::WindowMessage message,
                           uintptr_t wparam = 0);

  plat::ManualClock clock{1'000'000};
  std::shared_ptr<plat::input::Script> script;
  int32_t frames = 0;
  int32_t mouseX = 0, mouseY = 0;

 private:
  OptionsApp& app_;
  float frame_s_;
};

}  // namespace swtest
