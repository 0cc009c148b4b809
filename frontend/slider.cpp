/*
 * Turns pointer drags, arrow keys and changes of a bound variable into one knob position, and
 * paints that as a fill bar, a knob picture and two captions. The knob, in pixels from the track's
 * left, is the shared state: dragging moves it, and ClampKnob bounds it and hands it to
 * ValueFromKnob. KnobFromValue runs the other way, from variable to knob.
 */
#include "frontend/slider.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "frontend/attribute_set.h"
#include "frontend/options_app.h"
#include "frontend/value_paint.h"
#include "frontend/surfaces.h"

int32_t SliderToInt(float v) {
  // NaN would pass through the clamp unchanged, and casting it to an integer is undefined.
  if (std::isnan(v)) return 0;
  // The largest floats inside the 32-bit range.
  return static_cast<int32_t>(std::clamp(v, -2147483520.0f, 2147483520.0f));
}

namespace {

int32_t FrameWidth(const AttributeFrame* f) { return f ? f->right - f->left : 0; }
int32_t FrameHeight(const AttributeFrame* f) { return f ? f->bottom - f->top : 0; }

// Up to w x h of the frame's picture from its corner, at layout (x, y); never past
// the picture.
void DrawFramePart(BaseGizmo& g, const AttributeFrame* f, int64_t x, int64_t y, int32_t w, int32_t h,
                   PaintedRect* painted) {
  if (!f || !f->surface) return;
  const int32_t sx = std::max(f->left, 0), sy = std::max(f->top, 0);
  // The size is cut to what the surface has left: from sx 90 on a surface 100 wide, a w of 30
  // becomes 10.
  w = std::min(w, f->surface->width - sx);
  h = std::min(h, f->surface->height - sy);
  if (w <= 0 || h <= 0) return;
  const int32_t dx = ClampedSum(x, 0), dy = ClampedSum(y, 0);
  g.DrawSurfaceRegion(f->surface, sx, sy, nullptr, dx, dy, w, h);
  painted->Add(dx, dy, w, h);
}

}  // namespace

// ---- Knob slider ----

void GenericKnobSlider::Reset() {
  knob = 0;
  dragging = 0;
  draggable = 1;
  const AttributeFrame* k = GetAttributeFrame(kKnobFrame);
  knobWidth = FrameWidth(k);
  knobHeight = FrameHeight(k);
}

// The left edge is widened before the minus sign, since negating INT32_MIN in 32 bits would
// overflow.
int32_t GenericKnobSlider::TrackWidth() const { return ClampedSum(GetRight(), -int64_t{GetLeft()}); }

float GenericKnobSlider::GetFraction() const {
  const int32_t track = TrackWidth();
  return track > 0 ? static_cast<float>(knob) / static_cast<float>(track) : 0.0f;
}

void GenericKnobSlider::FollowMouse() {
  if (!dragging || !owner) return;
  int32_t x = 0;
  owner->GetMousePos(&x, nullptr);
  const int32_t k = ClampedSum(x, -int64_t{GetLeft()});
  // Holding still on the track ends here without writing the value again. A pointer beyond either
  // end differs from the clamped knob, so it goes through ClampKnob on each call.
  if (k == knob) return;
  knob = k;
  ClampKnob();
}

void GenericKnobSlider::ClampKnob() {
  const int32_t track = std::max(TrackWidth(), 0);
  if (knob < 0) knob = 0;
  else if (knob > track) knob = track;
  ValueFromKnob();
}

int32_t GenericKnobSlider::OnPress() {
  if (!draggable) return -1;
  int32_t y = 0;
  if (owner) owner->GetMousePos(nullptr, &y);
  // Must be settled before FollowMouse, which does nothing unless dragging is set. A press above
  // or below the track moves no knob but still reaches the hook and click actions.
  dragging = y >= GetTop() && y <= GetBottom();
  FollowMouse();
  if (PressHook() == 0) RunClickActions();
  return 0;
}

int32_t GenericKnobSlider::OnRelease() {
  dragging = 0;
  if (ReleaseHook() == 0) RunReleaseActions();
  return 0;
}

int32_t GenericKnobSlider::OnHold() {
  if (!draggable) return 0;
  FollowMouse();
  HoldHook();
  return 0;
}

