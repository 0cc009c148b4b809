// A virtual pad made through /dev/uinput, read through the event-device layer on the
// machine's own kernel. Only the pad's node may be opened: a build machine's own
// devices are never touched. Skipped where /dev/uinput is absent or not writable;
// the pad's description is checked everywhere over the fake kernel.
#include <fcntl.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/input/fake_kernel.h"

namespace {

using namespace plat::input;

constexpr int32_t kAxisMin = -512;
constexpr int32_t kAxisMax = 511;

// Buttons and absolute axes only: a desktop session would take a keyboard's keys.
FakeNode VirtualPad(const std::string& name) {
  FakeNode n;
  n.name = name;
  n.id = input_id{BUS_VIRTUAL, 0x5357, 0x0001, 1};
  n.keys = {BTN_SOUTH, BTN_EAST, BTN_NORTH, BTN_WEST, BTN_START};
  for (int32_t code : {ABS_X, ABS_Y}) {
    input_absinfo a = {};
    a.minimum = kAxisMin;
    a.maximum = kAxisMax;
    n.abs[code] = a;
  }
  return n;
}

// The system's kernel, recording the name of every node it is asked to open.
class RecordingKernel final : public Kernel {
 public:
  std::shared_ptr<Kernel> inner = MakeSystemKernel();
  std::vector<std::string> openedNames;
  int Open(int32_t node, bool read_write) override {
    char name[kNameBytes] = {};
    if (!inner->NodeName(node, name, sizeof name)) std::snprintf(name, sizeof name, "(unlisted event%d)", node);
    openedNames.emplace_back(name);
    return inner->Open(node, read_write);
  }
  int Ioctl(int fd, unsigned long request, void* arg) override { return inner->Ioctl(fd, request, arg); }
  ssize_t Read(int fd, void* out, size_t bytes) override { return inner->Read(fd, out, bytes); }
  ssize_t Write(int fd, const void* data, size_t bytes) override { return inner->Write(fd, data, bytes); }
  void Close(int fd) override { inner->Close(fd); }
  bool ListInputClass(std::vector<std::string>& entries, size_t max) override {
    return inner->ListInputClass(entries, max);
  }
  bool NodeName(int32_t node, char* out, size_t bytes) override { return inner->NodeName(node, out, bytes); }
};

// The pad of a description, alive while this lives.
class UinputPad {
 public:
  explicit UinputPad(const FakeNode& d) {
    fd_ = ::open("/dev/uinput", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
      error_ = errno;
      return;
    }
    bool ok = ::ioctl(fd_, UI_SET_EVBIT, EV_KEY) == 0 && ::ioctl(fd_, UI_SET_EVBIT, EV_ABS) == 0;
    for (int32_t k : d.keys) ok = ok && ::ioctl(fd_, UI_SET_KEYBIT, k) == 0;
    for (const auto& [code, info] : d.abs) {
      uinput_abs_setup a = {};
      a.code = static_cast<uint16_t>(code);
      a.absinfo = info;
      ok = ok && ::ioctl(fd_, UI_SET_ABSBIT, code) == 0 && ::ioctl(fd_, UI_ABS_SETUP, &a) == 0;
    }
    uinput_setup s = {};
    s.id = d.id;
    std::snprintf(s.name, sizeof s.name, "%s", d.name.c_str());
    created_ = ok && ::ioctl(fd_, UI_DEV_SETUP, &s) == 0 && ::ioctl(fd_, UI_DEV_CREATE) == 0;
  }
  ~UinputPad() {
    if (created_) ::ioctl(fd_, UI_DEV_DESTROY);
    if (fd_ >= 0) ::close(fd_);
  }
  bool Opened() const { return fd_ >= 0; }
  int OpenError() const { return error_; }
  bool Created() const { return created_; }
  bool Emit(int32_t type, int32_t code, int32_t value) {
    input_event e = {};
    e.type = static_cast<uint16_t>(type);
    e.code = static_cast<uint16_t>(code);
    e.value = value;
    return ::write(fd_, &e, sizeof e) == static_cast<ssize_t>(sizeof e);
  }

 private:
  int fd_ = -1;
  int error_ = 0;
  bool created_ = false;
};

// Everywhere: the description is a pad and no keyboard, and reads as the real test expects.
TEST(VirtualPad, DescriptionIsAPadAndNoKeyboard) {
  auto kernel = std::make_shared<FakeKernel>();
  kernel->nodes[4] = VirtualPad("Stellwyn test pad");
  std::unique_ptr<Layer> layer = MakeEvdevLayer(kernel, "Stellwyn test pad");
  EXPECT_TRUE(Enumerate(*layer, DeviceClass::kKeyboard).empty());
  const std::vector<DeviceInstance> pads = Enumerate(*layer, DeviceClass::kGameController);
  ASSERT_EQ(pads.size(), 1u);
  Result r = Result::kFailed;
  std::unique_ptr<Device> pad = layer->CreateDevice(pads[0], r);
  ASSERT_NE(pad, nullptr);
  ASSERT_EQ(pad->Acquire(), Result::kOk);
  kernel->nodes[4].down = {BTN_SOUTH};
  kernel->nodes[4].abs[ABS_X].value = kAxisMax;
  ControllerState s;
  ASSERT_EQ(pad->GetDeviceState(&s, sizeof s), Result::kOk);
  EXPECT_EQ(s.buttons[0], 0x80);
  EXPECT_EQ(s.buttons[1], 0);
  EXPECT_EQ(s.axes[0], 65535);
}

TEST(VirtualPad, ReadThroughTheKernel) {
  if (::access("/dev/uinput", W_OK) != 0) GTEST_SKIP() << "/dev/uinput is absent or not writable";
  const std::string name = "Stellwyn test pad " + std::to_string(::getpid()) + "-" +
                           std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
  UinputPad device(VirtualPad(name));
  if (!device.Opened()) GTEST_SKIP() << "/dev/uinput could not be opened: " << std::strerror(device.OpenError());
  ASSERT_TRUE(device.Created());
  auto kernel = std::make_shared<RecordingKernel>();
  std::unique_ptr<Layer> layer = MakeEvdevLayer(kernel, name);
  // The node appears once the kernel has registered the device.
  std::vector<DeviceInstance> pads;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while ((pads = Enumerate(*layer, DeviceClass::kGameController)).empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(pads.size(), 1u) << "the pad's node did not appear";
  Result r = Result::kFailed;
  std::unique_ptr<Device> pad = layer->CreateDevice(pads[0], r);
  ASSERT_NE(pad, nullptr);
  ASSERT_EQ(pad->Acquire(), Result::kOk);
  ASSERT_TRUE(device.Emit(EV_KEY, BTN_SOUTH, 1));
  ASSERT_TRUE(device.Emit(EV_ABS, ABS_X, kAxisMax));
  ASSERT_TRUE(device.Emit(EV_SYN, SYN_REPORT, 0));
  ControllerState s;
  ASSERT_EQ(pad->Poll(), Result::kOk);
  ASSERT_EQ(pad->GetDeviceState(&s, sizeof s), Result::kOk);
  EXPECT_EQ(s.buttons[0], 0x80);
  EXPECT_EQ(s.axes[0], 65535);
  for (const std::string& opened : kernel->openedNames) EXPECT_EQ(opened, name);
}

}  // namespace
