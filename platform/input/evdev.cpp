/*
 * Finds keyboards and game controllers among the Linux event nodes and reads them through state
 * ioctls instead of tracking events. EvdevLayer lists nodes through Scan, which opens each one,
 * has Describe classify it and hands the open descriptor on; CreateDevice turns the result into a
 * KeyboardDevice, which merges the matching keyboards, or a ControllerDevice, which holds one
 * node. System access goes through a Kernel whose calls return negative errno values, and
 * SystemKernel is the real one. A controller shares a FeedbackLink with the effects it creates, so
 * an effect may outlive the open node. After an unplug the devices report kInputLost, and the next
 * Acquire looks for the hardware again.
 */
#include "platform/input/evdev.h"

#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace plat::input {

namespace {

// Bitmaps hold one bit per code, and the +1 keeps the highest code inside: with KEY_MAX 767 the
// size is 767 / 8 + 1 = 96 bytes, the last one covering codes 760 to 767.
constexpr size_t kKeyBitBytes = KEY_MAX / 8 + 1;
constexpr size_t kAbsBitBytes = ABS_MAX / 8 + 1;
constexpr size_t kEvBitBytes = EV_MAX / 8 + 1;
constexpr size_t kFfBitBytes = FF_MAX / 8 + 1;
constexpr int32_t kEventsDrainedPerPoll = 64;

// Code n sits in byte n / 8 at bit n % 8, so KEY_A (30) is bit 6 of byte 3. A code that is
// negative or past the bitmap reads as not set, so callers may probe without a range check.
bool Bit(const uint8_t* bits, size_t bytes, int32_t n) {
  return n >= 0 && static_cast<size_t>(n) / 8 < bytes && ((bits[n / 8] >> (n % 8)) & 1) != 0;
}

// Kernel codes 1..88 are the keyboard's own; the rest that have one map here.
struct KeyPair {
  int32_t kernel;
  int32_t code;
};
// Searched in order by KeyCodeOfKernelKey. The second number becomes an index into the 256-entry
// key state, so it has to stay below that and above 88, where the keys that map to themselves end.
constexpr KeyPair kExtendedKeys[] = {
    {KEY_KPENTER, 156}, {KEY_RIGHTCTRL, 157}, {KEY_KPSLASH, 181}, {KEY_SYSRQ, 183},    {KEY_RIGHTALT, 184},
    {KEY_HOME, 199},    {KEY_UP, 200},        {KEY_PAGEUP, 201},  {KEY_LEFT, 203},     {KEY_RIGHT, 205},
    {KEY_END, 207},     {KEY_DOWN, 208},      {KEY_PAGEDOWN, 209}, {KEY_INSERT, 210},  {KEY_DELETE, 211},
    {KEY_PAUSE, 197},   {KEY_LEFTMETA, 212},  {KEY_RIGHTMETA, 213}, {KEY_COMPOSE, 214},
};

// What a node is, read once when it is opened.
struct NodeInfo {
  int32_t node = -1;
  char name[kNameBytes] = {};
  input_id id = {};
  uint8_t keys[kKeyBitBytes] = {};
  uint8_t abs[kAbsBitBytes] = {};
  uint8_t ff[kFfBitBytes] = {};
  int32_t ffEffects = 0;  // effects the device holds at once
  bool writable = false;  // opened read-write: effects can be sent
  bool keyboard = false;
  bool controller = false;
};

// The node number is left out on purpose: a device plugged in again may come back under another
// one. Two units of the same model with equal name and id can't be told apart here.
bool SameDevice(const NodeInfo& a, const NodeInfo& b) {
  return std::strcmp(a.name, b.name) == 0 && std::memcmp(&a.id, &b.id, sizeof a.id) == 0;
}

// `writable` reflects the first attempt alone. The second open is tried just for permission and
// read-only errors; another error, such as a vanished node, is returned as it is.
int OpenNode(Kernel& k, int32_t node, bool& writable) {
  int fd = k.Open(node, true);
  writable = fd >= 0;
  if (fd == -EACCES || fd == -EPERM || fd == -EROFS) fd = k.Open(node, false);  // then without force feedback
  return fd;
}

// Fails only when the event types can't be read. Any other query that fails leaves its part empty,
// so the node may still be classified by the rest. The descriptor stays the caller's to close,
// also on failure.
bool Describe(Kernel& k, int fd, int32_t node, bool writable, NodeInfo& out) {
  out = NodeInfo{};
  out.node = node;
  out.writable = writable;
  uint8_t ev[kEvBitBytes] = {};
  if (k.Ioctl(fd, EVIOCGBIT(0, sizeof ev), ev) < 0) return false;
  if (k.Ioctl(fd, EVIOCGNAME(kNameBytes - 1), out.name) < 0) out.name[0] = 0;
  out.name[kNameBytes - 1] = 0;
  if (k.Ioctl(fd, EVIOCGID, &out.id) < 0) out.id = input_id{};
  // The kernel is asked for a code bitmap only when the event type is present. After a failure the
  // buffer is cleared, so a partial answer can't count as keys.
  if (Bit(ev, sizeof ev, EV_KEY) && k.Ioctl(fd, EVIOCGBIT(EV_KEY, sizeof out.keys), out.keys) < 0)
    std::memset(out.keys, 0, sizeof out.keys);
  if (Bit(ev, sizeof ev, EV_ABS) && k.Ioctl(fd, EVIOCGBIT(EV_ABS, sizeof out.abs), out.abs) < 0)
    std::memset(out.abs, 0, sizeof out.abs);
  if (Bit(ev, sizeof ev, EV_FF)) {
    if (k.Ioctl(fd, EVIOCGBIT(EV_FF, sizeof out.ff), out.ff) < 0) std::memset(out.ff, 0, sizeof out.ff);
    int effects = 0;
    if (k.Ioctl(fd, EVIOCGEFFECTS, &effects) >= 0) out.ffEffects = std::max(effects, 0);
  }
  // A keyboard must report all 26 letters. That keeps out power buttons, remotes and controllers
  // that expose just a few keys.
  out.keyboard = true;
  for (int32_t code = 1; code < 128; ++code) {
    // Letters lie in three runs of kernel codes, one per keyboard row: 16 to 25, 30 to 38 and 44
    // to 50. Codes between them are punctuation and modifiers and don't matter.
    const bool letter = (code >= KEY_Q && code <= KEY_P) || (code >= KEY_A && code <= KEY_L) ||
                        (code >= KEY_Z && code <= KEY_M);
    if (letter && !Bit(out.keys, sizeof out.keys, code)) out.keyboard = false;
  }
  bool button = false;
  // The range stops before BTN_DIGI, where the tablet and touchpad tool codes begin. A touchpad
  // has ABS_X too, and would pass as a controller if those codes counted. Mouse buttons lie below
  // BTN_JOYSTICK and don't count either.
  for (int32_t code = BTN_JOYSTICK; code < BTN_DIGI; ++code) button = button || Bit(out.keys, sizeof out.keys, code);
  for (int32_t code = BTN_WHEEL; code <= BTN_GEAR_UP; ++code) button = button || Bit(out.keys, sizeof out.keys, code);
  // A wheel may report its steering as ABS_WHEEL with no ABS_X, so either axis will do. Axis and
  // button are both required. The test is independent of the keyboard one, so a node can be both.
  const bool axis = Bit(out.abs, sizeof out.abs, ABS_X) || Bit(out.abs, sizeof out.abs, ABS_WHEEL);
  out.controller = axis && button;
  return true;
}

// The name as the layer compares names: cut to a name buffer.
std::string CutName(const std::string& name) { return name.substr(0, kNameBytes - 1); }

// The event nodes listed under /sys/class/input, in numeric order, of the product
// name `only` when it is set. Nothing is opened here.
std::vector<int32_t> ListedNodes(Kernel& k, const std::string& only) {
  std::vector<std::string> entries;
  std::vector<int32_t> nodes;
  if (!k.ListInputClass(entries, kMaxClassEntries)) return nodes;
  for (size_t i = 0; i < entries.size() && i < kMaxClassEntries; ++i) {
    const int32_t node = EventNodeOfEntry(entries[i]);
    if (node >= 0) nodes.push_back(node);
  }
  std::sort(nodes.begin(), nodes.end());
  // A node listed twice would be opened twice, and a keyboard would then hold two descriptors for
  // it.
  nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
  if (only.empty()) return nodes;
  std::vector<int32_t> named;
  for (int32_t node : nodes) {
    char name[kNameBytes] = {};
    // Reads the name without opening the event node, so with a filter set the devices of other
    // names are never touched. A node whose name can't be read is left out.
    if (!k.NodeName(node, name, sizeof name)) continue;
    name[kNameBytes - 1] = 0;
    if (only == name) named.push_back(node);
  }
  return named;
}

// Calls `take` for every listed node of the class until it returns false.
template <typename Take>
void Scan(Kernel& k, const std::string& only, DeviceClass device_class, Take take) {
  // `take` becomes the owner of the descriptor it is given, whatever it returns: it must close it
  // or keep it. Nodes that don't match are closed here and never reach it.
  for (int32_t node : ListedNodes(k, only)) {
    bool writable = false;
    const int fd = OpenNode(k, node, writable);
    if (fd < 0) continue;  // skipped silently
    NodeInfo info;
    const bool ok = Describe(k, fd, node, writable, info);
    const bool named = only.empty() || only == info.name;  // renumbered since the listing
    const bool match = ok && named && (device_class == DeviceClass::kKeyboard ? info.keyboard : info.controller);
    if (!match) {
      k.Close(fd);
      continue;
    }
    if (!take(fd, info)) return;
  }
}

// Expects a negative errno value. Only -ENODEV, the device being gone, is told apart, since the
// caller can answer that with a new Acquire.
Result FailureOf(int err) { return err == -ENODEV ? Result::kInputLost : Result::kFailed; }

// Force feedback on an opened controller node. The effects hold it too: when the
// device closes its node they find fd -1 and touch nothing.
struct FeedbackLink {
  std::shared_ptr<Kernel> k;
  // Borrowed: ControllerDevice opens and closes it, and sets -1 here on closing.
  int fd = -1;
  uint8_t bits[kFfBitBytes] = {};
  bool available = false;   // effects can be made
  bool rumbleOnly = false;  // two motors: Y the strong, X the weak
  // Indexed like the controller's axes. Take sets entries 0 and 1 at most, X and Y.
  bool actuator[kAxes] = {};
  int32_t gain = 0xFFFF;    // the last gain set, restored by actuators on

