/*
 * Runs an input layer from a Script held in memory instead of real hardware. The layer, its device
 * handles and their effects share that Script, so a device's state outlives the handles made for
 * it. Operations pass through Script::Call, which logs them and picks a result from the faults
 * added earlier; what the device holds is then read or changed according to that result.
 * Force-feedback calls also add a record to effectCalls, which copies the line just logged.
 */
#include "platform/input/scripted_layer.h"

#include <cstring>

namespace plat::input {

int32_t Script::AddKeyboard(const std::string& name) {
  ScriptedDevice d;
  d.deviceClass = DeviceClass::kKeyboard;
  d.name = name;
  d.caps.attached = true;
  d.caps.buttons = 256;
  devices_.push_back(d);
  // Devices are only ever appended, so an index stays good for the script's life. A reference from
  // Dev does not: a later add may move the vector.
  return DeviceCount() - 1;
}

int32_t Script::AddController(const std::string& name, int32_t hats, int32_t buttons) {
  ScriptedDevice d;
  d.deviceClass = DeviceClass::kGameController;
  d.name = name;
  d.caps = Capabilities{true, kAxes, buttons, hats};
  // Every hat slot gets -1, also those beyond the `hats` count in the capabilities.
  for (int32_t& h : d.state.hats) h = -1;
  devices_.push_back(d);
  return DeviceCount() - 1;
}

void Script::Fail(const std::string& key, Result result, int32_t from_call, bool once) {
  // Counting starts here: calls made before the fault was added do not count towards `from_call`.
  faults_.push_back(Fault{key, result, from_call, once});
}

void Script::SetActuators(int32_t index, std::initializer_list<int32_t> axes) {
  ScriptedDevice& d = Dev(index);
  d.caps.forceFeedback = true;
  // The list replaces the earlier one: after {0, 1} and then {2}, only axis 2 is an actuator. Axes
  // out of range are skipped.
  for (bool& a : d.actuator) a = false;
  for (int32_t a : axes)
    if (a >= 0 && a < kAxes) d.actuator[a] = true;
}

// Logs the call first, so failing calls appear in the log too. With Fail("Acquire", r, 2, true),
// "Acquire Pad" counts 1 and passes, "Acquire Key" counts 2 and fails, and the third Acquire
// passes again, because a bare operation key counts calls on all devices together.
Result Script::Call(const std::string& op, const std::string& device) {
  const std::string full = device.empty() ? op : op + " " + device;
  calls.push_back(full);
  Result out = Result::kOk;
  for (Fault& f : faults_) {
    if (f.key != op && f.key != full) continue;
    // Each matching fault counts the call, even when an earlier one has already set the result.
    // Among faults that hit, the first added decides.
    ++f.seen;
    const bool hit = f.once ? f.seen == f.from : f.seen >= f.from;
    if (hit && out == Result::kOk) out = f.result;
  }
  return out;
}

namespace {

// Keeps its own copy of the device name and a share of the script, so it can go on logging after
// the device handle is gone.
class ScriptedEffect final : public Effect {
 public:
  ScriptedEffect(std::shared_ptr<Script> script, std::string device, int32_t number)
      : script_(std::move(script)), device_(std::move(device)), number_(number) {}
  ~ScriptedEffect() override { Log("ReleaseEffect"); }
  Result SetParameters(const EffectParams& params, uint32_t what) override {
    return Log("SetParameters", &params, what);
  }
  Result Download() override { return Log("Download"); }
  Result Start(uint32_t iterations) override { return Log("Start", nullptr, 0, iterations); }
  Result Stop() override { return Log("Stop"); }
  Result Unload() override { return Log("Unload"); }

