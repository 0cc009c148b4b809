/*
 * Packs a button's on and rollover parts into one state number and turns pointer events into state
 * changes, hooks and actions. SetOn and SetRollover each change one part and keep the other, and
 * both leave the disabled state only once the disabled byte is clear. The toggle copies its bound
 * flag into that state at each Paint, while the animation turns state requests into a restart.
 */
#include "frontend/generic_button.h"

#include "frontend/attribute_set.h"
#include "frontend/options_app.h"
#include "frontend/options_layer.h"
#include "frontend/options_page.h"

int32_t GenericButton::Paint(int32_t& top_, int32_t& bottom_, int32_t& left_, int32_t& right_) {
  return PaintCaption(top_, bottom_, left_, right_);
}

void GenericButton::SetOn(bool flag) {
  switch (state) {
    case kNormal:
      if (flag) SetState(kOn);
      break;
    case kOn:
      if (!flag) SetState(kNormal);
      break;
    case kRollover:
      if (flag) SetState(kRolloverOn);
      break;
    case kRolloverOn:
      if (!flag) SetState(kRollover);
      break;
    case kDisabled:
      if (!disabled) SetState(IsRollover() ? (flag ? kRolloverOn : kRollover) : (flag ? kOn : kNormal));
      break;
    default:
      break;
  }
}

void GenericButton::SetRollover(bool flag) {
  switch (state) {
    case kNormal:
      if (flag) SetState(kRollover);
      break;
    case kOn:
      if (flag) SetState(kRolloverOn);
      break;
    case kRollover:
      if (!flag) SetState(kNormal);
      break;
    case kRolloverOn:
      if (!flag) SetState(kOn);
      break;
    case kDisabled:
      if (!disabled) SetState(IsOn() ? (flag ? kRolloverOn : kOn) : (flag ? kRollover : kNormal));
      break;
    default:
      break;
  }
}

void GenericButton::SetDisabled(uint8_t flag) {
  BaseGizmo::SetDisabled(flag);
  // State 4 remembers neither part, so enabling from it passes false to SetRollover and ends at
  // normal, even if the button was on before.
  if (flag) SetState(kDisabled);
  else SetRollover(IsRollover());
}

int32_t GenericButton::OnMouseEnter() {
  if (state == kNormal) SetState(kRollover);
  else if (state == kOn) SetState(kRolloverOn);
  else return -1;
  // With sub-frames the focus sound waits for the animation.
  const AttributeFrame* f = GetAttributeFrame(state);
  if (f && f->subFrameCount > 0) {
    focusSoundCountdown = 2;
    // The state has changed although -1 is returned, so the result alone does not tell a refused
    // enter from a delayed sound.
    return -1;
  }
  return 0;
}

int32_t GenericButton::OnMouseLeave() {
  // The on part goes too, so a press dragged off the button no longer looks pressed. A toggle gets
  // it back from its flag at the next Paint.
  if (state == kRollover || state == kRolloverOn) SetState(kNormal);
  focusSoundCountdown = 0;
  return 0;
}

int32_t GenericButton::OnPress() {
  if (disabled) return -1;
  SetOn(true);
  // A nonzero hook result stops the click actions, but the button stays on until release or leave.
  if (PressHook() != 0) return -1;
  RunClickActions();
  return 0;
}

int32_t GenericButton::ReleaseAt(bool clear_on) {
  // Cleared before the checks, so the button comes up even when the pointer is released outside
  // it.
  if (clear_on) SetOn(false);
  int32_t x = 0, y = 0;
  if (owner) owner->GetMousePos(&x, &y);
  // The tests run in this order, so ReleaseHook is called only for an enabled button with the
  // pointer on it.
  if (!IsEnabled() || !HitTest(x, y) || ReleaseHook() != 0) return -1;
  RunReleaseActions();
  return 0;
}

int32_t GenericButton::OnRelease() { return ReleaseAt(true); }

const char* GenericButton::CaptionFont() const {
  switch (state) {
    case kOn:
      return GetFont2Name();
    case kRollover:
      return disabled ? GetFont4Name() : GetFont2Name();
    case kRolloverOn:
      return disabled ? GetFont4Name() : GetFont3Name();
    default:
      return disabled ? GetFont4Name() : GetFont1Name();
  }
}

int32_t GenericButton::PaintCaption(int32_t& top_, int32_t& bottom_, int32_t& left_, int32_t& right_) {
  const char* caption = captions[0].CStr();
  if (!*caption) return -1;
  if (!attributeSet || !owner) return 0;
  owner->SelectFont(CaptionFont());
  int32_t w = 0, h = 0;
  if (!owner->MeasureTranslatedText(caption, &w, &h) || w == 0 || h == 0) return 0;
  const OptionsObject* ref = page ? static_cast<const OptionsObject*>(page) : layer;
  if (!ref) return -1;
  const int32_t gx = GetLeft(), gy = GetTop();
  // A position before the page's or layer's edge counts as unset, for x and y separately. Then
  // left 100, right 300 and a text 80 wide give x = 160.
  const int64_t x = gx >= ref->left ? gx : left + (int64_t{right} - left - w) / 2;
  const int64_t y = gy >= ref->top ? gy : top + (int64_t{bottom} - top - h) / 2;
  top_ = ClampedSum(y, 0);
  bottom_ = ClampedSum(y, h);
  left_ = ClampedSum(x, 0);
  right_ = ClampedSum(x, w);
  owner->DrawTranslatedTextLeft(caption, left_, top_, right_, bottom_);
  return 0;
}

// ---- Toggle ----

void GenericToggleButton::SyncFromBound() {
  const int32_t* flag = GetBoundFlag();
  if (!flag) {
    SetDisabled(1);
    return;
  }
  // The byte must be cleared first, since SetOn does nothing in state 4 while the button is
  // disabled.
  SetDisabled(0);
  // Invert swaps the meaning: flag 0 with invert 1 shows as on.
  const bool on = (*flag != 0) != (invert != 0);
  if (on != IsOn()) SetOn(on);
}

int32_t GenericToggleButton::Paint(int32_t& top_, int32_t& bottom_, int32_t& left_, int32_t& right_) {
  SyncFromBound();
  return PaintCaption(top_, bottom_, left_, right_);
}

int32_t GenericToggleButton::OnPress() {
  if (disabled) return -1;
  SetOn(true);
  // Flipped before PressHook, so the hook sees the new value, and a hook that refuses does not
  // undo it.
  if (int32_t* flag = GetBoundFlag()) *flag = *flag == 0 ? 1 : 0;
  if (PressHook() != 0) return -1;
  RunClickActions();
  return 0;
}

// ---- Animation ----

void GenericAnimation::SetState(int32_t n) {
  if (n == state) return;
  // The requested number is not stored: asking for 3 while at 0 leaves 0 and only rewinds the
  // clock.
  state = 0;
  animationClock_s = 0.0f;
}

int32_t GenericAnimation::OnMouseLeave() {
  // The base's state change: the animation's own would take 3 to 0, not to 1.
  if (state == kRollover) BaseGizmo::SetState(kNormal);
  else if (state == kRolloverOn) BaseGizmo::SetState(kOn);
  focusSoundCountdown = 0;
  return 0;
}

const char* GenericAnimation::CaptionFont() const {
  // Disabling leaves the state at 0 because of SetState above, so the disabled byte has to pick
  // the font.
  if (state == kNormal || state == kRollover) return disabled ? GetFont2Name() : GetFont1Name();
  return GetFont2Name();
}