  bool Has(int32_t code) const { return Bit(bits, sizeof bits, code); }
  // Effects and device settings share this one event form. With an effect's number as the code,
  // the value is the play count and 0 stops it; with FF_GAIN or FF_AUTOCENTER it is a strength.
  // The two can't collide, because the kernel numbers effects below FF_GAIN.
  Result Send(int32_t code, int32_t value) {
    if (fd < 0) return Result::kInputLost;
    input_event ev = {};
    ev.type = EV_FF;
    ev.code = static_cast<uint16_t>(code);
    ev.value = value;
    const ssize_t r = k->Write(fd, &ev, sizeof ev);
    if (r == static_cast<ssize_t>(sizeof ev)) return Result::kOk;
    return r < 0 ? FailureOf(static_cast<int>(r)) : Result::kFailed;
  }
};

int32_t Waveform(EffectKind kind) {
  switch (kind) {
    case EffectKind::kSquare: return FF_SQUARE;
    case EffectKind::kTriangle: return FF_TRIANGLE;
    case EffectKind::kSawtoothUp: return FF_SAW_UP;
    case EffectKind::kSawtoothDown: return FF_SAW_DOWN;
    default: return FF_SINE;
  }
}
// Any kind other than spring or friction comes out as a damper, so callers have to rule out the
// rest first, as Supports does with IsCondition.
int32_t ConditionType(EffectKind kind) {
  return kind == EffectKind::kSpring ? FF_SPRING : kind == EffectKind::kFriction ? FF_FRICTION : FF_DAMPER;
}
// A rumble motor has only a strength, so periodic and constant effects can be approximated on it
// but conditions can't. On other devices a periodic effect needs both the general FF_PERIODIC bit
// and the bit of its waveform.
bool Supports(const FeedbackLink& l, EffectKind kind) {
  if (!l.available) return false;
  if (l.rumbleOnly) return IsPeriodic(kind) || kind == EffectKind::kConstant;
  if (IsPeriodic(kind)) return l.Has(FF_PERIODIC) && l.Has(Waveform(kind));
  if (kind == EffectKind::kConstant) return l.Has(FF_CONSTANT);
  return IsCondition(kind) && l.Has(ConditionType(kind));
}

// v x scale / 10000, truncated, then clamped into [lo, hi].
int32_t Scaled(int64_t v, int64_t scale, int64_t lo, int64_t hi) {
  // The 64-bit product can't overflow for 32-bit inputs. With scale 32767, 5000 gives 16383.5 and
  // is cut to 16383.
  return static_cast<int32_t>(std::clamp(v * scale / 10000, lo, hi));
}
// Signed scaling: 10000 becomes 32767 and -10000 becomes -32767, while -20000 would be -65534 and
// stops at -32768.
int16_t Level(int64_t v) { return static_cast<int16_t>(Scaled(v, 32767, INT16_MIN, INT16_MAX)); }
// 10000 becomes 65535, larger values stay there and negative ones become 0.
uint16_t Unsigned(int64_t v) { return static_cast<uint16_t>(Scaled(v, 65535, 0, UINT16_MAX)); }
// Microseconds to the kernel's milliseconds, which must stay below 32768.
uint16_t Millis(int64_t us, int64_t lo) { return static_cast<uint16_t>(std::clamp<int64_t>(us / 1000, lo, 0x7FFF)); }
// Without an envelope the zeroed result means no attack and no fade. Levels are limited to
// 0..0x7FFF, the kernel's range for them, though the fields could hold more.
ff_envelope KernelEnvelope(const EffectParams& p) {
  ff_envelope e = {};
  if (!p.hasEnvelope) return e;
  e.attack_length = Millis(p.envelope.attackTime, 0);
  e.attack_level = static_cast<uint16_t>(Scaled(p.envelope.attackLevel, 32767, 0, 0x7FFF));
  e.fade_length = Millis(p.envelope.fadeTime, 0);
  e.fade_level = static_cast<uint16_t>(Scaled(p.envelope.fadeLevel, 32767, 0, 0x7FFF));
  return e;
}
// The axis (0 X, 1 Y, ...) an effect's i-th axis names; -1 for none.
int32_t EffectAxis(const EffectParams& p, int32_t i) {
  // An effect names its axes either by object id, the base plus the axis number, or by byte offset
  // into the controller state; the flag says which. These are the same two values that
  // ControllerDevice::Object reports. `i` must be below kEffectAxes.
  const int32_t v = p.axes[i];
  if ((p.flags & kEffectObjectIds) != 0) return v >= kObjectTypeBase && v < kObjectTypeBase + kAxes ? v - kObjectTypeBase : -1;
  return AxisOfOffset(v);
}
// The angle of (dx, dy) in 1/65536 turns: X +1 is 0x4000, Y +1 0x8000, X -1 0xC000;
// no direction reads as X +1.
uint16_t Direction(int64_t dx, int64_t dy) {
  if (dx == 0 && dy == 0) return 0x4000;
  constexpr double kTurn = 6.283185307179586;
  // Adding 0.5 before the floor rounds to the nearest step. For (1, 1) the angle is 135 degrees,
  // 0.375 of a turn, which gives 24576 or 0x6000.
  const double t = std::floor(std::atan2(static_cast<double>(dx), -static_cast<double>(dy)) / kTurn * 65536.0 + 0.5);
  // atan2 yields negative angles for the left half: X -1 gives -16384, and adding 65536 makes it
  // 49152, 0xC000. The outer modulo folds a full turn back to 0.
  return static_cast<uint16_t>(((static_cast<int64_t>(t) % 65536) + 65536) % 65536);
}

// Builds the whole kernel effect anew from the parameters, leaving the id to Upload. The type
// follows the link: with rumble only, each supported kind becomes FF_RUMBLE.
void Translate(const EffectParams& p, const FeedbackLink& l, ff_effect& out) {
  out = ff_effect{};
  // Bounds the loops below to the fixed parameter arrays, even if the caller's count is negative
  // or too large.
  const int32_t axisCount = std::clamp(p.axisCount, 0, kEffectAxes);
  int64_t d[2] = {0, 0};
  bool onAxis[2] = {false, false};
  for (int32_t i = 0; i < axisCount; ++i) {
    const int32_t a = EffectAxis(p, i);
    if (a != 0 && a != 1) continue;
    // Entries naming the same axis add up. Axes beyond X and Y are skipped, as the kernel's
    // direction is a single angle in that plane.
    d[a] += p.directions[i];
    onAxis[a] = true;
  }
  out.direction = Direction(d[0], d[1]);
  // A length of 0 means endless to the kernel, so a finite duration is kept at 1 ms or more: 400
  // us would otherwise be cut to 0 and never end. The upper limit is 32767 ms, about 33 seconds.
  out.replay.length = p.duration == kInfinite ? 0 : Millis(p.duration, 1);
  if (l.rumbleOnly) {
    // The peak of the wave stands for its strength: offset 2000 and magnitude 5000 give 7000, a
    // motor value of 45874. Values are widened before llabs so that the lowest 32-bit number has a
    // positive counterpart.
    const int64_t strength = IsPeriodic(p.kind)
                                 ? std::llabs(static_cast<int64_t>(p.periodic.offset)) + std::llabs(static_cast<int64_t>(p.periodic.magnitude))
                                 : std::llabs(static_cast<int64_t>(p.constant.magnitude));
    const uint16_t motor = Unsigned(std::min<int64_t>(strength, 10000));
    out.type = FF_RUMBLE;
    // A motor runs when the effect names its axis; the sign and size of the direction play no
    // part. An effect on neither X nor Y runs no motor.
    out.u.rumble.strong_magnitude = onAxis[1] ? motor : 0;
    out.u.rumble.weak_magnitude = onAxis[0] ? motor : 0;
  } else if (IsPeriodic(p.kind)) {
    out.type = FF_PERIODIC;
    ff_periodic_effect& q = out.u.periodic;
    q.waveform = static_cast<uint16_t>(Waveform(p.kind));
    // At least 1 ms, so that a period shorter than that isn't truncated to 0.
    q.period = Millis(p.periodic.period, 1);
    q.magnitude = Level(p.periodic.magnitude);
    q.offset = Level(p.periodic.offset);
    q.envelope = KernelEnvelope(p);
  } else if (p.kind == EffectKind::kConstant) {
    out.type = FF_CONSTANT;
    out.u.constant.level = Level(p.constant.magnitude);
    out.u.constant.envelope = KernelEnvelope(p);
  } else {
    out.type = static_cast<uint16_t>(ConditionType(p.kind));
    // Each condition needs an axis to belong to, so the smaller count decides and surplus
    // conditions are dropped.
    const int32_t count = std::min(std::clamp(p.conditionCount, 0, kEffectAxes), axisCount);
    for (int32_t i = 0; i < count; ++i) {
      const int32_t a = EffectAxis(p, i);
      if (a != 0 && a != 1) continue;
      const ConditionParams& c = p.conditions[i];
      // The slot follows the axis, not the position in the list: with axes Y then X, conditions[0]
      // fills slot 1 and conditions[1] slot 0. The kernel has just these two slots, which is why
      // other axes are skipped above.
      ff_condition_effect& k = out.u.condition[a];
      k.right_saturation = Unsigned(c.positiveSaturation);
      k.left_saturation = Unsigned(c.negativeSaturation);
      k.right_coeff = Level(c.positiveCoefficient);
      k.left_coeff = Level(c.negativeCoefficient);
      k.deadband = Unsigned(c.deadBand);
      k.center = Level(c.offset);
    }
  }
}

// Keeps its own copy of the parameters and uploads them on Download or the first Start. From then
// on id_ names the effect in the kernel, and further uploads replace it under that number until
// Unload. The shared link keeps the Kernel alive for as long as the effect lives.
class KernelEffect final : public Effect {
 public:
  KernelEffect(std::shared_ptr<FeedbackLink> link, const EffectParams& params)
      : link_(std::move(link)), params_(params) {}
  ~KernelEffect() override { Unload(); }  // released: erased from the device
  // Takes over just the groups named in `what`; duration, axes and envelope stay as they were at
  // creation. The stored copy changes even if the upload after it fails.
  Result SetParameters(const EffectParams& params, uint32_t what) override {
    if ((what & kSetTypeSpecific) != 0) {
      params_.periodic = params.periodic;
      params_.constant = params.constant;
      params_.conditionCount = params.conditionCount;
      std::copy(std::begin(params.conditions), std::end(params.conditions), std::begin(params_.conditions));
    }
    if ((what & kSetDirection) != 0)
      std::copy(std::begin(params.directions), std::end(params.directions), std::begin(params_.directions));
    // An effect not yet uploaded only stores the change; its first upload will carry it.
    if (id_ >= 0) {
      const Result r = Upload();  // a playing effect changes in place
      if (r != Result::kOk) return r;
    }
    return (what & kSetStart) != 0 ? Start(1) : Result::kOk;
  }
  Result Download() override { return Upload(); }
  Result Start(uint32_t iterations) override {
    if (id_ < 0) {
      const Result r = Upload();
      if (r != Result::kOk) return r;
    }
    // The event value is a signed 32-bit number, so a larger count, such as an endless 0xFFFFFFFF,
    // is capped to the largest positive one instead of turning negative.
    return link_->Send(id_, static_cast<int32_t>(std::min<uint32_t>(iterations, INT32_MAX)));
  }
  Result Stop() override { return id_ < 0 ? Result::kOk : link_->Send(id_, 0); }
  Result Unload() override {
    if (id_ < 0) return Result::kOk;
    const int32_t id = id_;
    // Forgotten before the kernel is asked, so a failed erase isn't repeated by the destructor and
    // a later Start uploads afresh.
    id_ = -1;
    if (link_->fd < 0) return Result::kInputLost;  // closed: the kernel erased it
    // EVIOCRMFF takes the number itself as its argument, not a pointer to it, hence the cast.
    const int r = link_->k->Ioctl(link_->fd, EVIOCRMFF, reinterpret_cast<void*>(static_cast<intptr_t>(id)));
    return r < 0 ? FailureOf(r) : Result::kOk;
  }

