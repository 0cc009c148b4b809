// Input sources: the bindable halves of axes, buttons and hat directions of the two
// game controllers and the mouse, each with a fixed id (1..109) the profile stores.
// They exist whether or not a controller is present; PollDevices refreshes them.
#pragma once
#include <array>
#include <cstdint>

struct AxisSource {
  int32_t id = 0;
  float value = 0.0f;  // 0..1 for a positive half, -1..0 for a negative half
  float low = 0.0f;
  float high = 0.0f;
  // Takes the axis value v where it lies in this half, else 0.
  void Set(float v) { value = (low == 0.0f ? v > low : v < high) ? v : 0.0f; }
};

struct ButtonSource {
  static constexpr int32_t kEdge = 0, kLevel = 1;
  int32_t id = 0;
  int32_t mode = kEdge;  // set by the last control bound to it; hats ignore it
  int32_t latch = 0;     // edge mode: held since the press was reported
  int32_t state = 0;
  int32_t angle = 0;  // a hat direction's angle in hundredths of a degree; 0 for a button
  // An edge-mode button is on in the first frame of each press only.
  void SetButtonState(int32_t pressed);
};

namespace input_sources {
constexpr int32_t kIds = 110;  // ids 0..109; 0, 29, 58 and 59 name nothing
constexpr int32_t kAxisCount = 36, kButtonCount = 36, kHatDirectionCount = 32;
constexpr int32_t kControllerAxisHalves = 16, kControllerButtons = 16, kControllerHatDirections = 16;
constexpr int32_t kHatDirections = 4;  // up, right, down, left

// Per controller slot (0, 1): half h (0 positive, 1 negative) of axis a (X..RZ, S0, S1).
constexpr int32_t AxisSourceId(int32_t slot, int32_t axis, int32_t half) {
  if (axis < 6) return (slot == 0 ? 1 : 30) + 2 * axis + half;
  return (slot == 0 ? 102 : 106) + 2 * (axis - 6) + half;
}
constexpr int32_t ButtonSourceId(int32_t slot, int32_t button) { return (slot == 0 ? 13 : 42) + button; }
constexpr int32_t HatSourceId(int32_t slot, int32_t hat, int32_t direction) {
  return (slot == 0 ? 70 : 86) + kHatDirections * hat + direction;
}

// The arrays hold each controller's sources at slot * 16 + index (axis * 2 + half,
// button, hat * 4 + direction), then the mouse's.
extern std::array<AxisSource, kAxisCount> gAxes;
extern std::array<ButtonSource, kButtonCount> gButtons;
extern std::array<ButtonSource, kHatDirectionCount> gHatDirections;

// Lookup by id: buttons, then hat directions; or half axes. Null for none.
ButtonSource* FindButtonOrHat(int32_t id);
AxisSource* FindAxis(int32_t id);
// "" for an id outside 0..109.
const char* Name(int32_t id);
// Back to the constructed state.
void ResetAll();
}  // namespace input_sources
