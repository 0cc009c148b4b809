#include "platform/input/evdev.h"

#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace plat::input {

namespace {

constexpr size_t kKeyBitBytes = KEY_MAX / 8 + 1;
constexpr size_t kAbsBitBytes = ABS_MAX / 8 + 1;
constexpr size_t kEvBitBytes = EV_MAX / 8 + 1;
constexpr int32_t kEventsDrainedPerPoll = 64;

bool Bit(const uint8_t* bits, size_t bytes, int32_t n) {
  return n >= 0 && static_cast<size_t>(n) / 8 < bytes && ((bits[n / 8] >> (n % 8)) & 1) != 0;
}

// Kernel codes 1..88 are the keyboard's own; the rest that have one map here.
struct KeyPair {
  int32_t kernel;
  int32_t code;
};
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
  bool keyboard = false;
  bool controller = false;
};

bool SameDevice(const NodeInfo& a, const NodeInfo& b) {
  return std::strcmp(a.name, b.name) == 0 && std::memcmp(&a.id, &b.id, sizeof a.id) == 0;
}

int OpenNode(Kernel& k, int32_t node) {
  int fd = k.Open(node, true);
  if (fd == -EACCES || fd == -EPERM || fd == -EROFS) fd = k.Open(node, false);  // then without force feedback
  return fd;
}

bool Describe(Kernel& k, int fd, int32_t node, NodeInfo& out) {
  out = NodeInfo{};
  out.node = node;
  uint8_t ev[kEvBitBytes] = {};
  if (k.Ioctl(fd, EVIOCGBIT(0, sizeof ev), ev) < 0) return false;
  if (k.Ioctl(fd, EVIOCGNAME(kNameBytes - 1), out.name) < 0) out.name[0] = 0;
  out.name[kNameBytes - 1] = 0;
  if (k.Ioctl(fd, EVIOCGID, &out.id) < 0) out.id = input_id{};
  if (Bit(ev, sizeof ev, EV_KEY) && k.Ioctl(fd, EVIOCGBIT(EV_KEY, sizeof out.keys), out.keys) < 0)
    std::memset(out.keys, 0, sizeof out.keys);
  if (Bit(ev, sizeof ev, EV_ABS) && k.Ioctl(fd, EVIOCGBIT(EV_ABS, sizeof out.abs), out.abs) < 0)
    std::memset(out.abs, 0, sizeof out.abs);
  out.keyboard = true;
  for (int32_t code = 1; code < 128; ++code) {
    const bool letter = (code >= KEY_Q && code <= KEY_P) || (code >= KEY_A && code <= KEY_L) ||
                        (code >= KEY_Z && code <= KEY_M);
    if (letter && !Bit(out.keys, sizeof out.keys, code)) out.keyboard = false;
  }
  bool button = false;
  for (int32_t code = BTN_JOYSTICK; code < BTN_DIGI; ++code) button = button || Bit(out.keys, sizeof out.keys, code);
  for (int32_t code = BTN_WHEEL; code <= BTN_GEAR_UP; ++code) button = button || Bit(out.keys, sizeof out.keys, code);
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
  nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
  if (only.empty()) return nodes;
  std::vector<int32_t> named;
  for (int32_t node : nodes) {
    char name[kNameBytes] = {};
    if (!k.NodeName(node, name, sizeof name)) continue;
    name[kNameBytes - 1] = 0;
    if (only == name) named.push_back(node);
  }
  return named;
}

// Calls `take` for every listed node of the class until it returns false.
template <typename Take>
void Scan(Kernel& k, const std::string& only, DeviceClass device_class, Take take) {
  for (int32_t node : ListedNodes(k, only)) {
    const int fd = OpenNode(k, node);
    if (fd < 0) continue;  // skipped silently
    NodeInfo info;
    const bool ok = Describe(k, fd, node, info);
    const bool named = only.empty() || only == info.name;  // renumbered since the listing
    const bool match = ok && named && (device_class == DeviceClass::kKeyboard ? info.keyboard : info.controller);
    if (!match) {
      k.Close(fd);
      continue;
    }
    if (!take(fd, info)) return;
  }
}