 private:
  Result Upload() {
    if (link_->fd < 0) return Result::kInputLost;
    ff_effect e;
    Translate(params_, *link_, e);
    // An id of -1 asks the kernel for a new effect, and it writes the number it chose back into
    // `e`. An existing id updates that effect in place.
    e.id = static_cast<int16_t>(id_);
    const int r = link_->k->Ioctl(link_->fd, EVIOCSFF, &e);
    if (r < 0) return FailureOf(r);
    if (id_ < 0) {
      if (e.id < 0) return Result::kFailed;  // no number given back
      id_ = e.id;
    }
    return Result::kOk;
  }
  std::shared_ptr<FeedbackLink> link_;
  EffectParams params_;
  int32_t id_ = -1;  // the kernel's number once uploaded
};

// Reads the matching keyboards as one: a key is down if it is down on any of them. It owns the
// descriptors in fds_, and an empty list means there is nothing left to read. Keyboards are looked
// for on construction and by an Acquire that finds the list empty, so one plugged in while another
// is still open isn't added.
class KeyboardDevice final : public Device {
 public:
  KeyboardDevice(std::shared_ptr<Kernel> k, const std::string& only) : k_(std::move(k)), only_(only) { OpenAll(); }
  ~KeyboardDevice() override { CloseAll(); }
  bool Opened() const { return !fds_.empty(); }

