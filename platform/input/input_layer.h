// The input layer: attached keyboards and game controllers, enumerated by class,
// opened, given a data format and a cooperative level, acquired and read as whole
// state records. Three implementations: none (the server), scripted (tests) and the
// kernel's event devices.
#pragma once
#include <cstdint>
#include <memory>

namespace plat::input {

enum class Result : int32_t { kOk = 0, kNotAcquired = 1, kInputLost = 2, kFailed = 3 };
enum class DeviceClass : int32_t { kKeyboard = 1, kGameController = 2 };
enum class DataFormat : int32_t { kNone = 0, kKeyboard = 1, kController = 2 };

// Cooperative-level flags: recorded, never turned into an exclusive grab.
constexpr uint32_t kExclusive = 1, kNonExclusive = 2, kForeground = 4, kBackground = 8, kNoWinKey = 16;

constexpr int32_t kNameBytes = 260;  // product name, terminated
struct DeviceInstance {
  int32_t id = 0;  // the layer's own handle of the device
  DeviceClass deviceClass = DeviceClass::kKeyboard;
  char name[kNameBytes] = {};
};

// Keyboard state: one byte per key code, bit 7 down.
constexpr uint32_t kKeyStateBytes = 256;

// Controller state, 80 bytes: 8 axes at data offsets 0, 4, ... 28 (X, Y, Z, RX, RY,
// RZ, S0, S1), 4 hats in hundredths of a degree (centred matches no direction) and
// 32 button bytes, bit 7 pressed.
constexpr int32_t kAxes = 8, kHats = 4, kButtons = 32;
struct ControllerState {
  int32_t axes[kAxes] = {};
  int32_t hats[kHats] = {};
  uint8_t buttons[kButtons] = {};
};
static_assert(sizeof(ControllerState) == 80);
constexpr uint32_t kControllerStateBytes = sizeof(ControllerState);
// The axis a data offset names; -1 for none.
inline int32_t AxisOfOffset(int32_t offset) {
  return offset >= 0 && offset < kAxes * 4 && offset % 4 == 0 ? offset / 4 : -1;
}

struct Capabilities {
  bool attached = false;
  int32_t axes = 0;
  int32_t buttons = 0;
  int32_t hats = 0;
};

class Device {
 public:
  virtual ~Device() = default;  // releases the device
  virtual Result SetDataFormat(DataFormat format) = 0;
  virtual Result SetCooperativeLevel(uint32_t window, uint32_t flags) = 0;
  virtual Result GetCapabilities(Capabilities& out) = 0;
  virtual Result Acquire() = 0;
  virtual Result Unacquire() = 0;
  virtual Result Poll() = 0;
  // `bytes` must be the data format's record size (256 or 80).
  virtual Result GetDeviceState(void* out, uint32_t bytes) = 0;
  // The range of the axis at data offset `offset`.
  virtual Result GetAxisRange(int32_t offset, int32_t& minimum, int32_t& maximum) = 0;
  // The device's own dead zone, in hundredths of a percent for the whole device.
  virtual Result SetDeadZone(int32_t dead_zone) = 0;
};

// Called for each attached device of a class; false stops the enumeration.
using EnumCallback = bool (*)(const DeviceInstance& instance, void* reference);

class Layer {
 public:
  virtual ~Layer() = default;
  virtual Result EnumDevices(DeviceClass device_class, EnumCallback callback, void* reference) = 0;
  // Opens an enumerated device; null (with the reason in `result`) when it cannot.
  virtual std::unique_ptr<Device> CreateDevice(const DeviceInstance& instance, Result& result) = 0;
};

// Enumerates nothing and opens nothing.
std::unique_ptr<Layer> MakeNullLayer();

}  // namespace plat::input