Result FailureOf(int err) { return err == -ENODEV ? Result::kInputLost : Result::kFailed; }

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
    if (bytes != kKeyStateBytes) return Result::kFailed;
    if (!acquired_) return Result::kNotAcquired;
    uint8_t state[kKeyStateBytes] = {};
    for (size_t i = 0; i < fds_.size();) {
      uint8_t down[kKeyBitBytes] = {};
      const int r = k_->Ioctl(fds_[i], EVIOCGKEY(sizeof down), down);
      if (r == -ENODEV) {  // unplugged: the others still count
        k_->Close(fds_[i]);
        fds_.erase(fds_.begin() + static_cast<std::ptrdiff_t>(i));
        continue;
      }
      ++i;
      if (r < 0) continue;
      for (int32_t code = 1; code < 128; ++code) {
        const int32_t mine = KeyCodeOfKernelKey(code);
        if (mine != 0 && Bit(down, sizeof down, code)) state[mine] |= 0x80;
      }
    }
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
    out = Capabilities{fd_ >= 0, axes, static_cast<int32_t>(buttons_.size()), hatCount_};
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
    for (int32_t n = 0; n < kEventsDrainedPerPoll / 16; ++n) {
      const ssize_t r = k_->Read(fd_, events, sizeof events);
      if (r == -ENODEV) return Lost();
      if (r < static_cast<ssize_t>(sizeof events)) break;
    }
    return Result::kOk;
  }
  Result GetDeviceState(void* out, uint32_t bytes) override {
    if (bytes != kControllerStateBytes) return Result::kFailed;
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
      const int64_t v = info.value < a.minimum ? a.minimum : info.value > a.maximum ? a.maximum : info.value;
      s.axes[i] = static_cast<int32_t>((v - a.minimum) * 65535 / (static_cast<int64_t>(a.maximum) - a.minimum));
    }
    for (int32_t h = 0; h < kHats; ++h) {
      s.hats[h] = -1;
      if (h >= hatCount_) continue;
      input_absinfo x = {}, y = {};
      if (k_->Ioctl(fd_, EVIOCGABS(hatCodes_[h]), &x) < 0) x.value = 0;
      if (k_->Ioctl(fd_, EVIOCGABS(hatCodes_[h] + 1), &y) < 0) y.value = 0;
      s.hats[h] = HatAngle(x.value, y.value);
    }
    for (size_t b = 0; b < buttons_.size(); ++b)
      s.buttons[b] = Bit(down, sizeof down, buttons_[b]) ? 0x80 : 0;
    std::memcpy(out, &s, sizeof s);
    return Result::kOk;
  }
  Result GetAxisRange(int32_t offset, int32_t& minimum, int32_t& maximum) override {
    const int32_t a = AxisOfOffset(offset);
    if (a < 0 || axes_[a].code < 0) return Result::kFailed;
    minimum = 0;
    maximum = 65535;
    return Result::kOk;
  }
  Result SetDeadZone(int32_t dead_zone) override {
    deadZone_ = dead_zone;
    return Result::kOk;
  }

 private:
  struct Axis {
    int32_t code = -1;
    int32_t minimum = 0, maximum = 0;
  };

  void Take(int fd, const NodeInfo& info) {
    fd_ = fd;
    info_ = info;
    for (Axis& a : axes_) a = Axis{};
    const auto use = [this](int32_t axis, int32_t code) {
      input_absinfo r = {};
      if (!Bit(info_.abs, sizeof info_.abs, code) || k_->Ioctl(fd_, EVIOCGABS(code), &r) < 0) return false;
      if (r.minimum >= r.maximum) return false;  // absent
      axes_[axis] = Axis{code, r.minimum, r.maximum};
      return true;
    };
    for (int32_t i = 0; i <= ABS_RZ; ++i) use(i, ABS_X + i);
    const bool wheelIsX = axes_[0].code < 0 && use(0, ABS_WHEEL);
    int32_t slider = 6;
    for (int32_t code : {ABS_THROTTLE, ABS_RUDDER, ABS_WHEEL, ABS_GAS, ABS_BRAKE}) {
      if (slider == kAxes) break;
      if (code == ABS_WHEEL && wheelIsX) continue;
      if (use(slider, code)) ++slider;
    }
    hatCount_ = 0;
    for (int32_t h = 0; h < kHats; ++h) {
      const int32_t code = ABS_HAT0X + 2 * h;
      if (Bit(info_.abs, sizeof info_.abs, code) || Bit(info_.abs, sizeof info_.abs, code + 1))
        hatCodes_[hatCount_++] = code;
    }
    buttons_ = ButtonOrder(info_.keys, sizeof info_.keys);
  }
  Result Lost() {
    CloseFd();
    acquired_ = false;
    return Result::kInputLost;
  }
  void CloseFd() {
    if (fd_ >= 0) k_->Close(fd_);
    fd_ = -1;
  }
  // Opened again only where a node with the same name and id is back.
  bool Reopen() {
    bool found = false;
    const NodeInfo old = info_;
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
};

