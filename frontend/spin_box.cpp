/*
 * Turns presses, holds and releases on a box with two arrows into steps of its value, and paints
 * that value with an optional caption. A press picks a zone from the pointer's x, records it in
 * the state and steps once; a hold reads that state on later frames and keeps stepping while the
 * shared timer runs. Each update settles the state again from the pointer and the disabled flag,
 * so leaving the box ends a hold. Derived boxes supply Step and OnValuePress, since the base
 * versions change nothing.
 */
#include "frontend/spin_box.h"

#include <algorithm>
#include <string>

#include "common/ascii.h"
#include "frontend/options_app.h"
#include "frontend/value_paint.h"

GenericSpinBox::GenericSpinBox(int32_t arrangement_) : GenericInputBox(), arrangement(arrangement_) {
  // The shown value is the box's own: a press starts no fresh edit that would
  // empty it.
  clearOnEdit = 0;
}

int32_t GenericSpinBox::OnPress() {
  if (disabled) return -1;
  int32_t x = 0;
  if (owner) owner->GetMousePos(&x, nullptr);
  const int32_t l = GetLeft(), r = GetRight();
  int32_t new_state = -1, direction = kPrevious;
  bool value_press = false;
  switch (arrangement) {
    // With arrows on both sides, a press from l to r inclusive hits neither: the state stays and
    // no step is taken, yet the click actions below still run.
    case 0:
      if (x < l) new_state = kPreviousDown, direction = kPrevious;
      else if (x > r) new_state = kNextDown, direction = kNext;
      break;
    case 1:
      if (x < l) new_state = kPreviousDown, direction = kPrevious;
      else new_state = kNextDown, direction = kNext, value_press = x >= r;
      break;
    case 2:
      // Mirrored zones, as the layout files of this arrangement expect.
      if (x > l) new_state = kNextDown, direction = kPrevious;
      else new_state = kPreviousDown, direction = kNext, value_press = x <= r;
      break;
    default:
      break;
  }
  if (new_state >= 0) {
    SetState(new_state);
    // Restarting the timer gives every new press the full repeat delay, whatever the last hold
    // left in it.
    holdTimer_s = 0.0f;
    Step(direction);
    if (value_press) {
      OnValuePress();
      SetEditing(1);
    } else {
      SetEditing(0);
    }
  }
  if (PressHook() == 0) RunClickActions();
  return 0;
}

int32_t GenericSpinBox::OnRelease() {
  if (disabled) return -1;
  // Only a release that follows an arrow press shows the released picture; any other goes to
  // rollover.
  SetState(state == kPreviousDown || state == kNextDown ? kReleased : kRollover);
  if (ReleaseHook() == 0) RunReleaseActions();
  return 0;
}

int32_t GenericSpinBox::OnHold() {
  if (disabled || !autoRepeat) return -1;
  if (state != kPreviousDown && state != kNextDown) return 0;
  const float frame_s = owner ? owner->GetFrameTime() : 0.0f;
  holdTimer_s += frame_s;
  // Written as a negated comparison so that a NaN timer also returns here and never reaches the
  // cast to an integer.
  if (!(holdTimer_s >= kRepeatDelay_s)) return 0;
  const float past = holdTimer_s - kRepeatBase_s;
  // Clamped as a float: a long frame cannot overflow the count.
  const int32_t repeats = static_cast<int32_t>(std::clamp(past * 2.0f, 1.0f, static_cast<float>(kMaxRepeats)));
  // At 0.85 s the timer is 0.10 past the base: one step is taken and 0.05 given back, leaving
  // 0.80, so short frames settle at about a step every 0.05 s. A timer at 3.75 is 3.0 past, asks
  // for 6 repeats, is held to 5 and drops to 2.25.
  holdTimer_s -= past * 0.5f;
  const int32_t direction = state == kNextDown ? kNext : kPrevious;
  for (int32_t i = 0; i < repeats; ++i) Step(direction);
  return 0;
}

int32_t GenericSpinBox::Init() {
  const char* a = captions[1].CStr();
  // Any other text keeps the alignment the box already had.
  if (AsciiEqualNoCase(a, "l")) textAlignment = 0;
  else if (AsciiEqualNoCase(a, "r")) textAlignment = 1;
  else if (AsciiEqualNoCase(a, "c")) textAlignment = 2;
  return 0;
}

