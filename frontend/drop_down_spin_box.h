// The drop-down spin box: a button showing one of a list of texts, stepped with two
// arrows, whose list a right press opens for picking. Offset points 0 .. 11 are
// cached at Init: 0 places the current text, (4, 5) and (6, 7) bound the previous
// and next arrows, (8, 9) and (10, 11) the open list's scroll-up and scroll-down
// buttons (strictly inside); the attribute set's points from 12 on place the items.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "frontend/generic_button.h"

class GenericDropDownMenuSpinBox : public GenericButton {
 public:
  enum State : int32_t {
    kClosed = 0, kPreviousDown, kNextDown, kOpen, kScrollUpDown, kScrollDownDown,
    kOverPrevious, kOverNext, kOverScrollUp, kOverScrollDown
  };
  static constexpr int32_t kCachedPoints = 12;
  static constexpr int32_t kFirstItemPoint = 12;
  static constexpr int32_t kPrevious = 0, kNext = 1;

  int32_t Paint(int32_t& top_, int32_t& bottom_, int32_t& left_, int32_t& right_) override;
  // The base's byte and children; a disabled box closes (the button's disabled
  // state, 4, is this box's scroll-up press, which would show the list open).
  void SetDisabled(uint8_t flag) override {
    BaseGizmo::SetDisabled(flag);
    if (flag) SetState(kClosed);
  }
  int32_t OnMouseEnter() override { return 0; }
  int32_t OnMouseLeave() override {
    SetState(kClosed);
    return 0;
  }
  int32_t OnRightPress() override;
  int32_t OnPress() override;
  int32_t OnRelease() override;
  int32_t Init() override;
  int32_t Update() override;

  // Runs first in Init.
  virtual void InitHook() {}
  // kNext: the following item, the first after the last; kPrevious the other way.
  virtual void Step(int32_t direction);
  virtual void OnIndexChanged(int32_t) {}

  // Appends an item; the count follows.
  void AddItem(const char* text);
  void ClearItems();
  int32_t ItemCount() const { return static_cast<int32_t>(items.size()); }
  bool IsOpen() const;

  std::vector<std::string> items;
  int32_t currentIndex = 0;
  int32_t listOffset = 0;    // first item shown in the open list
  int32_t hoveredItem = -1;  // the open list's item under the pointer, as last drawn
  int32_t pointX[kCachedPoints] = {};
  int32_t pointY[kCachedPoints] = {};

 private:
  // Strictly between cached points a and a + 1.
  bool Over(int32_t a, int32_t x, int32_t y) const;
  // In the open list: up (state 4) or down (state 5) by one.
  void Scroll();
  // How far down the list may scroll.
  int32_t MaxOffset() const;
};