  Result SetDataFormat(DataFormat format) override {
    return format == DataFormat::kKeyboard ? Result::kOk : Result::kFailed;
  }
  Result SetCooperativeLevel(uint32_t, uint32_t flags) override {
    flags_ = flags;
    return Result::kOk;
  }
  Result GetCapabilities(Capabilities& out) override {
    out = Capabilities{!fds_.empty(), 0, 256, 0};
    return Result::kOk;
  }
  Result Acquire() override {
    if (fds_.empty()) OpenAll();
    acquired_ = !fds_.empty();
    return acquired_ ? Result::kOk : Result::kFailed;
  }
  Result Unacquire() override {
    acquired_ = false;
    return Result::kOk;
  }
  Result Poll() override { return Result::kOk; }
  Result GetDeviceState(void* out, uint32_t bytes) override {
    // Checked first, because the copy at the end writes exactly this many bytes. The state is
    // gathered locally, so `out` is left alone on failure.
    if (bytes != kKeyStateBytes) return Result::kFailed;
    if (!acquired_) return Result::kNotAcquired;
    uint8_t state[kKeyStateBytes] = {};
    // No increment in the loop header: after an erase the next descriptor has moved to index i and
    // must not be skipped.
    for (size_t i = 0; i < fds_.size();) {
      uint8_t down[kKeyBitBytes] = {};
      const int r = k_->Ioctl(fds_[i], EVIOCGKEY(sizeof down), down);
      if (r == -ENODEV) {  // unplugged: the others still count
        k_->Close(fds_[i]);
        fds_.erase(fds_.begin() + static_cast<std::ptrdiff_t>(i));
        continue;
      }
      ++i;
      // Other errors may pass, so the keyboard stays open and merely adds no keys this time.
      if (r < 0) continue;
      // 127 is the highest kernel code in the key table, KEY_COMPOSE, so higher codes needn't be
      // looked at. Codes without a mapping give 0 and are passed over.
      for (int32_t code = 1; code < 128; ++code) {
        const int32_t mine = KeyCodeOfKernelKey(code);
        if (mine != 0 && Bit(down, sizeof down, code)) state[mine] |= 0x80;
      }
    }
    // Reached when the last keyboard was unplugged. Dropping the acquired flag makes the caller go
    // through Acquire, which scans again.
    if (fds_.empty()) {
      acquired_ = false;
      return Result::kInputLost;
    }
    std::memcpy(out, state, sizeof state);
    return Result::kOk;
  }
  Result GetAxisRange(int32_t, int32_t&, int32_t&) override { return Result::kFailed; }
  Result SetDeadZone(int32_t) override { return Result::kFailed; }

