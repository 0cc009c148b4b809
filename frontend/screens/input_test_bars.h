// The controls page's test bars: steering, throttle, brake and clutch as the
// input manager reads them, so the player sees a controller answer. All bars
// share one reading per front-end frame.
#pragma once
#include <cstdint>

#include "frontend/generic_picture.h"

// What the bars show, read at most once per front-end frame.
struct InputTestValues {
  float steering = 0.0f;  // -1..1
  float throttle = 0.0f, brake = 0.0f, clutch = 0.0f;  // 0..1
  int64_t readFrame = -1;  // the application's input frame of the last reading
  bool reinitialise = false;  // calibrate and bind again before the next reading
  int32_t reads = 0;  // readings taken, for tests
};
extern InputTestValues gInputTestValues;
void ResetInputTestValuesForTest();

class InputTestBar : public GenericStaticPicture {
 public:
  enum Axis : int32_t { kSteering = 0, kThrottle = 1, kBrake = 2, kClutch = 3 };
  static constexpr uint32_t kFrameColour = 0xFF000000u, kFillColour = 0xFFFF0000u, kCentreColour = 0xFF0000FFu;

  explicit InputTestBar(int32_t axis_);
  int32_t Paint(int32_t& top_, int32_t& bottom_, int32_t& left_, int32_t& right_) override;
  void OnPageEnter() override { gInputTestValues.reinitialise = true; }
  void OnPageLeave() override;

  // The shared reading, unless this front-end frame already has one.
  void ReadControls();

  int32_t axis;
};

void RegisterInputTestBarTypes();
