#include "frontend/options_object.h"

#include <string>

#include "common/ascii.h"

int32_t OptionsObject::GetLeft() const { return HasSecondRect() ? left + x1 : -1; }
int32_t OptionsObject::GetTop() const { return HasSecondRect() ? top + y1 : -1; }
int32_t OptionsObject::GetRight() const { return HasSecondRect() ? left + x2 : -1; }
int32_t OptionsObject::GetBottom() const { return HasSecondRect() ? top + y2 : -1; }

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
  SetSecondRectOffsets(left_edge - left, top_edge - top, right_edge - left, bottom_edge - top);
}

void OptionsObject::SetSecondRectOffsets(int32_t x1_, int32_t y1_, int32_t x2_, int32_t y2_) {
  x1 = x1_;
  y1 = y1_;
  x2 = x2_;
  y2 = y2_;
}

void OptionsObject::MoveTo(int32_t x, int32_t y) { ShiftBy(x - left, y - top); }

void OptionsObject::SetSize(int32_t w, int32_t h) {
  right = left + w;
  bottom = top + h;
}

void OptionsObject::ShiftBy(int32_t dx, int32_t dy) {
  left += dx;
  right += dx;
  top += dy;
  bottom += dy;
}

void OptionsObject::SetName(const char* text) {
  if (!text) return;
  std::string upper = text;
  AsciiUpperInPlace(upper.data());
  name.Assign(upper.c_str());
}