 private:
  void OpenAll() {
    Scan(*k_, only_, DeviceClass::kKeyboard, [this](int fd, const NodeInfo&) {
      fds_.push_back(fd);
      return true;
    });
  }
  void CloseAll() {
    for (int fd : fds_) k_->Close(fd);
    fds_.clear();
  }
  std::shared_ptr<Kernel> k_;
  std::string only_;
  std::vector<int> fds_;
  bool acquired_ = false;
  uint32_t flags_ = 0;
};

// Owns one open node and the layout Take derived from it: which kernel code feeds each axis, hat
// and button. When a call finds the device gone, Lost closes the node but keeps info_, by which
// Reopen recognises the device on the next Acquire.
class ControllerDevice final : public Device {
 public:
  ControllerDevice(std::shared_ptr<Kernel> k, const std::string& only, int fd, const NodeInfo& info)
      : k_(std::move(k)), only_(only) {
    Take(fd, info);
  }
  ~ControllerDevice() override { CloseFd(); }

  Result SetDataFormat(DataFormat format) override {
    return format == DataFormat::kController ? Result::kOk : Result::kFailed;
  }
  Result SetCooperativeLevel(uint32_t, uint32_t flags) override {
    flags_ = flags;  // recorded; never a grab
    return Result::kOk;
  }
  Result GetCapabilities(Capabilities& out) override {
    int32_t axes = 0;
    for (const Axis& a : axes_) axes += a.code >= 0 ? 1 : 0;
    // Feedback is reported only while the node is open, since the link's `available` isn't reset
    // on closing.
    out = Capabilities{fd_ >= 0, axes, static_cast<int32_t>(buttons_.size()), hatCount_, fd_ >= 0 && ff_->available};
    return Result::kOk;
  }
  Result Acquire() override {
    if (fd_ < 0 && !Reopen()) return Result::kFailed;
    acquired_ = true;
    return Result::kOk;
  }
  Result Unacquire() override {
    acquired_ = false;
    return Result::kOk;
  }
  Result Poll() override {
    if (fd_ < 0) return Result::kInputLost;
    // The state ioctls answer everything; the queued events are only drained.
    input_event events[16];
    // Four reads of 16 events make the 64 allowed per poll, so a device that sends without pause
    // can't hold the caller here.
    for (int32_t n = 0; n < kEventsDrainedPerPoll / 16; ++n) {
      const ssize_t r = k_->Read(fd_, events, sizeof events);
      if (r == -ENODEV) return Lost();
      // A short read means the queue is empty. Errors are negative and end the loop as well,
      // including -EAGAIN, which the non-blocking node returns when nothing waits.
      if (r < static_cast<ssize_t>(sizeof events)) break;
    }
    return Result::kOk;
  }
  Result GetDeviceState(void* out, uint32_t bytes) override {
    if (bytes != kControllerStateBytes) return Result::kFailed;
    // Tested before the acquired flag, because Lost clears both: the caller should learn that the
    // device is gone, not merely that it isn't acquired.
    if (fd_ < 0) return Result::kInputLost;
    if (!acquired_) return Result::kNotAcquired;
    ControllerState s;
    uint8_t down[kKeyBitBytes] = {};
    const int r = k_->Ioctl(fd_, EVIOCGKEY(sizeof down), down);
    if (r < 0) return r == -ENODEV ? Lost() : FailureOf(r);
    for (int32_t i = 0; i < kAxes; ++i) {
      const Axis& a = axes_[i];
      if (a.code < 0) continue;
      input_absinfo info = {};
      const int ar = k_->Ioctl(fd_, EVIOCGABS(a.code), &info);
      if (ar == -ENODEV) return Lost();
      if (ar < 0) continue;
      // The kernel may report values outside the range it announced. Without the clamp the scaled
      // result could leave 0..65535.
      const int64_t v = info.value < a.minimum ? a.minimum : info.value > a.maximum ? a.maximum : info.value;
      // For a stick of -128..127, value 0 gives 128 * 65535 / 255 = 32896. The divisor can't be 0,
      // because Take accepts only axes whose minimum is below their maximum, and it is widened
      // first since the difference may exceed 32 bits.
      s.axes[i] = static_cast<int32_t>((v - a.minimum) * 65535 / (static_cast<int64_t>(a.maximum) - a.minimum));
    }
    for (int32_t h = 0; h < kHats; ++h) {
      s.hats[h] = -1;
      if (h >= hatCount_) continue;
      input_absinfo x = {}, y = {};
      // A hat may have only one of its two axes; a half that can't be read counts as centred.
      if (k_->Ioctl(fd_, EVIOCGABS(hatCodes_[h]), &x) < 0) x.value = 0;
      if (k_->Ioctl(fd_, EVIOCGABS(hatCodes_[h] + 1), &y) < 0) y.value = 0;
      s.hats[h] = HatAngle(x.value, y.value);
    }
    // ButtonOrder stops at kButtons entries, which keeps this index within the limit.
    for (size_t b = 0; b < buttons_.size(); ++b)
      s.buttons[b] = Bit(down, sizeof down, buttons_[b]) ? 0x80 : 0;
    std::memcpy(out, &s, sizeof s);
    return Result::kOk;
  }
  Result GetAxisRange(int32_t offset, int32_t& minimum, int32_t& maximum) override {
    const int32_t a = AxisOfOffset(offset);
    if (a < 0 || axes_[a].code < 0) return Result::kFailed;
    // Fixed for each axis present, as GetDeviceState scales the device's own range to this one.
    minimum = 0;
    maximum = 65535;
    return Result::kOk;
  }
  Result SetDeadZone(int32_t dead_zone) override {
    deadZone_ = dead_zone;
    return Result::kOk;
  }

