/*
 * Measures, places and draws text for the gizmos, and gathers what was drawn into one rectangle.
 */
#include "frontend/value_paint.h"

#include <algorithm>

#include "common/text_dictionary.h"
#include "frontend/options_app.h"
#include "frontend/options_object.h"

// The first rectangle is taken as it is: merging it with the initial zeros would stretch the
// result to the origin, so one at x 50 would get left 0 instead of 50.
void PaintedRect::Add(int64_t x, int64_t y, int64_t w, int64_t h) {
  const int32_t l = ClampedSum(x, 0), t = ClampedSum(y, 0), r = ClampedSum(x, w), b = ClampedSum(y, h);
  if (!any) {
    top = t, bottom = b, left = l, right = r;
    any = true;
    return;
  }
  top = std::min(top, t), bottom = std::max(bottom, b), left = std::min(left, l), right = std::max(right, r);
}

void PaintedRect::Give(int32_t& top_, int32_t& bottom_, int32_t& left_, int32_t& right_) const {
  if (!any) return;
  top_ = top, bottom_ = bottom, left_ = left, right_ = right;
}

bool DrawShownText(const OptionsApp& app, const char* font, const std::string& shown, int64_t x, int64_t y,
                   TextAnchor anchor, PaintedRect* painted) {
  int32_t w = 0, h = 0;
  // The width is needed before drawing: a text 51 wide centred on 100 starts at 75, as 51 / 2
  // gives 25.
  if (!app.MeasureText(font, shown.c_str(), &w, &h)) return false;
  if (anchor == TextAnchor::kRight) x -= w;
  else if (anchor == TextAnchor::kCentre) x -= w / 2;
  const int32_t dx = ClampedSum(x, 0), dy = ClampedSum(y, 0);
  if (!app.DrawText(font, shown.c_str(), dx, dy, 0)) return false;
  if (painted) painted->Add(dx, dy, w, h);
  return true;
}

std::string Translated(const char* text) {
  if (!text) return std::string();
  const char* t = gTextDictionary.Translate(text);
  return t ? std::string(t) : std::string(text);
}