int32_t GenericSpinBox::Update() {
  int32_t x = 0, y = 0;
  if (owner) owner->GetMousePos(&x, &y);
  // A box that is enabled again passes through normal first, because the kDisabled state fails the
  // next test; rollover can follow on a later update. Arrow-down states survive here as long as
  // the pointer stays on the box.
  if (disabled) SetState(kDisabled);
  else if (state != kDisabled && HitTest(x, y)) {
    if (state == kNormal) SetState(kRollover);
  } else {
    SetState(kNormal);
  }
  Sync();
  return 0;
}

const char* GenericSpinBox::StyleFont() const {
  switch (textStyle) {
    case 1:
      return GetFont2Name();
    case 2:
      return GetFont3Name();
    default:
      return GetFont1Name();
  }
}

int32_t GenericSpinBox::Paint(int32_t& top_, int32_t& bottom_, int32_t& left_, int32_t& right_) {
  if (!owner) return 0;
  if (arrangement == 0) PaintBesideArrows(top_, bottom_, left_, right_);
  else PaintAtCorner(top_, bottom_, left_, right_);
  return 0;
}

void GenericSpinBox::PaintBesideArrows(int32_t& top_, int32_t& bottom_, int32_t& left_, int32_t& right_) {
  PaintedRect painted;
  const int32_t l = GetLeft(), r = GetRight(), t = GetTop(), b = GetBottom();
  const char* font = StyleFont();
  owner->SelectFont(font);
  std::string value = Translated(std::string(text, static_cast<size_t>(std::min(Length(), kMaxShownChars))).c_str());
  owner->CutTextToWidth(&value, r - l);
  int32_t w = 0, h = 0;
  owner->MeasureText(font, value.c_str(), &w, &h);
  // With l = 100 and r = 300 the text centres on x = 200; with t = 50, b = 80 and a height of 20
  // it starts at y = 55, leaving 5 above and below.
  DrawShownText(*owner, font, value, l + (int64_t{r} - l) / 2, t + (int64_t{b} - t - h) / 2, TextAnchor::kCentre,
                &painted);

  const char* caption = captions[0].CStr();
  int32_t x2 = 0, y2 = 0, x3 = 0, y3 = 0;
  if (*caption && GetPointXY(2, &x2, &y2) && GetPointXY(3, &x3, &y3)) {
    const char* font2 = GetFont2Name();
    owner->SelectFont(font2);
    std::string shown = Translated(caption);
    owner->CutTextToWidth(&shown, x3 - x2);
    owner->MeasureText(font2, shown.c_str(), &w, &h);
    // A caption as tall as the space between the points, or taller, starts at y2 instead of being
    // centred, so it never begins above its first point.
    const int64_t y = h < y3 - y2 ? y2 + (int64_t{y3} - y2 - h) / 2 : y2;
    if (textAlignment == 0) DrawShownText(*owner, font2, shown, x2, y, TextAnchor::kLeft, &painted);
    else if (textAlignment == 1) DrawShownText(*owner, font2, shown, x3, y, TextAnchor::kRight, &painted);
    else DrawShownText(*owner, font2, shown, x2 + (int64_t{x3} - x2) / 2, y, TextAnchor::kCentre, &painted);
  }
  painted.Give(top_, bottom_, left_, right_);
}

void GenericSpinBox::PaintAtCorner(int32_t& top_, int32_t& bottom_, int32_t& left_, int32_t& right_) {
  PaintedRect painted;
  const char* font = StyleFont();
  owner->SelectFont(font);
  DrawShownText(*owner, font, Translated(text), GetLeft(), GetTop(), TextAnchor::kLeft, &painted);

  const char* caption = captions[0].CStr();
  int32_t x2 = 0, y2 = 0, x3 = 0;
  if (*caption && GetPointXY(2, &x2, &y2)) {
    const char* font2 = GetFont2Name();
    owner->SelectFont(font2);
    const std::string shown = Translated(caption);
    // Point 3 is optional here. Alignment 0 ends the caption at x3 when the point exists and
    // starts it at x2 otherwise; the other alignments need x3 and draw no caption without it.
    const bool has3 = GetPointXY(3, &x3, nullptr);
    if (textAlignment == 0) {
      DrawShownText(*owner, font2, shown, has3 ? x3 : x2, y2, has3 ? TextAnchor::kRight : TextAnchor::kLeft,
                    &painted);
    } else if (has3) {
      if (textAlignment == 1) DrawShownText(*owner, font2, shown, x3, y2, TextAnchor::kRight, &painted);
      else DrawShownText(*owner, font2, shown, x2 + (int64_t{x3} - x2) / 2, y2, TextAnchor::kCentre, &painted);
    }
  }
  painted.Give(top_, bottom_, left_, right_);
}
