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
  bool forceFeedback = false;  // the device has force-feedback actuators
};

// Force feedback. Magnitudes are 0..10000 (full strength); times are microseconds.
enum class EffectKind : int32_t {
  kSine = 0, kSquare = 1, kTriangle = 2, kSawtoothUp = 3, kSawtoothDown = 4,  // periodic
  kConstant = 5, kSpring = 6, kFriction = 7, kDamper = 8,
};
inline bool IsPeriodic(EffectKind k) { return static_cast<int32_t>(k) <= 4; }
inline bool IsCondition(EffectKind k) { return static_cast<int32_t>(k) >= 6; }
struct PeriodicParams {
  int32_t magnitude = 0, offset = 0, phase = 0, period = 0;
};
struct ConditionParams {
  int32_t offset = 0, positiveCoefficient = 0, negativeCoefficient = 0;
  int32_t positiveSaturation = 0, negativeSaturation = 0, deadBand = 0;
};
struct ConstantParams {
  int32_t magnitude = 0;
};
struct Envelope {
  int32_t attackLevel = 0, attackTime = 0, fadeLevel = 0, fadeTime = 0;
};
constexpr int32_t kEffectAxes = 8;
constexpr uint32_t kInfinite = 0xFFFFFFFFu;
// Effect flags: the axes are data offsets or object types; directions are Cartesian.
constexpr uint32_t kEffectObjectOffsets = 1, kEffectObjectIds = 2, kEffectCartesian = 0x10;
struct EffectParams {
  EffectKind kind = EffectKind::kSine;
  uint32_t flags = kEffectObjectOffsets | kEffectCartesian;
  uint32_t duration = kInfinite;
  int32_t gain = 10000;
  int32_t axisCount = 0;  // 0..kEffectAxes
  int32_t axes[kEffectAxes] = {};
  int32_t directions[kEffectAxes] = {};
  bool hasEnvelope = false;
  Envelope envelope;
  PeriodicParams periodic;
  int32_t conditionCount = 0;  // one per axis, 0..kEffectAxes
  ConditionParams conditions[kEffectAxes];
  ConstantParams constant;
};
// Which parts a parameter change sets, and how.
constexpr uint32_t kSetTypeSpecific = 1, kSetDirection = 2, kSetNoRestart = 4, kSetStart = 8;

// A created effect; destroying it releases it.
class Effect {
 public:
  virtual ~Effect() = default;
  virtual Result SetParameters(const EffectParams& params, uint32_t what) = 0;
  virtual Result Download() = 0;
  virtual Result Start(uint32_t iterations) = 0;
  virtual Result Stop() = 0;
  virtual Result Unload() = 0;
};

// An axis object of a controller; its type is kObjectTypeBase + axis.
constexpr uint32_t kObjectActuator = 1;
constexpr int32_t kObjectTypeBase = 0x100;
struct ObjectInfo {
  int32_t offset = 0;  // data offset
  int32_t type = 0;    // the layer's object type, as effects name axes with kEffectObjectIds
  uint32_t flags = 0;  // kObjectActuator
};
// Called for each axis object; false stops the enumeration.
using ObjectCallback = bool (*)(const ObjectInfo& object, void* reference);
enum class FeedbackCommand : int32_t { kActuatorsOff = 1, kActuatorsOn = 2 };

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

  // Force feedback; a layer without it fails each (and reports no actuators).
  virtual Result GetObjectInfo(int32_t offset, ObjectInfo& out) {
    (void)offset, (void)out;
    return Result::kFailed;
  }
  virtual Result EnumAxisObjects(ObjectCallback callback, void* reference) {
    (void)callback, (void)reference;
    return Result::kFailed;
  }
  // Null (with the reason in `result`) when the effect cannot be made.
  virtual std::unique_ptr<Effect> CreateEffect(const EffectParams& params, Result& result) {
    (void)params;
    result = Result::kFailed;
    return nullptr;
  }
  virtual Result SendFeedbackCommand(FeedbackCommand command) {
    (void)command;
    return Result::kFailed;
  }
  // The whole device's gain, 0..10000.
  virtual Result SetFeedbackGain(int32_t gain) {
    (void)gain;
    return Result::kFailed;
  }
  virtual Result SetAutocenter(bool on) {
    (void)on;
    return Result::kFailed;
  }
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
