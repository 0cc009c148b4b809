// InputDevice: the common part of an opened keyboard or game controller, and the
// enumeration callback both use.
#pragma once
#include <cstdint>
#include <memory>

#include "platform/input/input_layer.h"

struct InputDevice {
  static constexpr int32_t kTypeMouse = 0x12, kTypeKeyboard = 0x13, kTypeJoystick = 0x14;
  std::unique_ptr<plat::input::Device> device;
  plat::input::DeviceInstance instance;
  plat::input::Capabilities capabilities;
  int32_t type = 0;  // kTypeKeyboard or kTypeJoystick once enumerated

  // Enumerates the attached devices of `type`'s class through EnumDevicesCallback;
  // false when that fails or no device of the type reached this one.
  bool Enumerate(plat::input::Layer& layer, int32_t type);
  // Opens the enumerated instance; false (device null) when it cannot.
  bool Create(plat::input::Layer& layer);
};

// `reference` points to the device type asked for (an int32_t).
bool EnumDevicesCallback(const plat::input::DeviceInstance& instance, void* reference);
