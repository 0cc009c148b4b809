// The scripted input layer: tests add keyboards and controllers, set their states
// frame by frame, make operations fail and read back every call in order.
#pragma once
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "platform/input/input_layer.h"

namespace plat::input {

struct ScriptedDevice {
  DeviceClass deviceClass = DeviceClass::kKeyboard;
  std::string name;
  bool plugged = true;  // enumerated
  Capabilities caps;
  bool hasRange[kAxes] = {true, true, true, true, true, true, true, true};
  int32_t rangeMin[kAxes] = {};
  int32_t rangeMax[kAxes] = {65535, 65535, 65535, 65535, 65535, 65535, 65535, 65535};
  uint8_t keys[kKeyStateBytes] = {};
  ControllerState state;
  // What the device was told, for tests to read.
  bool acquired = false;
  uint32_t cooperativeFlags = 0;
  int32_t deadZone = -1;
  DataFormat format = DataFormat::kNone;
  // Force feedback: the axes that are actuators (caps.forceFeedback says whether
  // effects can be made); an axis object's type is kObjectTypeBase + axis.
  bool actuator[kAxes] = {};
};

// One force-feedback call with what it carried.
struct EffectCall {
  std::string call;     // as in Script::calls
  int32_t effect = -1;  // the effect's number in creation order; -1 for a device call
  EffectParams params;  // CreateEffect, SetParameters
  uint32_t what = 0;    // SetParameters' flags
  int64_t value = 0;    // Start's iterations, the gain, autocentre on (1), the command
};

class Script {
 public:
  int32_t AddKeyboard(const std::string& name);
  int32_t AddController(const std::string& name, int32_t hats = 0, int32_t buttons = 16);
  ScriptedDevice& Dev(int32_t index) { return devices_[static_cast<size_t>(index)]; }
  int32_t DeviceCount() const { return static_cast<int32_t>(devices_.size()); }

  // `key` is an operation ("Acquire") or an operation on one device ("Acquire Pad").
  // The matching calls from the `from_call`-th on fail with `result`; with `once`
  // only that one.
  void Fail(const std::string& key, Result result, int32_t from_call = 1, bool once = false);
  void ClearFaults() { faults_.clear(); }
  // Every call in order: "Operation" or "Operation device-name".
  std::vector<std::string> calls;
  // The force-feedback calls in order, with their records.
  std::vector<EffectCall> effectCalls;
  int32_t effectsMade = 0;
  // A controller with force feedback and these actuator axes.
  void SetActuators(int32_t index, std::initializer_list<int32_t> axes);

  // The layer's side.
  Result Call(const std::string& op, const std::string& device);

 private:
  struct Fault {
    std::string key;
    Result result;
    int32_t from;
    bool once;
    int32_t seen = 0;
  };
  std::vector<ScriptedDevice> devices_;
  std::vector<Fault> faults_;
};

std::unique_ptr<Layer> MakeScriptedLayer(std::shared_ptr<Script> script);

}  // namespace plat::input
