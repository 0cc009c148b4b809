/*
 * Lets the user pick one of a list of texts with wrapping arrows or a drop-down list. Init caches
 * the points that the hit tests read, so it must run before Update or OnPress. Update turns the
 * pointer position into hover states and scrolls, while OnPress and OnRelease enter and leave the
 * pressed states. Paint records the item under the pointer in hoveredItem, and the next OnPress
 * picks that one, so a pick follows what was last drawn.
 */
#include "frontend/drop_down_spin_box.h"

#include <algorithm>

#include "frontend/attribute_set.h"
#include "frontend/options_app.h"
#include "frontend/value_paint.h"

void GenericDropDownMenuSpinBox::AddItem(const char* text) { items.emplace_back(text ? text : ""); }

void GenericDropDownMenuSpinBox::ClearItems() {
  items.clear();
  currentIndex = 0;
  listOffset = 0;
  hoveredItem = -1;
}

bool GenericDropDownMenuSpinBox::IsOpen() const {
  return state == kOpen || state == kScrollUpDown || state == kScrollDownDown || state == kOverScrollUp ||
         state == kOverScrollDown;
}

bool GenericDropDownMenuSpinBox::Over(int32_t a, int32_t x, int32_t y) const {
  return x > pointX[a] && x < pointX[a + 1] && y > pointY[a] && y < pointY[a + 1];
}

int32_t GenericDropDownMenuSpinBox::Init() {
  InitHook();
  for (int32_t i = 0; i < kCachedPoints; ++i) {
    pointX[i] = GetPointX(i);
    pointY[i] = GetPointY(i);
  }
  return 0;
}

void GenericDropDownMenuSpinBox::Step(int32_t direction) {
  const int32_t count = ItemCount();
  if (count == 0) return;
  // The index may be stale after the list changed: 7 with three items counts as 2, so kNext then
  // wraps to 0.
  const int32_t at = std::clamp(currentIndex, 0, count - 1);
  if (direction == kNext) currentIndex = at + 1 < count ? at + 1 : 0;
  else currentIndex = at > 0 ? at - 1 : count - 1;
  OnIndexChanged(direction);
}

int32_t GenericDropDownMenuSpinBox::MaxOffset() const {
  const int32_t points = attributeSet ? attributeSet->offsets.Count() : 0;
  return ItemCount() - points + 4;
}

void GenericDropDownMenuSpinBox::Scroll() {
  // A scroll button stays pressed until OnRelease, so the list moves one row on each Update while
  // it is held.
  if (state == kScrollUpDown) listOffset = std::max(listOffset - 1, 0);
  else if (state == kScrollDownDown && listOffset < MaxOffset()) ++listOffset;
}

int32_t GenericDropDownMenuSpinBox::Update() {
  int32_t x = 0, y = 0;
  if (owner) owner->GetMousePos(&x, &y);
  switch (state) {
    case kClosed:
    case kOverPrevious:
    case kOverNext:
      SetState(Over(4, x, y) ? kOverPrevious : Over(6, x, y) ? kOverNext : kClosed);
      break;
    case kOpen:
    case kOverScrollUp:
    case kOverScrollDown:
      SetState(Over(8, x, y) ? kOverScrollUp : Over(10, x, y) ? kOverScrollDown : kOpen);
      break;
    // Pressed states are left alone here, otherwise a held arrow or scroll button would fall back
    // to a hover state before its release.
    default:
      break;
  }
  Scroll();
  UpdateEnabled();
  return 0;
}

int32_t GenericDropDownMenuSpinBox::OnRightPress() {
  SetState(IsOpen() ? kClosed : kOpen);
  return 0;
}

int32_t GenericDropDownMenuSpinBox::OnPress() {
  if (disabled) return -1;
  int32_t x = 0, y = 0;
  if (owner) owner->GetMousePos(&x, &y);
  if (!IsOpen()) {
    if (Over(4, x, y)) {
      // The state changes before Step, so OnIndexChanged already sees the pressed arrow.
      SetState(kPreviousDown);
      Step(kPrevious);
    } else if (Over(6, x, y)) {
      SetState(kNextDown);
      Step(kNext);
    }
  } else if (Over(8, x, y)) {
    SetState(kScrollUpDown);
  } else if (Over(10, x, y)) {
    SetState(kScrollDownDown);
  } else {
    // A press beside the items finds -1 here and closes the list with the choice unchanged. The
    // upper check covers items removed since the last Paint.
    if (hoveredItem >= 0 && hoveredItem < ItemCount()) currentIndex = hoveredItem;
    hoveredItem = -1;
    SetState(kClosed);
  }
  PressHook();
  return 0;
}

int32_t GenericDropDownMenuSpinBox::OnRelease() {
  switch (state) {
    case kPreviousDown:
      // The pointer may have left the arrow by now; the next Update tests it again and corrects
      // the state.
      SetState(kOverPrevious);
      break;
    case kNextDown:
      SetState(kOverNext);
      break;
    case kScrollUpDown:
      SetState(kOverScrollUp);
      break;
    case kScrollDownDown:
      SetState(kOverScrollDown);
      break;
    default:
      break;
  }
  ReleaseHook();
  return 0;
}

int32_t GenericDropDownMenuSpinBox::Paint(int32_t& top_, int32_t& bottom_, int32_t& left_, int32_t& right_) {
  const int32_t count = ItemCount();
  if (count == 0 || !owner) return 0;
  // Any index out of range shows the last item, so the lookup below stays inside the vector.
  if (currentIndex >= count || currentIndex < 0) currentIndex = count - 1;
  PaintedRect painted;
  const char* font1 = GetFont1Name();
  const char* font2 = GetFont2Name();
  DrawShownText(*owner, font1, Translated(items[static_cast<size_t>(currentIndex)].c_str()), pointX[0], pointY[0],
                TextAnchor::kLeft, &painted);
  if (IsOpen()) {
    int32_t mx = 0, my = 0;
    owner->GetMousePos(&mx, &my);
    hoveredItem = -1;
    const int32_t first = std::max(listOffset, 0);
    // Items and points advance together: with listOffset 3, item 3 sits at point 12 and item 4 at
    // point 13. The list ends when either runs out.
    for (int32_t i = first, p = kFirstItemPoint; i < count; ++i, ++p) {
      int16_t px = 0, py = 0;
      if (!attributeSet || !attributeSet->offsets.Get(p, &px, &py)) break;
      const int32_t x = ClampedSum(left, px), y = ClampedSum(top, py);
      const std::string shown = Translated(items[static_cast<size_t>(i)].c_str());
      int32_t w = 0, h = 0;
      owner->MeasureText(font1, shown.c_str(), &w, &h);
      // The box is measured in the plain font even for the highlighted item, so the font change
      // cannot move its edges under the pointer.
      const bool hovered = mx > x && mx < int64_t{x} + w && my > y && my < int64_t{y} + h;
      if (hovered) hoveredItem = i;
      DrawShownText(*owner, hovered ? font2 : font1, shown, x, y, TextAnchor::kLeft, &painted);
    }
  }
  painted.Give(top_, bottom_, left_, right_);
  return 0;
}
