// The game's slider bases: the percentage read-out, the force-feedback read-out
// (relative to the width of the range) and the garage's basic-setup slider, which
// works on the garage's working setup.
#pragma once
#include <cstdint>

#include "frontend/slider.h"

class AppSlider : public GenericSlider {
 public:
  AppSlider(float low_, float high_) : GenericSlider(low_, high_) {}

  // "%d%%" of value x 100 + 0.5, truncated; empty without a variable.
  int32_t FormatValue() override;
  void* BoundVariable() override { return nullptr; }
};

class FfbSlider : public AppSlider {
 public:
  FfbSlider(float low_, float high_) : AppSlider(low_, high_) {}

  // "%d%%" of value / (high - low) x 100, truncated toward zero; empty without a
  // variable or a range.
  int32_t FormatValue() override;
};

class GarageSlider : public AppSlider {
 public:
  enum Slider : int32_t { kDownforce = 0, kBalance, kRide, kGearing };
  static constexpr const char* kCustomLabel = "CUSTOM";

  explicit GarageSlider(int32_t slider_index = kDownforce) : AppSlider(0.0f, 1.0f), sliderIndex(slider_index) {}

  bool OnKeys(const int32_t* codes, int32_t count) override;
  int32_t OnPress() override;
  int32_t ReleaseHook() override;
  int32_t Init() override;
  int32_t FormatValue() override;
  void* BoundVariable() override { return &value; }

  uint8_t pressed = 0;
  float value = 0.5f;
  int32_t sliderIndex;

 private:
  // The setup's basic slider of this index (0.5 for an index outside 0..3).
  float SetupValue() const;
  void ApplyToSetup();
};
