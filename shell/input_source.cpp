/*
 * Builds the fixed tables of bindable inputs and finds them by id. Each source's id is computed
 * from its array position, and the same id indexes kNames, so the arrays, id formulas and names
 * must change together. Polling writes into the arrays; buttons pass through SetButtonState, which
 * can reduce a held press to a single frame.
 */
#include "shell/input_source.h"

namespace input_sources {
namespace {
// Names at most 8 characters, by id.
constexpr char kNames[kIds][9] = {
    "N.A.", "JOY1 X+", "JOY1 X-", "JOY1 Y+", "JOY1 Y-", "JOY1 Z+", "JOY1 Z-", "JOY1 RX+", "JOY1 RX-",
    "JOY1 RY+", "JOY1 RY-", "JOY1 RZ+", "JOY1 RZ-", "JOY1 B1", "JOY1 B2", "JOY1 B3", "JOY1 B4", "JOY1 B5",
    "JOY1 B6", "JOY1 B7", "JOY1 B8", "JOY1 B9", "JOY1 B10", "JOY1 B11", "JOY1 B12", "JOY1 B13", "JOY1 B14",
    "JOY1 B15", "JOY1 B16", "N.A.", "JOY2 X+", "JOY2 X-", "JOY2 Y+", "JOY2 Y-", "JOY2 Z+", "JOY2 Z-",
    "JOY2 RX+", "JOY2 RX-", "JOY2 RY+", "JOY2 RY-", "JOY2 RZ+", "JOY2 RZ-", "JOY2 B1", "JOY2 B2", "JOY2 B3",
    "JOY2 B4", "JOY2 B5", "JOY2 B6", "JOY2 B7", "JOY2 B8", "JOY2 B9", "JOY2 B10", "JOY2 B11", "JOY2 B12",
    "JOY2 B13", "JOY2 B14", "JOY2 B15", "JOY2 B16", "N.A.", "N.A.", "MOUSE X+", "MOUSE X-", "MOUSE Y+",
    "MOUSE Y-", "MOUSE Z+", "MOUSE Z-", "MOUSE A", "MOUSE B", "MOUSE C", "MOUSE D", "JOY1 P0U", "JOY1 P0R",
    "JOY1 P0D", "JOY1 P0L", "JOY1 P1U", "JOY1 P1R", "JOY1 P1D", "JOY1 P1L", "JOY1 P2U", "JOY1 P2R",
    "JOY1 P2D", "JOY1 P2L", "JOY1 P3U", "JOY1 P3R", "JOY1 P3D", "JOY1 P3L", "JOY2 P0U", "JOY2 P0R",
    "JOY2 P0D", "JOY2 P0L", "JOY2 P1U", "JOY2 P1R", "JOY2 P1D", "JOY2 P1L", "JOY2 P2U", "JOY2 P2R",
    "JOY2 P2D", "JOY2 P2L", "JOY2 P3U", "JOY2 P3R", "JOY2 P3D", "JOY2 P3L", "JOY1 S0+", "JOY1 S0-",
    "JOY1 S1+", "JOY1 S1-", "JOY2 S0+", "JOY2 S0-", "JOY2 S1+", "JOY2 S1-",
};

constexpr int32_t kMouseAxisIds = 60, kMouseButtonIds = 66;

constexpr std::array<AxisSource, kAxisCount> ConstructAxes() {
  std::array<AxisSource, kAxisCount> a{};
  for (int32_t i = 0; i < kAxisCount; ++i) {
    const int32_t half = i % 2;
    // Entry 21 is slot 1, axis (21 % 16) / 2 = 2, negative half, so its id is 30 + 4 + 1 = 35,
    // "JOY2 Z-". Entries from 32 up are the mouse's, starting at id 60.
    a[i].id = i < 2 * kControllerAxisHalves ? AxisSourceId(i / kControllerAxisHalves, (i % kControllerAxisHalves) / 2, half)
                                            : kMouseAxisIds + i - 2 * kControllerAxisHalves;
    // AxisSource::Set tells the halves apart by low being exactly 0, so the positive half must
    // keep that value.
    a[i].low = half == 0 ? 0.0f : -1.0f;
    a[i].high = half == 0 ? 1.0f : 0.0f;
  }
  return a;
}
constexpr std::array<ButtonSource, kButtonCount> ConstructButtons() {
  std::array<ButtonSource, kButtonCount> b{};
  for (int32_t i = 0; i < kButtonCount; ++i)
    b[i].id = i < 2 * kControllerButtons ? ButtonSourceId(i / kControllerButtons, i % kControllerButtons)
                                         : kMouseButtonIds + i - 2 * kControllerButtons;
  return b;
}
constexpr std::array<ButtonSource, kHatDirectionCount> ConstructHats() {
  std::array<ButtonSource, kHatDirectionCount> h{};
  for (int32_t i = 0; i < kHatDirectionCount; ++i) {
    const int32_t within = i % kControllerHatDirections;
    // Entry 22 is slot 1 with 6 left over: hat 1, direction 2, so id 86 + 4 + 2 = 92 and angle
    // 18000.
    h[i].id = HatSourceId(i / kControllerHatDirections, within / kHatDirections, within % kHatDirections);
    h[i].angle = (within % kHatDirections) * 9000;
  }
  return h;
}
}  // namespace

// The builders are constexpr, so the arrays are filled before other globals' constructors run.
std::array<AxisSource, kAxisCount> gAxes = ConstructAxes();
std::array<ButtonSource, kButtonCount> gButtons = ConstructButtons();
std::array<ButtonSource, kHatDirectionCount> gHatDirections = ConstructHats();

// Button and hat ids do not overlap, so the search order cannot change the result.
ButtonSource* FindButtonOrHat(int32_t id) {
  for (ButtonSource& b : gButtons)
    if (b.id == id) return &b;
  for (ButtonSource& h : gHatDirections)
    if (h.id == id) return &h;
  return nullptr;
}

AxisSource* FindAxis(int32_t id) {
  for (AxisSource& a : gAxes)
    if (a.id == id) return &a;
  return nullptr;
}

const char* Name(int32_t id) { return id >= 0 && id < kIds ? kNames[id] : ""; }

// Button modes also return to kEdge, so controls must be bound again afterwards.
void ResetAll() {
  gAxes = ConstructAxes();
  gButtons = ConstructButtons();
  gHatDirections = ConstructHats();
}
}  // namespace input_sources

// In edge mode a press held for three calls gives 1, 0, 0, and a release re-arms it. Call it once
// per frame, since a second call would end the press early.
void ButtonSource::SetButtonState(int32_t pressed) {
  if (mode != kEdge) {
    state = pressed;
  } else if (pressed == 0) {
    latch = 0;
    state = 0;
  } else {
    state = latch == 0 ? 1 : 0;
    latch = 1;
  }
}