 private:
  Result Log(const char* op, const EffectParams* params = nullptr, uint32_t what = 0, int64_t value = 0) {
    const Result r = script_->Call(op, device_);
    // Call has just pushed its line, so calls.back() is this operation. The record is made for
    // failed calls as well.
    EffectCall c{script_->calls.back(), number_, params != nullptr ? *params : EffectParams{}, what, value};
    script_->effectCalls.push_back(c);
    return r;
  }
  std::shared_ptr<Script> script_;
  std::string device_;
  int32_t number_;
};

// Holds an index rather than a pointer, since adding devices may move them. Handles on the same
// device share its state: releasing one clears `acquired` for the others.
class ScriptedDeviceHandle final : public Device {
 public:
  ScriptedDeviceHandle(std::shared_ptr<Script> script, int32_t index) : script_(std::move(script)), index_(index) {}
  ~ScriptedDeviceHandle() override {
    script_->Call("Release", Dev().name);
    Dev().acquired = false;
  }
  Result SetDataFormat(DataFormat format) override {
    const Result r = Call("SetDataFormat");
    if (r == Result::kOk) Dev().format = format;
    return r;
  }
  Result SetCooperativeLevel(uint32_t, uint32_t flags) override {
    const Result r = Call("SetCooperativeLevel");
    if (r == Result::kOk) Dev().cooperativeFlags = flags;
    return r;
  }
  Result GetCapabilities(Capabilities& out) override {
    const Result r = Call("GetCapabilities");
    if (r == Result::kOk) out = Dev().caps;
    return r;
  }
  Result Acquire() override {
    const Result r = Call("Acquire");
    if (r == Result::kOk) Dev().acquired = true;
    return r;
  }
  Result Unacquire() override {
    // Cleared before the call, so the device ends up unacquired even when a fault makes Unacquire
    // fail.
    Dev().acquired = false;
    return Call("Unacquire");
  }
  Result Poll() override { return Call("Poll"); }
  Result GetDeviceState(void* out, uint32_t bytes) override {
    Result r = Call("GetDeviceState");
    if (r != Result::kOk) return r;
    // A scripted fault comes first, then the acquired check, then the size check; `out` is written
    // only when all three pass.
    if (!Dev().acquired) return Result::kNotAcquired;
    const bool keyboard = Dev().deviceClass == DeviceClass::kKeyboard;
    if (bytes != (keyboard ? kKeyStateBytes : kControllerStateBytes)) return Result::kFailed;
    if (keyboard)
      std::memcpy(out, Dev().keys, kKeyStateBytes);
    else
      std::memcpy(out, &Dev().state, kControllerStateBytes);
    return Result::kOk;
  }
  Result GetAxisRange(int32_t offset, int32_t& minimum, int32_t& maximum) override {
    const Result r = Call("GetAxisRange");
    const int32_t axis = AxisOfOffset(offset);
    // The call is logged and its fault reported before the offset is judged, so a bad offset shows
    // only when no fault hit.
    if (r != Result::kOk) return r;
    if (axis < 0 || !Dev().hasRange[axis]) return Result::kFailed;
    minimum = Dev().rangeMin[axis];
    maximum = Dev().rangeMax[axis];
    return Result::kOk;
  }
  Result SetDeadZone(int32_t dead_zone) override {
    const Result r = Call("SetDeadZone");
    if (r == Result::kOk) Dev().deadZone = dead_zone;
    return r;
  }
  Result GetObjectInfo(int32_t offset, ObjectInfo& out) override {
    const Result r = Call("GetObjectInfo");
    const int32_t axis = AxisOfOffset(offset);
    if (r != Result::kOk) return r;
    if (axis < 0) return Result::kFailed;
    out = Object(axis);
    return Result::kOk;
  }
  Result EnumAxisObjects(ObjectCallback callback, void* reference) override {
    // Logged as "EnumObjects", which is the operation name a fault key has to use. A callback that
    // returns false ends the walk, and the result is still kOk.
    const Result r = Call("EnumObjects");
    if (r != Result::kOk) return r;
    for (int32_t a = 0; a < kAxes; ++a)
      if (!callback(Object(a), reference)) break;
    return Result::kOk;
  }
  std::unique_ptr<Effect> CreateEffect(const EffectParams& params, Result& result) override {
    // Records the number the effect would get. The count moves on only on success, so if the first
    // creation fails, its record and the next effect both carry 0.
    result = Log("CreateEffect", script_->effectsMade, &params, 0);
    if (result == Result::kOk && !Dev().caps.forceFeedback) result = Result::kFailed;
    if (result != Result::kOk) return nullptr;
    return std::make_unique<ScriptedEffect>(script_, Dev().name, script_->effectsMade++);
  }
  Result SendFeedbackCommand(FeedbackCommand command) override {
    return Log("SendFeedbackCommand", -1, nullptr, static_cast<int64_t>(command));
  }
  Result SetFeedbackGain(int32_t gain) override { return Log("SetFeedbackGain", -1, nullptr, gain); }
  Result SetAutocenter(bool on) override { return Log("SetAutocenter", -1, nullptr, on ? 1 : 0); }

 private:
  ScriptedDevice& Dev() { return script_->Dev(index_); }
  Result Call(const char* op) { return script_->Call(op, Dev().name); }
  ObjectInfo Object(int32_t axis) {
    // Offsets go up by 4 for each axis, so axis 2 is at offset 8.
    return ObjectInfo{axis * 4, kObjectTypeBase + axis, Dev().actuator[axis] ? kObjectActuator : 0u};
  }
  Result Log(const char* op, int32_t effect, const EffectParams* params, int64_t value) {
    const Result r = Call(op);
    script_->effectCalls.push_back(
        EffectCall{script_->calls.back(), effect, params != nullptr ? *params : EffectParams{}, 0, value});
    return r;
  }
  std::shared_ptr<Script> script_;
  int32_t index_;
};

class ScriptedLayer final : public Layer {
 public:
  explicit ScriptedLayer(std::shared_ptr<Script> script) : script_(std::move(script)) {}
  Result EnumDevices(DeviceClass device_class, EnumCallback callback, void* reference) override {
    const Result r = script_->Call("EnumDevices", "");
    if (r != Result::kOk) return r;
    for (int32_t i = 0; i < script_->DeviceCount(); ++i) {
      const ScriptedDevice& d = script_->Dev(i);
      // `plugged` matters only here: CreateDevice still opens an unplugged device by its id.
      if (d.deviceClass != device_class || !d.plugged) continue;
      DeviceInstance inst;
      inst.id = i;
      inst.deviceClass = d.deviceClass;
      // strncpy adds no terminator when the name is longer than the count, so the last byte must
      // already be zero in a new DeviceInstance.
      std::strncpy(inst.name, d.name.c_str(), kNameBytes - 1);
      if (!callback(inst, reference)) break;
    }
    return Result::kOk;
  }
  std::unique_ptr<Device> CreateDevice(const DeviceInstance& instance, Result& result) override {
    // Checked before Dev is used, because Dev does no range check. An unknown id is logged as a
    // bare "CreateDevice" and then fails.
    const bool known = instance.id >= 0 && instance.id < script_->DeviceCount();
    result = script_->Call("CreateDevice", known ? script_->Dev(instance.id).name : "");
    if (result == Result::kOk && !known) result = Result::kFailed;
    if (result != Result::kOk) return nullptr;
    return std::make_unique<ScriptedDeviceHandle>(script_, instance.id);
  }

 private:
  std::shared_ptr<Script> script_;
};

}  // namespace

std::unique_ptr<Layer> MakeScriptedLayer(std::shared_ptr<Script> script) {
  return std::make_unique<ScriptedLayer>(std::move(script));
}

}  // namespace plat::input