  Result GetObjectInfo(int32_t offset, ObjectInfo& out) override {
    const int32_t a = AxisOfOffset(offset);
    if (a < 0 || axes_[a].code < 0) return Result::kFailed;
    out = Object(a);
    return Result::kOk;
  }
  Result EnumAxisObjects(ObjectCallback callback, void* reference) override {
    for (int32_t a = 0; a < kAxes; ++a)
      if (axes_[a].code >= 0 && !callback(Object(a), reference)) break;
    return Result::kOk;
  }
  // Makes no kernel call: the effect takes up a slot on the device only once it is uploaded, so a
  // full device shows up at Download or Start and not here.
  std::unique_ptr<Effect> CreateEffect(const EffectParams& params, Result& result) override {
    result = fd_ < 0 ? Result::kInputLost : Supports(*ff_, params.kind) ? Result::kOk : Result::kFailed;
    if (result != Result::kOk) return nullptr;
    return std::make_unique<KernelEffect>(ff_, params);
  }
  // Actuators off and on set the gain to 0 and back.
  Result SendFeedbackCommand(FeedbackCommand command) override {
    if (!ff_->available || !ff_->Has(FF_GAIN)) return Result::kFailed;
    // Sends 0 without storing it, so that switching on again finds the earlier gain in the link.
    if (command == FeedbackCommand::kActuatorsOff) return ff_->Send(FF_GAIN, 0);
    return command == FeedbackCommand::kActuatorsOn ? ff_->Send(FF_GAIN, ff_->gain) : Result::kFailed;
  }
  Result SetFeedbackGain(int32_t gain) override {
    if (!ff_->available || !ff_->Has(FF_GAIN)) return Result::kFailed;
    // Stored before sending, so the value is remembered even if this write fails. A gain of 10000
    // becomes 65535.
    ff_->gain = Unsigned(gain);
    return ff_->Send(FF_GAIN, ff_->gain);
  }
  // Off needs no autocentre to turn off.
  Result SetAutocenter(bool on) override {
    if (!ff_->available) return Result::kFailed;
    // Some devices have no centring force to control. Asking for it to be off is then already
    // fulfilled, while asking for it on fails.
    if (!ff_->Has(FF_AUTOCENTER)) return on ? Result::kFailed : Result::kOk;
    return ff_->Send(FF_AUTOCENTER, on ? 0xFFFF : 0);
  }

 private:
  struct Axis {
    int32_t code = -1;
    int32_t minimum = 0, maximum = 0;
  };

  // Derives the whole layout from a freshly described node and takes ownership of the descriptor.
  // Any earlier descriptor must be closed by then, as in Reopen, which runs only with fd_ at -1.
  // Axes come before feedback, because the actuators depend on which axes exist.
  void Take(int fd, const NodeInfo& info) {
    fd_ = fd;
    info_ = info;
    for (Axis& a : axes_) a = Axis{};
    // Assigns a kernel axis to a slot if the device has it and its range isn't empty; otherwise
    // the slot stays absent.
    const auto use = [this](int32_t axis, int32_t code) {
      input_absinfo r = {};
      if (!Bit(info_.abs, sizeof info_.abs, code) || k_->Ioctl(fd_, EVIOCGABS(code), &r) < 0) return false;
      if (r.minimum >= r.maximum) return false;  // absent
      axes_[axis] = Axis{code, r.minimum, r.maximum};
      return true;
    };
    for (int32_t i = 0; i <= ABS_RZ; ++i) use(i, ABS_X + i);
    // Steering takes the X slot when there is no ABS_X. The flag then keeps the same axis from
    // showing up a second time as a slider.
    const bool wheelIsX = axes_[0].code < 0 && use(0, ABS_WHEEL);
    int32_t slider = 6;
    // Sliders fill the slots from 6 on in this order, without gaps, until kAxes is reached. A
    // wheel with ABS_WHEEL, ABS_GAS and ABS_BRAKE but no ABS_X gets steering in slot 0 and gas in
    // slot 6.
    for (int32_t code : {ABS_THROTTLE, ABS_RUDDER, ABS_WHEEL, ABS_GAS, ABS_BRAKE}) {
      if (slider == kAxes) break;
      if (code == ABS_WHEEL && wheelIsX) continue;
      if (use(slider, code)) ++slider;
    }
    hatCount_ = 0;
    // Hat axes come in pairs of neighbouring codes, X then Y, and one half is enough to count.
    // Found hats are packed to the front, so a device with only the second kernel hat reports it
    // as hat 0.
    for (int32_t h = 0; h < kHats; ++h) {
      const int32_t code = ABS_HAT0X + 2 * h;
      if (Bit(info_.abs, sizeof info_.abs, code) || Bit(info_.abs, sizeof info_.abs, code + 1))
        hatCodes_[hatCount_++] = code;
    }
    buttons_ = ButtonOrder(info_.keys, sizeof info_.keys);
    // A fresh link: effects of an earlier opening keep their closed one.
    ff_ = std::make_shared<FeedbackLink>();
    ff_->k = k_;
    ff_->fd = fd_;
    std::memcpy(ff_->bits, info_.ff, sizeof ff_->bits);
    // Devices that can shape a force are preferred over plain rumble. One with neither constant,
    // periodic nor rumble effects gets no actuator, and so no feedback at all.
    const bool shaped = ff_->Has(FF_CONSTANT) || ff_->Has(FF_PERIODIC);
    ff_->rumbleOnly = !shaped && ff_->Has(FF_RUMBLE);
    // A shaped force is announced on X only; rumble announces X and Y, one for each motor.
    if (shaped) ff_->actuator[0] = axes_[0].code >= 0;
    if (ff_->rumbleOnly) ff_->actuator[0] = axes_[0].code >= 0, ff_->actuator[1] = axes_[1].code >= 0;
    // Effects are sent by writing, so a node opened read-only has none, whatever its bitmap says.
    ff_->available = info_.writable && info_.ffEffects > 0 && (ff_->actuator[0] || ff_->actuator[1]);
  }
  ObjectInfo Object(int32_t axis) const {
    return ObjectInfo{axis * 4, kObjectTypeBase + axis, ff_->available && ff_->actuator[axis] ? kObjectActuator : 0u};
  }
  Result Lost() {
    CloseFd();
    acquired_ = false;
    return Result::kInputLost;
  }
  void CloseFd() {
    // The link must be cleared along with the close: the system may give the same descriptor
    // number to another file, and a surviving effect would then write to that. Nothing needs
    // erasing, as the kernel drops the effects with the descriptor.
    if (fd_ >= 0) k_->Close(fd_);
    fd_ = -1;
    if (ff_ != nullptr) ff_->fd = -1;
  }
  // Opened again only where a node with the same name and id is back.
  bool Reopen() {
    bool found = false;
    const NodeInfo old = info_;
    // Scan has handed over the descriptor, so a controller that isn't the old one must be closed
    // here before going on. The first match is taken and ends the scan.
    Scan(*k_, only_, DeviceClass::kGameController, [&](int fd, const NodeInfo& info) {
      if (!SameDevice(info, old)) {
        k_->Close(fd);
        return true;
      }
      Take(fd, info);
      found = true;
      return false;
    });
    return found;
  }