class EvdevLayer final : public Layer {
 public:
  EvdevLayer(std::shared_ptr<Kernel> k, const std::string& only) : k_(std::move(k)), only_(CutName(only)) {}
  Result EnumDevices(DeviceClass device_class, EnumCallback callback, void* reference) override {
    if (device_class == DeviceClass::kKeyboard) {
      bool any = false;
      Scan(*k_, only_, device_class, [&](int fd, const NodeInfo&) {
        k_->Close(fd);
        any = true;
        return false;
      });
      if (!any) return Result::kOk;
      DeviceInstance inst;  // every keyboard read as one
      inst.id = -1;
      inst.deviceClass = device_class;
      std::snprintf(inst.name, sizeof inst.name, "%s", "Keyboard");
      callback(inst, reference);
      return Result::kOk;
    }
    Scan(*k_, only_, device_class, [&](int fd, const NodeInfo& info) {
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
    const int fd = OpenNode(*k_, instance.id);
    if (fd < 0) return nullptr;
    NodeInfo info;
    if (!Describe(*k_, fd, instance.id, info) || !info.controller ||
        std::strncmp(info.name, instance.name, kNameBytes) != 0) {
      k_->Close(fd);
      return nullptr;
    }
    result = Result::kOk;
    return std::make_unique<ControllerDevice>(k_, only_, fd, info);
  }

 private:
  std::shared_ptr<Kernel> k_;
  std::string only_;
};

class SystemKernel final : public Kernel {
 public:
  explicit SystemKernel(const std::string& class_dir) : classDir_(class_dir) {}
  int Open(int32_t node, bool read_write) override {
    char path[64];
    std::snprintf(path, sizeof path, "/dev/input/event%d", node);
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
  void Close(int fd) override { ::close(fd); }
  bool ListInputClass(std::vector<std::string>& entries, size_t max) override {
    DIR* dir = ::opendir(classDir_.c_str());
    if (dir == nullptr) return false;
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
    const int fd = ::openat(dir, path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat dirStat = {}, fileStat = {};
    const bool regular = fd >= 0 && ::fstat(dir, &dirStat) == 0 && ::fstat(fd, &fileStat) == 0 &&
                         S_ISREG(fileStat.st_mode) && fileStat.st_dev == dirStat.st_dev;
    ::close(dir);
    ssize_t got = regular ? ::read(fd, out, bytes - 1) : -1;
    if (fd >= 0) ::close(fd);
    if (got < 0) return false;
    out[got] = 0;
    out[std::strcspn(out, "\n")] = 0;
    return true;
  }

 private:
  std::string classDir_;
};

}  // namespace

int32_t KeyCodeOfKernelKey(int32_t kernel_code) {
  if (kernel_code >= KEY_ESC && kernel_code <= KEY_F12) return kernel_code;
  for (const KeyPair& p : kExtendedKeys)
    if (p.kernel == kernel_code) return p.code;
  return 0;
}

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
  return kAngles[(y + 1) * 3 + (x + 1)];
}

int32_t EventNodeOfEntry(const std::string& entry) {
  static constexpr char kPrefix[] = "event";
  constexpr size_t kPrefixLength = sizeof kPrefix - 1;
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
std::unique_ptr<Layer> MakeEvdevLayer(std::shared_ptr<Kernel> kernel, const std::string& only_name) {
  return std::make_unique<EvdevLayer>(std::move(kernel), only_name);
}

}  // namespace plat::input
