/*
 * Keeps a tick value that doubles as the state to show, and draws a caption placed by two offset
 * points. Init and OnPress hand the value to SetState, while hovering changes the value alone.
 * Init also turns the second caption into the alignment that Paint later uses, so it has to run
 * before the first Paint.
 */
#include "frontend/check_box.h"

#include <algorithm>

#include "common/ascii.h"
#include "frontend/options_app.h"

int32_t GenericCheckBox::Init() {
  SetState(value);
  const char* how = captions[1].CStr();
  // Other text, an empty caption included, leaves the alignment as it was.
  if (AsciiEqualNoCase(how, "l")) alignment = kAlignLeft;
  else if (AsciiEqualNoCase(how, "c")) alignment = kAlignCentre;
  else if (AsciiEqualNoCase(how, "r")) alignment = kAlignRight;
  return 0;
}

int32_t GenericCheckBox::OnMouseEnter() {
  if (value == kClear) value = kClearHover;
  else if (value == kTicked) value = kTickedHover;
  return 0;
}

int32_t GenericCheckBox::OnMouseLeave() {
  if (value == kClearHover) value = kClear;
  else if (value == kTickedHover) value = kTicked;
  return 0;
}

int32_t GenericCheckBox::OnPress() {
  int32_t x = 0, y = 0, x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  if (owner) owner->GetMousePos(&x, &y);
  if (GetPointXY(0, &x0, &y0) && GetPointXY(1, &x1, &y1) && x > x0 && x < x1 && y > y0 && y < y1) {
    if (value == kTicked) value = kClear;
    else if (value != kFixed) value = kTicked;
  }
  // Runs for a press outside the box too, so a hover value set since the last call is shown then.
  SetState(value);
  PressHook();
  return 0;
}

int32_t GenericCheckBox::Paint(int32_t& top_, int32_t& bottom_, int32_t& left_, int32_t& right_) {
  const char* caption = captions[0].CStr();
  if (!*caption || !owner) return 0;
  const char* font = GetFont1Name();
  if (font && *font) owner->SelectFont(font);
  int32_t w = 0, h = 0;
  if (!owner->MeasureTranslatedText(caption, &w, &h)) return 0;
  const int64_t x2 = GetPointX(2), x3 = GetPointX(3), y2 = GetPointY(2);
  int64_t x = x2;
  // With x2 = 100, x3 = 300 and a caption 80 wide, x is 100 + (200 - 80) / 2 = 160. A caption
  // wider than the gap starts left of x2.
  if (alignment == kAlignCentre) x = x2 + (x3 - x2 - w) / 2;
  else if (alignment == kAlignRight) x = x3 - w;
  const int32_t l = ClampedSum(x, 0), t = ClampedSum(y2, 0), r = ClampedSum(x, w), b = ClampedSum(y2, h);
  owner->DrawTranslatedTextLeft(caption, l, t, r, b);
  top_ = std::min(top_, t);
  bottom_ = std::max(bottom_, b);
  left_ = std::min(left_, l);
  right_ = std::max(right_, r);
  return 0;
}
