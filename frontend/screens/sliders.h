// The option pages' sliders: force feedback, driving aids, camera, AI, damage,
// keyboard rates, race lengths and the controllers' sensitivities and dead zones.
// One row per type says which slider base it is, its two ends, the profile
// setting it binds, its read-out and its rule; the handful of classes below carry
// the rules that write more than the bound setting.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "frontend/app_slider.h"
#include "frontend/screens/option_spin_boxes.h"
#include "shell/plrfile.h"

enum class SliderBase : uint8_t { kGeneric, kApp, kFfb };

enum class SliderReadOut : uint8_t {
  kApp,             // "%d%%" of value x 100 + 0.5
  kFfb,             // "%d%%" of value / (high - low) x 100, toward zero
  kRangePercent,    // "%d%%" of (value - low) x 100 / (high - low), to the nearest
  kIntegerPercent,  // "%d%%" of the integer
  kStrength,        // "%d%%" of value x 100, toward zero
};

enum class SliderBind : uint8_t {
  kFloat,            // the row's float setting
  kInt,              // the row's integer setting (the integer flag)
  kOwn,              // an own value; the float setting (if any) is the one it follows
  kAxisSensitivity,  // axisSensitivity[controller][axis]
  kAxisDeadZone,     // axisDeadZone[controller][axis]
  kSpringNeg,        // springCoefficientNeg[joystick][axis]
  kSpringPos,        // springCoefficientPos[joystick][axis]
  kRaceLength,       // raceLength[mode]
};

enum class SliderRule : uint8_t {
  kPlain,
  kFfbStrength,  // the sign of the strength chooses the steering force's direction
  kAggression,   // own value 0.8..1.0 <-> the realism setting 0..1
  kRaceLength,   // the bound length, copied to the row's copy modes
  kAxis,         // copied to all eight axes while pressed and locked
  kAllAxes,      // written to all eight axes on release
};

struct SliderRow {
  int32_t type = -1;
  SliderBase base = SliderBase::kApp;
  float low = 0.0f, high = 1.0f;
  SliderBind bind = SliderBind::kFloat;
  FloatSetting PlayerFile::*floatSetting = nullptr;
  IntSetting PlayerFile::*intSetting = nullptr;
  int32_t controller = 0, axis = 0;  // the arrays' indices (the all-axis rows: axis 0)
  int32_t mode = 0;                  // kRaceLength
  uint32_t copyModes = 0;            // bit per mode that takes a race length too
  SliderReadOut readOut = SliderReadOut::kApp;
  SliderRule rule = SliderRule::kPlain;
  OptionPreset pressReset = OptionPreset::kNone;
};

constexpr int32_t kSliderRowCount = 77;
constexpr int32_t kFirstSliderType = 205;
// The controllers' blocks: controller 1 sensitivity, controller 1 dead zone,
// controller 2 sensitivity, controller 2 dead zone; each an all-axis type and then
// the axes X, Y, Z, RX, RY, RZ, S0, S1.
constexpr int32_t kFirstAxisSliderType = 238;
constexpr int32_t kAxisSliderBlock = 9;
constexpr int32_t kAxisCount = 8;

// The rows in type order (205 .. 281).
const std::array<SliderRow, kSliderRowCount>& SliderRows();
// The row of a type index, or null.
const SliderRow* FindSliderRow(int32_t type);
// The profile setting a row binds (for an own value, the setting it follows), or
// null.
Setting* SliderSetting(const SliderRow& row);
// The read-out's text of `value` (an integer's value for kIntegerPercent); every
// conversion saturates (NaN 0, past the 32-bit range its bound).
void FormatSliderReadOut(SliderReadOut kind, float low, float high, double value, char* dest, size_t size);

// A table row's slider over Base (GenericSlider, AppSlider or FfbSlider). Writes
// through the knob keep the bound setting inside its own range.
template <class Base>
class TableSlider : public Base {
 public:
  explicit TableSlider(const SliderRow& row_);

  void* BoundVariable() override;
  void ValueFromKnob() override;
  int32_t FormatValue() override;
  int32_t PressHook() override;

  const SliderRow& row;
  int32_t typeIndex;
  FloatSetting* floatSetting = nullptr;
  IntSetting* intSetting = nullptr;
};

extern template class TableSlider<GenericSlider>;
extern template class TableSlider<AppSlider>;
extern template class TableSlider<FfbSlider>;

class FfbStrengthSlider : public TableSlider<FfbSlider> {
 public:
  explicit FfbStrengthSlider(const SliderRow& row_) : TableSlider(row_) {}
  int32_t Init() override;
  void OnPageEnter() override;
  // The read-out, then "FFB Gain" and the two signed settings from the strength.
  int32_t FormatValue() override;

 private:
  void StrengthFromGain();
};

class AggressionSlider : public TableSlider<AppSlider> {
 public:
  explicit AggressionSlider(const SliderRow& row_);
  void* BoundVariable() override;
  void OnPageEnter() override;
  int32_t Update() override;
  int32_t FormatValue() override;

  float value = 0.0f;

 private:
  void TakeRealism();
  float written_ = 0.0f;  // the realism last written, to notice another profile's
};

class RaceLengthSlider : public TableSlider<AppSlider> {
 public:
  explicit RaceLengthSlider(const SliderRow& row_) : TableSlider(row_) {}
  int32_t FormatValue() override;
};

class AxisSlider : public TableSlider<AppSlider> {
 public:
  explicit AxisSlider(const SliderRow& row_) : TableSlider(row_) {}
  int32_t PressHook() override;
  int32_t ReleaseHook() override;
  int32_t FormatValue() override;

  uint8_t pressed = 0;
};

class AllAxesSlider : public TableSlider<AppSlider> {
 public:
  explicit AllAxesSlider(const SliderRow& row_);
  void* BoundVariable() override { return &value; }
  // Also takes the X axis's setting: the program builds its pages before it loads
  // the profile, and Init runs again after every profile load.
  int32_t Init() override;
  int32_t PressHook() override;
  int32_t ReleaseHook() override;

  float value = 0.0f;
  uint8_t pressed = 0;

 private:
  void TakeXAxis();
};

// The slider of a row (null for none); rows outlive their sliders.
BaseGizmo* CreateSlider(const SliderRow& row);
void RegisterSliderTypes();
