// The generic buttons: a push button whose state (0 normal, 1 on, 2 rollover,
// 3 rollover and on, 4 disabled) picks the frame drawn and the caption font; a
// toggle that follows a bound flag; and an animation that always shows frame 0.
#pragma once
#include <cstdint>

#include "frontend/base_gizmo.h"

class GenericButton : public BaseGizmo {
 public:
  static constexpr int32_t kNormal = 0, kOn = 1, kRollover = 2, kRolloverOn = 3, kDisabled = 4;

  int32_t Paint(int32_t& top_, int32_t& bottom_, int32_t& left_, int32_t& right_) override;
  // The base's byte and children, then state 4, or back to rollover or normal.
  void SetDisabled(uint8_t flag) override;
  int32_t OnMouseEnter() override;
  int32_t OnMouseLeave() override;
  int32_t OnPress() override;
  int32_t OnRelease() override;
  int32_t OnHold() override {
    HoldHook();
    return 0;
  }
  int32_t PressHook() override { return 0; }
  int32_t ReleaseHook() override { return 0; }
  int32_t Init() override { return 0; }
  int32_t Update() override {
    UpdateEnabled();
    return 0;
  }
  virtual int32_t UpdateEnabled() { return 0; }

  bool IsOn() const { return state == kOn || state == kRolloverOn; }
  bool IsRollover() const { return state == kRollover || state == kRolloverOn; }
  bool IsEnabled() const { return disabled == 0; }
  void SetOn(bool flag);
  void SetRollover(bool flag);
  // CAPTION1 in the state's font at offset point 0, else centred; -1 without a
  // caption or a page or layer, 0 without a set.
  int32_t PaintCaption(int32_t& top_, int32_t& bottom_, int32_t& left_, int32_t& right_);

 protected:
  // The font of a button's caption in this state.
  virtual const char* CaptionFont() const;
  int32_t ReleaseAt(bool clear_on);
};

class GenericToggleButton : public GenericButton {
 public:
  int32_t Paint(int32_t& top_, int32_t& bottom_, int32_t& left_, int32_t& right_) override;
  int32_t OnPress() override;
  // The button's release without clearing the on part.
  int32_t OnRelease() override { return ReleaseAt(false); }
  int32_t Update() override { return 0; }
  // The flag the toggle shows; the generic type has none.
  virtual int32_t* GetBoundFlag() { return boundFlag; }
  // No flag: disabled. Otherwise enabled, on as the flag says (inverted when set).
  void SyncFromBound();

  uint8_t invert = 0;
  int32_t* boundFlag = nullptr;
};

class GenericAnimation : public GenericButton {
 public:
  int32_t Paint(int32_t& top_, int32_t& bottom_, int32_t& left_, int32_t& right_) override {
    return PaintCaption(top_, bottom_, left_, right_);
  }
  // Any other state restarts frame 0.
  void SetState(int32_t n) override;
  int32_t OnMouseLeave() override;
  int32_t OnPress() override { return -1; }
  int32_t OnRelease() override { return -1; }

 protected:
  const char* CaptionFont() const override;
};