int32_t GenericKnobSlider::Paint(int32_t& top_, int32_t& bottom_, int32_t& left_, int32_t& right_) {
  PaintedRect painted;
  const int32_t track_left = GetLeft(), track_top = GetTop(), track_bottom = GetBottom();

  const AttributeFrame* fill = GetAttributeFrame(kFillFrame);
  // The bar starts at the gizmo's left edge while the knob counts from the track's, so the gap is
  // added: left 10, track left 14 and knob 30 give 34. When not draggable, the bar is instead the
  // fraction of the gizmo's whole width less 2, so half of 200 gives 98.
  int64_t fill_w = int64_t{knob} + (track_left > left ? int64_t{track_left} - left : 0);
  if (!draggable) fill_w = SliderToInt(GetFraction() * static_cast<float>(int64_t{right} - left)) - int64_t{2};
  if (fill_w > 0) DrawFramePart(*this, fill, left, top, ClampedSum(fill_w, 0), FrameHeight(fill), &painted);

  PaintOverlay();

  if (draggable) {
    const AttributeFrame* k = GetAttributeFrame(kKnobFrame);
    knobWidth = FrameWidth(k);
    knobHeight = FrameHeight(k);
    const int64_t x = int64_t{track_left} + knob - knobWidth / 2;
    // Centres the knob on the track's height: top 100, bottom 110 and a knob 20 high give 95.
    const int64_t y = track_top - (int64_t{track_top} + knobHeight - track_bottom) / 2;
    DrawFramePart(*this, k, x, y, knobWidth, knobHeight, &painted);
  }

  if (owner) {
    int32_t x = 0, y = 0;
    const char* caption1 = captions[0].CStr();
    if (*caption1) {
      const char* font = GetFont1Name();
      owner->SelectFont(font);
      if (GetPointXY(5, &x, &y)) DrawShownText(*owner, font, Translated(caption1), x, y, TextAnchor::kRight, &painted);
      else if (GetPointXY(2, &x, &y))
        DrawShownText(*owner, font, Translated(caption1), x, y, TextAnchor::kLeft, &painted);
    }
    const char* caption2 = captions[1].CStr();
    if (*caption2) {
      const char* font = GetFont2Name();
      owner->SelectFont(font);
      const std::string shown = Translated(caption2);
      int32_t x4 = 0, y4 = 0, w = 0, h = 0;
      owner->MeasureText(font, shown.c_str(), &w, &h);
      if (GetPointXY(3, &x, &y)) {
        // Without point 4 the text is centred on point 3 alone. Only the height is subtracted
        // below, because the anchor already centres the width.
        if (!GetPointXY(4, &x4, &y4)) x4 = x, y4 = y;
        DrawShownText(*owner, font, shown, x + (int64_t{x4} - x) / 2, y + (int64_t{y4} - y - h) / 2,
                      TextAnchor::kCentre, &painted);
      } else {
        DrawShownText(*owner, font, shown, right, top, TextAnchor::kLeft, &painted);
      }
    }
  }
  painted.Give(top_, bottom_, left_, right_);
  return 0;
}

// ---- Slider over a variable ----

float GenericSlider::ReadValue() {
  void* v = BoundVariable();
  if (!v) return 0.0f;
  return integer ? static_cast<float>(*static_cast<int32_t*>(v)) : *static_cast<float*>(v);
}

void GenericSlider::ValueFromKnob() {
  void* v = BoundVariable();
  const int32_t track = TrackWidth();
  if (!v || track <= kMinTrack) return;
  const float value = low + (high - low) * static_cast<float>(knob) / static_cast<float>(track);
  // With low 0, high 10 and a track of 200, knob 50 gives 2.5, stored as 3 in an integer and as
  // 2.5 in a float.
  if (integer) *static_cast<int32_t*>(v) = SliderToInt(value + 0.5f);
  else *static_cast<float*>(v) = value;
}

int32_t GenericSlider::KnobFromValue() {
  void* v = BoundVariable();
  // The test of high against low also keeps the division below from a zero range.
  if (v && high > low) {
    float value = ReadValue();
    if (!integer && value >= 0.0f && value <= 1.0f) {
      // Hundredths, in place.
      value = static_cast<float>(static_cast<int32_t>((value + 0.005f) * 100.0f)) * 0.01f;
      *static_cast<float*>(v) = value;
    }
    const float fraction = (value - low) / (high - low);
    // Far outside the range (a hand-edited profile) the knob still lands just
    // past an end, where ClampKnob brings the value back.
    const float track = static_cast<float>(std::max(TrackWidth(), 0));
    const int32_t k = SliderToInt(std::clamp(track * fraction + 0.5f, -track - 1.0f, 2.0f * track + 1.0f));
    // A moved knob writes the variable back through ClampKnob, so it takes the pixel's value. Over
    // 0 to 1000 on a track of 100, an integer 506 moves the knob from 50 to 51 and becomes 510;
    // 501 leaves the knob at 50 and stays.
    if (k != knob) {
      knob = k;
      ClampKnob();
      FormatValue();
      return 0;
    }
  } else {
    knob = 0;
    SetDisabled(1);
  }
  FormatValue();
  return 0;
}

bool GenericSlider::OnKeys(const int32_t* codes, int32_t count) {
  if (!codes) return false;
  bool any = false;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t code = codes[i] & 0xFF;
    if (code != kKeyLeft && code != kKeyRight) continue;
    any = true;
    const int32_t delta = code == kKeyRight ? 1 : -1;
    void* v = BoundVariable();
    // An integer steps by one unit and the knob follows; a float steps by one pixel and the value
    // follows. A step past high is pulled back by ClampKnob when the knob lands beyond the track.
    if (integer) {
      if (!v) continue;
      int32_t& n = *static_cast<int32_t*>(v);
      n = static_cast<int32_t>(std::clamp<int64_t>(int64_t{n} + delta, INT32_MIN, INT32_MAX));
      KnobFromValue();
    } else {
      knob = ClampedSum(knob, delta);
      ClampKnob();
    }
  }
  return any;
}
