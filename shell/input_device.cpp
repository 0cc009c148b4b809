/*
 * Finds attached devices through the layer's enumeration and opens the one recorded.
 * EnumDevicesCallback stores what it is given in the global gHWInput, not in the object that
 * called Enumerate.
 */
#include "shell/input_device.h"

#include "shell/hwinput.h"

bool EnumDevicesCallback(const plat::input::DeviceInstance& instance, void* reference) {
  const int32_t type = reference != nullptr ? *static_cast<const int32_t*>(reference) : 0;
  switch (type) {
    case InputDevice::kTypeMouse:
      return true;
    case InputDevice::kTypeKeyboard:
      gHWInput.keyboard.SetDeviceInstance(type, instance);
      return true;
    case InputDevice::kTypeJoystick:
      // Controllers beyond the two slots are passed over without ending the enumeration.
      if (gHWInput.controllerCount < HWInput::kControllerSlots) {
        gHWInput.controllers[gHWInput.controllerCount].SetDeviceInstance(type, instance);
        ++gHWInput.controllerCount;
      }
      return true;
    default:
      return false;
  }
}

bool InputDevice::Enumerate(plat::input::Layer& layer, int32_t wanted) {
  const plat::input::DeviceClass c =
      wanted == kTypeKeyboard ? plat::input::DeviceClass::kKeyboard : plat::input::DeviceClass::kGameController;
  int32_t reference = wanted;
  // The callback sets no result of its own, so success also requires that this object now has the
  // wanted type.
  return layer.EnumDevices(c, EnumDevicesCallback, &reference) == plat::input::Result::kOk && type == wanted;
}

bool InputDevice::Create(plat::input::Layer& layer) {
  plat::input::Result created = plat::input::Result::kOk;
  device = layer.CreateDevice(instance, created);
  return device != nullptr;
}