  std::shared_ptr<Kernel> k_;
  std::string only_;
  int fd_ = -1;
  NodeInfo info_;
  Axis axes_[kAxes];
  int32_t hatCodes_[kHats] = {};
  int32_t hatCount_ = 0;
  std::vector<int32_t> buttons_;
  bool acquired_ = false;
  uint32_t flags_ = 0;
  int32_t deadZone_ = 0;
  std::shared_ptr<FeedbackLink> ff_;
};

class EvdevLayer final : public Layer {
 public:
  // Device names are cut to kNameBytes - 1 characters when read, so the filter is cut alike; a
  // longer one could never compare equal.
  EvdevLayer(std::shared_ptr<Kernel> k, const std::string& only) : k_(std::move(k)), only_(CutName(only)) {}
  Result EnumDevices(DeviceClass device_class, EnumCallback callback, void* reference) override {
    // One readable keyboard is enough to announce the combined device, so the scan stops at the
    // first and the callback runs once at most.
    if (device_class == DeviceClass::kKeyboard) {
      bool any = false;
      Scan(*k_, only_, device_class, [&](int fd, const NodeInfo&) {
        k_->Close(fd);
        any = true;
        return false;
      });
      if (!any) return Result::kOk;
      DeviceInstance inst;  // every keyboard read as one
      // No single node stands behind this entry. CreateDevice branches on the class before it
      // looks at the id, so -1 does no harm there.
      inst.id = -1;
      inst.deviceClass = device_class;
      std::snprintf(inst.name, sizeof inst.name, "%s", "Keyboard");
      callback(inst, reference);
      return Result::kOk;
    }
    Scan(*k_, only_, device_class, [&](int fd, const NodeInfo& info) {
      // Closed before the callback runs, so listing holds no node open. The instance is only a
      // number and a name, which CreateDevice checks again.
      k_->Close(fd);
      DeviceInstance inst;
      inst.id = info.node;
      inst.deviceClass = device_class;
      std::memcpy(inst.name, info.name, sizeof inst.name);
      return callback(inst, reference);
    });
    return Result::kOk;
  }
  std::unique_ptr<Device> CreateDevice(const DeviceInstance& instance, Result& result) override {
    // Preset, so each early return below reports failure along with its null device.
    result = Result::kFailed;
    if (instance.deviceClass == DeviceClass::kKeyboard) {
      auto d = std::make_unique<KeyboardDevice>(k_, only_);
      if (!d->Opened()) return nullptr;
      result = Result::kOk;
      return d;
    }
    if (instance.id < 0 || instance.id >= kMaxEventNodes) return nullptr;
    // The node is opened only while its listed name is still the instance's.
    char listed[kNameBytes] = {};
    if (!k_->NodeName(instance.id, listed, sizeof listed)) return nullptr;
    listed[kNameBytes - 1] = 0;
    if (std::strncmp(listed, instance.name, kNameBytes) != 0) return nullptr;
    bool writable = false;
    const int fd = OpenNode(*k_, instance.id, writable);
    if (fd < 0) return nullptr;
    NodeInfo info;
    // The number may pass to another device between reading the listed name and opening the node,
    // so class and name are tested again on the descriptor itself.
    if (!Describe(*k_, fd, instance.id, writable, info) || !info.controller ||
        std::strncmp(info.name, instance.name, kNameBytes) != 0) {
      k_->Close(fd);
      return nullptr;
    }
    result = Result::kOk;
    // Ownership of the descriptor moves to the device; until here each failure path closed it.
    return std::make_unique<ControllerDevice>(k_, only_, fd, info);
  }

