// Sliders: a track with a fill bar (frame 2) and a knob (frame 3) the player drags,
// and the slider that maps the knob onto a bound variable between a low and a high
// end. The read-out goes into CAPTION2. Offset points 0 and 1 bound the track.
#pragma once
#include <cstdint>

#include "frontend/base_gizmo.h"

class GenericKnobSlider : public BaseGizmo {
 public:
  static constexpr int32_t kNormal = 0, kRollover = 1;
  static constexpr int32_t kFillFrame = 2, kKnobFrame = 3;

  int32_t Paint(int32_t& top_, int32_t& bottom_, int32_t& left_, int32_t& right_) override;
  int32_t OnMouseEnter() override {
    SetState(kRollover);
    return 0;
  }
  int32_t OnMouseLeave() override {
    SetState(kNormal);
    return 0;
  }
  int32_t OnPress() override;
  int32_t OnRelease() override;
  int32_t OnHold() override;
  int32_t PressHook() override { return 0; }
  int32_t ReleaseHook() override { return 0; }
  int32_t Init() override {
    Reset();
    return 0;
  }
  int32_t Update() override { return 0; }

  virtual void ValueFromKnob() {}
  virtual void PaintOverlay() {}

  // Knob 0, not dragging, draggable.
  void Reset();
  void SetDraggable(uint8_t flag) { draggable = flag; }
  // Knob over the track's width; 0 when the track has none.
  float GetFraction() const;
  // While dragging the knob goes to the pointer.
  void FollowMouse();
  // Into 0 .. the track's width, then ValueFromKnob.
  void ClampKnob();
  // GetRight - GetLeft.
  int32_t TrackWidth() const;

  int32_t knob = 0;  // pixels from GetLeft
  int32_t knobWidth = 0, knobHeight = 0;
  uint8_t draggable = 1;
  uint8_t dragging = 0;
};

class GenericSlider : public GenericKnobSlider {
 public:
  static constexpr int32_t kKeyLeft = 203, kKeyRight = 205;
  // A track this narrow or less sets no value.
  static constexpr int32_t kMinTrack = 5;

  GenericSlider(float low_, float high_) : low(low_), high(high_) {}

  bool OnKeys(const int32_t* codes, int32_t count) override;
  int32_t Update() override { return KnobFromValue(); }
  void ValueFromKnob() override;
  // Writes the read-out into CAPTION2.
  virtual int32_t FormatValue() { return 0; }
  // The bound variable: a float, or a 32-bit integer with the integer flag; null
  // for none.
  virtual void* BoundVariable() = 0;

  // The knob from the bound variable, each frame.
  int32_t KnobFromValue();
  // The bound variable as a float (0 without one).
  float ReadValue();

  uint8_t integer = 0;
  uint8_t spare = 0;
  float low, high;
};

// Float to 32-bit integer for knobs and read-outs: clamped as a float first, NaN 0.
int32_t SliderToInt(float v);
