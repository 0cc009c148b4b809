/*
 * Does the rectangle arithmetic shared by everything on a front-end screen. Sums go through
 * ClampedSum, so extreme input ends at a 32-bit limit instead of wrapping. The second rectangle is
 * stored as offsets from left and top, so it follows when the first one moves.
 */
#include "frontend/options_object.h"

#include <algorithm>
#include <climits>
#include <string>

#include "common/ascii.h"

int32_t ClampedSum(int64_t a, int64_t b) {
  // Screen files give any 32-bit values: sums saturate instead of overflowing.
  return static_cast<int32_t>(std::clamp<int64_t>(a + b, INT32_MIN, INT32_MAX));
}

int32_t OptionsObject::GetLeft() const { return HasSecondRect() ? ClampedSum(left, x1) : -1; }
int32_t OptionsObject::GetTop() const { return HasSecondRect() ? ClampedSum(top, y1) : -1; }
int32_t OptionsObject::GetRight() const { return HasSecondRect() ? ClampedSum(left, x2) : -1; }
int32_t OptionsObject::GetBottom() const { return HasSecondRect() ? ClampedSum(top, y2) : -1; }

bool OptionsObject::HitTest(int32_t x, int32_t y) const {
  return x >= left && x <= right && y >= top && y <= bottom;
}

void OptionsObject::SetRect(int32_t top_, int32_t bottom_, int32_t left_, int32_t right_) {
  top = top_;
  bottom = bottom_;
  left = left_;
  right = right_;
}

void OptionsObject::SetSecondRectEdges(int32_t left_edge, int32_t top_edge, int32_t right_edge, int32_t bottom_edge) {
  // Negating in 64 bits keeps INT32_MIN valid. With left at 100, an edge of 130 is stored as 30,
  // and GetLeft gives 130 back.
  SetSecondRectOffsets(ClampedSum(left_edge, -int64_t{left}), ClampedSum(top_edge, -int64_t{top}),
                       ClampedSum(right_edge, -int64_t{left}), ClampedSum(bottom_edge, -int64_t{top}));
}

void OptionsObject::SetSecondRectOffsets(int32_t x1_, int32_t y1_, int32_t x2_, int32_t y2_) {
  x1 = x1_;
  y1 = y1_;
  x2 = x2_;
  y2 = y2_;
}

void OptionsObject::MoveTo(int32_t x, int32_t y) {
  // The size is taken before left and top change; read afterwards it would mix old and new edges.
  const int64_t w = int64_t{right} - left, h = int64_t{bottom} - top;
  left = x;
  top = y;
  right = ClampedSum(x, w);
  bottom = ClampedSum(y, h);
}

void OptionsObject::SetSize(int32_t w, int32_t h) {
  right = ClampedSum(left, w);
  bottom = ClampedSum(top, h);
}

void OptionsObject::ShiftBy(int32_t dx, int32_t dy) {
  // Each edge saturates alone, so a shift that reaches the 32-bit limit shrinks the rectangle
  // instead of wrapping it.
  left = ClampedSum(left, dx);
  right = ClampedSum(right, dx);
  top = ClampedSum(top, dy);
  bottom = ClampedSum(bottom, dy);
}

void OptionsObject::SetName(const char* text) {
  if (!text) return;
  std::string upper = text;
  AsciiUpperInPlace(upper.data());
  name.Assign(upper.c_str());
}
