// The generic spin box: a value shown between two arrows that step it, with an
// optional caption beside it. Holding an arrow repeats the step after a delay.
// The game's setting boxes (frontend/app_spin_box.h) build on it.
#pragma once
#include <cstdint>

#include "frontend/input_box.h"

class GenericSpinBox : public GenericInputBox {
 public:
  // States: the picture frame each one shows.
  static constexpr int32_t kNormal = 0, kReleased = 1, kRollover = 2, kPreviousDown = 3, kNextDown = 4,
                           kDisabled = 5;
  static constexpr int32_t kPrevious = 0, kNext = 1;
  // Holding an arrow: nothing until the timer reaches the delay; each repeat then
  // takes half of what the timer holds past the base back.
  static constexpr float kRepeatDelay_s = 0.85f, kRepeatBase_s = 0.75f;
  static constexpr int32_t kMaxRepeats = 5;
  static constexpr int32_t kMaxShownChars = 255;

  explicit GenericSpinBox(int32_t arrangement_ = 0);

  int32_t Paint(int32_t& top_, int32_t& bottom_, int32_t& left_, int32_t& right_) override;
  int32_t OnMouseEnter() override {
    SetState(kRollover);
    return 0;
  }
  int32_t OnMouseLeave() override {
    SetState(kNormal);
    return 0;
  }
  // Typing never changes a spin box's value.
  bool OnKeys(const int32_t*, int32_t) override { return false; }
  int32_t OnPress() override;
  int32_t OnRelease() override;
  int32_t OnHold() override;
  // CAPTION2 "l", "r" or "c" (any case) picks the caption's alignment.
  int32_t Init() override;
  int32_t Update() override;

  virtual int32_t OnValuePress() { return 0; }
  // kNext or kPrevious.
  virtual void Step(int32_t) {}

  uint8_t autoRepeat = 1;
  int32_t arrangement;
  int32_t textAlignment = 1;  // caption: 0 left, 1 right, 2 centre
  int32_t textStyle = 0;      // the value in FONT1, FONT2 (hover), FONT3 (warning)
  float holdTimer_s = 0.0f;

 private:
  const char* StyleFont() const;
  void PaintBesideArrows(int32_t& top_, int32_t& bottom_, int32_t& left_, int32_t& right_);
  void PaintAtCorner(int32_t& top_, int32_t& bottom_, int32_t& left_, int32_t& right_);
};
