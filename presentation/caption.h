// The trackside caption: broadcast-style labels over the cars the camera sees, at
// most three near the top of the screen, each with a pointer down to its car.
#pragma once
#include <cstddef>
#include <cstdint>

class VehicleSlot;
class VornFont;

struct CaptionLabel {
  VehicleSlot* slot = nullptr;
  float distance = 0.0f;  // metres from the camera
  int32_t x = 0, y = 0;   // the car's screen point
};

// Once per drawn frame: flips the toggle on "Vehicle Labels", finds the cars in
// range and draws the nearest labels while the toggle is on.
void DrawTracksideCaption();
// One label below `cursor_y`, which then grows by the label's height.
void DrawCaptionLabel(const CaptionLabel& label, const char* text, int32_t& cursor_y, VornFont* font, bool show_icon);
// The label's text for `car` (driver names and numbers are peers' text, never formats).
void CaptionText(const VehicleSlot& car, bool trackside, char* out, size_t size);

namespace caption {
constexpr const char* kFont = "FTTR32WHT";
constexpr int32_t kMaxLabels = 3;
constexpr float kRange = 175.0f, kTracksideRange = 350.0f;
// The screen's band labels and cars must lie in, in pixels.
struct Limits {
  int32_t top = 0, bottom = 0, left = 0, right = 0;
};
Limits ScreenLimits(int32_t width, int32_t height);
// What the last frame did: the cars that got a record, and the labels drawn.
struct Frame {
  int32_t records = 0;
  int32_t drawn = 0;
  int32_t slots[kMaxLabels] = {};
  char texts[kMaxLabels][256] = {};
};
const Frame& LastFrame();
}  // namespace caption
