// Generic_CheckBox: a two-valued box with a caption. The value is also the state
// shown: 0 clear, 1 ticked, 2 clear and hovered, 3 ticked and hovered, 4 a value
// presses leave alone. Offset points 0 and 1 bound the clickable box, points 2
// and 3 the caption.
#pragma once
#include <cstdint>

#include "frontend/base_gizmo.h"

class GenericCheckBox : public BaseGizmo {
 public:
  static constexpr int32_t kClear = 0, kTicked = 1, kClearHover = 2, kTickedHover = 3, kFixed = 4;
  static constexpr int32_t kAlignLeft = 0, kAlignCentre = 1, kAlignRight = 2;

  // CAPTION1 in FONT1 (when the set names one) from point 2's y down: at x2,
  // centred between x2 and x3, or ending at x3. The rectangle grows to hold it.
  int32_t Paint(int32_t& top_, int32_t& bottom_, int32_t& left_, int32_t& right_) override;
  // Enter and leave change the value only; the state follows at the next press.
  int32_t OnMouseEnter() override;
  int32_t OnMouseLeave() override;
  // Inside the box (strictly between points 0 and 1): 1 -> 0, 4 stays, else 1.
  int32_t OnPress() override;
  int32_t OnRelease() override { return 0; }
  int32_t OnHold() override { return 0; }
  int32_t PressHook() override { return 0; }
  int32_t ReleaseHook() override { return 0; }
  // Shows the value; CAPTION2 "l", "c" or "r" (any case) sets the alignment.
  int32_t Init() override;
  int32_t Update() override { return 0; }

  int32_t value = kTicked;
  int32_t alignment = kAlignLeft;
};
