#include "shell/mouse_state.h"

#include "platform/window.h"
#include "shell/osman.h"

namespace {
// 2 / span; 0 for an empty span rather than infinity.
float ScaleOf(int64_t span) {
  return span != 0 ? 1.0f / (static_cast<float>(span) * 0.5f) : 0.0f;
}

// Bounds may be reversed before a display exists: the right (bottom) bound is taken
// first, then the left (top) one, so the result is defined whatever their order.
int32_t Clamp(int32_t v, int32_t low, int32_t high) {
  if (v > high) v = high;
  if (v < low) v = low;
  return v;
}

int32_t Wrapped(uint32_t v) { return static_cast<int32_t>(v); }

int32_t FlooredHalf(int64_t sum) { return static_cast<int32_t>(sum >= 0 ? sum / 2 : -((-sum + 1) / 2)); }
}  // namespace

void MouseState::SetBounds(int32_t left_px, int32_t top_px, int32_t right_px, int32_t bottom_px) {
  left = left_px, top = top_px, right = right_px, bottom = bottom_px;
  x = FlooredHalf(int64_t{left} + right);
  y = FlooredHalf(int64_t{top} + bottom);
  xScale = ScaleOf(int64_t{right} - left);
  yScale = ScaleOf(int64_t{bottom} - top);
  Normalise();
}

void MouseState::OnWindowMessage(int32_t x_px, int32_t y_px, int32_t kind, int32_t value) {
  switch (kind) {
    case kLeft:
      leftButton = value;
      return;
    case kMiddle:
      middleButton = value;
      return;
    case kRight:
      rightButton = value;
      return;
    case kWheel:
      wheelSteps += value;
      return;
    default:
      break;
  }
  if (x_px == x && y_px == y) return;
  // Wrapping sums: the motion is a reader's to clear and may run long.
  motionX = Wrapped(static_cast<uint32_t>(motionX) + static_cast<uint32_t>(x_px) - static_cast<uint32_t>(x));
  motionY = Wrapped(static_cast<uint32_t>(motionY) + static_cast<uint32_t>(y_px) - static_cast<uint32_t>(y));
  if (captured) {
    x = static_cast<int32_t>((int64_t{left} + right + 1) / 2);
    y = static_cast<int32_t>((int64_t{top} + bottom + 1) / 2);
    const plat::Rect& w = gOSMan.windowRect;
    plat::SetCursorPos(static_cast<int32_t>((int64_t{w.left} + w.right) / 2),
                       static_cast<int32_t>((int64_t{w.top} + w.bottom) / 2));
  } else {
    x = Clamp(x_px, left, right);
    y = Clamp(y_px, top, bottom);
  }
  Normalise();
}

int32_t MouseState::TakeWheelSteps() {
  const int32_t steps = wheelSteps;
  wheelSteps = 0;
  return steps;
}

void MouseState::Normalise() {
  normalisedX = static_cast<float>(x) * xScale;
  normalisedY = static_cast<float>(y) * yScale;
}
