// GameController: one controller slot of HWInput. Reads 8 axes, 16 buttons and 4
// hats every frame and calibrates each axis to [-1, 1] with a centre, a dead zone
// and a sensitivity curve.
#pragma once
#include <cstdint>

#include "shell/input_device.h"

class GameController {
 public:
  static constexpr int32_t kAxes = plat::input::kAxes, kButtons = 16, kHats = plat::input::kHats;
  static constexpr int32_t kPresent = 1;
  static constexpr int32_t kHatBits[kHats] = {1 << 7, 1 << 8, 1 << 9, 1 << 10};

  int32_t Attach(uint32_t window);
  void SetDeviceInstance(int32_t type, const plat::input::DeviceInstance& instance);
  int32_t ReadCapabilities();
  // The derived values of the axis at data offset `offset` from its range.
  void ReadAxisRange(int32_t offset);
  void SetAxisCalibration(int32_t axis, float sensitivity_factor, float dead_zone, float centre_fraction);
  void ReadState();
  void Release();
  const char* GetName() const;

  float centre[kAxes] = {};
  float deadZone[kAxes] = {};
  float rawScale[kAxes] = {};
  float rawMinimum[kAxes] = {};
  InputDevice device;
  float sensitivity[kAxes] = {};
  float halfBand[kAxes] = {};
  float centreRaw[kAxes] = {};
  float negativeScale[kAxes] = {};
  float positiveScale[kAxes] = {};
  float raw[kAxes] = {};
  float value[kAxes] = {};
  uint8_t buttons[kButtons] = {};
  int32_t hats[kHats] = {};
  int32_t flags = 0;  // kPresent; kHatBits
};
