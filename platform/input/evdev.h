// The input layer over the kernel's event devices (/dev/input/event<N>). State is
// read by the state ioctls, so no event stream needs resynchronising. Keyboards are
// every device with the letter keys, read as one (their states OR'd); controllers
// are devices with an absolute X or wheel axis and a joystick, gamepad or wheel
// button. Cooperative levels are recorded only: a grab would take the device from
// every other program. A controller opened for writing that offers EV_FF effects
// has force feedback: X is its actuator, or Y (strong motor) and X (weak motor) on
// a rumble-only device; effects are uploaded, played and erased through the kernel.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/input/input_layer.h"

namespace plat::input {

// The system calls the layer makes; tests answer them from a fake device description.
// Results are as the system's, with -errno for a failure.
class Kernel {
 public:
  virtual ~Kernel() = default;
  virtual int Open(int32_t node, bool read_write) = 0;  // /dev/input/event<node>
  virtual int Ioctl(int fd, unsigned long request, void* arg) = 0;
  virtual ssize_t Read(int fd, void* out, size_t bytes) = 0;
  virtual ssize_t Write(int fd, const void* data, size_t bytes) = 0;
  virtual void Close(int fd) = 0;
  // The entry names under /sys/class/input, at most `max` examined; false when unreadable.
  virtual bool ListInputClass(std::vector<std::string>& entries, size_t max) = 0;
  // The product name /sys/class/input/event<node> gives, cut to `bytes` - 1; false when unreadable.
  virtual bool NodeName(int32_t node, char* out, size_t bytes) = 0;
};
// `class_dir` is the class listing's directory; tests point it at a tree of their own.
std::shared_ptr<Kernel> MakeSystemKernel(const std::string& class_dir = "/sys/class/input");

constexpr int32_t kMaxEventNodes = 256;   // event<N> with N below this
constexpr size_t kMaxClassEntries = 256;  // entries of /sys/class/input examined per enumeration

// Nodes are chosen by their entries under /sys/class/input before any is opened; with
// `only_name`, only nodes of that product name are opened at all.
std::unique_ptr<Layer> MakeEvdevLayer(std::shared_ptr<Kernel> kernel, const std::string& only_name = {});
// The node number of an entry "event<N>" as the kernel names it; -1 for any other entry.
int32_t EventNodeOfEntry(const std::string& entry);

// The key code of a kernel key code (0 for none).
int32_t KeyCodeOfKernelKey(int32_t kernel_code);
// The kernel key codes that fill the 32 button bytes, in order, from a device's key bits.
std::vector<int32_t> ButtonOrder(const uint8_t* key_bits, size_t key_bit_bytes);
// Hundredths of a degree from a hat's x and y (y -1 is up); -1 when centred.
int32_t HatAngle(int32_t x, int32_t y);

}  // namespace plat::input