 private:
  std::shared_ptr<Kernel> k_;
  std::string only_;
};

// Turns the system's -1 and errno into one negative return value, the form the rest of the code
// tests for, as in r == -ENODEV. It keeps no descriptors itself; whoever opens one closes it.
class SystemKernel final : public Kernel {
 public:
  explicit SystemKernel(const std::string& class_dir) : classDir_(class_dir) {}
  int Open(int32_t node, bool read_write) override {
    char path[64];
    std::snprintf(path, sizeof path, "/dev/input/event%d", node);
    // O_NONBLOCK lets Poll drain the queue without waiting for input, and O_CLOEXEC keeps the node
    // from leaking into child processes.
    const int fd = ::open(path, (read_write ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_CLOEXEC);
    return fd >= 0 ? fd : -errno;
  }
  int Ioctl(int fd, unsigned long request, void* arg) override {
    const int r = ::ioctl(fd, request, arg);
    return r >= 0 ? r : -errno;
  }
  ssize_t Read(int fd, void* out, size_t bytes) override {
    const ssize_t r = ::read(fd, out, bytes);
    return r >= 0 ? r : -errno;
  }
  ssize_t Write(int fd, const void* data, size_t bytes) override {
    const ssize_t r = ::write(fd, data, bytes);
    return r >= 0 ? r : -errno;
  }
  void Close(int fd) override { ::close(fd); }
  bool ListInputClass(std::vector<std::string>& entries, size_t max) override {
    DIR* dir = ::opendir(classDir_.c_str());
    if (dir == nullptr) return false;
    // Counts each directory entry read, "." and ".." included, so a huge directory can't prolong
    // the loop.
    for (size_t examined = 0; examined < max; ++examined) {
      const dirent* e = ::readdir(dir);
      if (e == nullptr) break;
      entries.emplace_back(e->d_name, ::strnlen(e->d_name, sizeof e->d_name));
    }
    ::closedir(dir);
    return true;
  }
  // Read relative to the class directory; the name file itself is never a link and
  // must be a regular file on the class directory's own file system.
  bool NodeName(int32_t node, char* out, size_t bytes) override {
    if (bytes == 0 || node < 0 || node >= kMaxEventNodes) return false;
    out[0] = 0;
    const int dir = ::open(classDir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return false;
    char path[48];
    std::snprintf(path, sizeof path, "event%d/device/name", node);
    // O_NOFOLLOW applies to the last path component only; the links that lead from the class
    // directory to the device are still followed. O_NONBLOCK keeps the open from hanging if the
    // file turns out to be a pipe.
    const int fd = ::openat(dir, path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat dirStat = {}, fileStat = {};
    const bool regular = fd >= 0 && ::fstat(dir, &dirStat) == 0 && ::fstat(fd, &fileStat) == 0 &&
                         S_ISREG(fileStat.st_mode) && fileStat.st_dev == dirStat.st_dev;
    ::close(dir);
    // One byte is held back for the terminator. If the file failed a check nothing is read, and -1
    // leads to the failure return after both descriptors are closed.
    ssize_t got = regular ? ::read(fd, out, bytes - 1) : -1;
    if (fd >= 0) ::close(fd);
    if (got < 0) return false;
    out[got] = 0;
    // The kernel ends the name with a newline, which would spoil the comparison with the name from
    // the ioctl.
    out[std::strcspn(out, "\n")] = 0;
    return true;
  }

 private:
  std::string classDir_;
};

}  // namespace

// Codes from KEY_ESC (1) to KEY_F12 (88) are returned unchanged, others go through the table:
// KEY_UP, 103, becomes 200. 0 means no mapping and is never a key.
int32_t KeyCodeOfKernelKey(int32_t kernel_code) {
  if (kernel_code >= KEY_ESC && kernel_code <= KEY_F12) return kernel_code;
  for (const KeyPair& p : kExtendedKeys)
    if (p.kernel == kernel_code) return p.code;
  return 0;
}

// A button's number is its position in this list. Joystick and gamepad codes come first, so extra
// buttons from the BTN_MISC range don't shift them: a device with BTN_SOUTH and BTN_LEFT has them
// as 0 and 1, although BTN_LEFT is the lower code. When kButtons is reached the rest is dropped.
std::vector<int32_t> ButtonOrder(const uint8_t* key_bits, size_t key_bit_bytes) {
  std::vector<int32_t> out;
  const auto add = [&](int32_t from, int32_t to) {
    for (int32_t code = from; code < to && out.size() < static_cast<size_t>(kButtons); ++code)
      if (Bit(key_bits, key_bit_bytes, code)) out.push_back(code);
  };
  add(BTN_JOYSTICK, KEY_MAX + 1);
  add(BTN_MISC, BTN_JOYSTICK);
  return out;
}

int32_t HatAngle(int32_t x, int32_t y) {
  if (x < -1 || x > 1 || y < -1 || y > 1) return -1;  // out of range reads centred
  // Indexed by (y + 1) * 3 + (x + 1); the kernel's y -1 is up.
  static constexpr int32_t kAngles[9] = {31500, 0, 4500, 27000, -1, 9000, 22500, 18000, 13500};
  // Angles are in hundredths of a degree, clockwise from up. Up and right, x 1 and y -1, gives
  // index 0 * 3 + 2 = 2 and thus 4500; the centre is index 4, -1.
  return kAngles[(y + 1) * 3 + (x + 1)];
}

// Accepts exactly the names the kernel gives event nodes: "event0" and "event12" give 0 and 12,
// while "event", "event012", "event1x" and "mouse0" give -1.
int32_t EventNodeOfEntry(const std::string& entry) {
  static constexpr char kPrefix[] = "event";
  constexpr size_t kPrefixLength = sizeof kPrefix - 1;
  // One to three digits may follow the prefix, so the number built below is at most 999 and can't
  // overflow.
  if (entry.size() <= kPrefixLength || entry.size() > kPrefixLength + 3 || entry.compare(0, kPrefixLength, kPrefix) != 0)
    return -1;
  if (entry[kPrefixLength] == '0' && entry.size() > kPrefixLength + 1) return -1;  // the kernel writes no leading zero
  int32_t node = 0;
  for (size_t i = kPrefixLength; i < entry.size(); ++i) {
    if (entry[i] < '0' || entry[i] > '9') return -1;
    node = node * 10 + (entry[i] - '0');
  }
  return node < kMaxEventNodes ? node : -1;
}

std::shared_ptr<Kernel> MakeSystemKernel(const std::string& class_dir) {
  return std::make_shared<SystemKernel>(class_dir);
}
// An empty name means no filter: every listed node is considered.
std::unique_ptr<Layer> MakeEvdevLayer(std::shared_ptr<Kernel> kernel, const std::string& only_name) {
  return std::make_unique<EvdevLayer>(std::move(kernel), only_name);
}

}  // namespace plat::input
