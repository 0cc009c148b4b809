// A kernel that answers the event-device calls from a scripted description of
// devices, for tests and the fuzz target. Nothing under /dev is touched.
#pragma once
#include <linux/input.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/input/evdev.h"

namespace plat::input {

struct FakeNode {
  std::string name;  // may be longer than a name buffer
  input_id id = {};
  std::set<int32_t> keys;                  // key codes reported
  std::map<int32_t, input_absinfo> abs;    // absolute axes reported, with value and range
  std::set<int32_t> down;                  // keys down now
  bool gone = false;                       // unplugged: every call fails with ENODEV
  bool readOnly = false;                   // read-write refused
  // Force feedback: the EV_FF codes offered, how many effects fit, the errno each
  // kind of call fails with (0: none), and the effects uploaded now by number.
  std::set<int32_t> ff;
  int32_t ffEffects = 16;
  int uploadError = 0, eraseError = 0, writeError = 0;
  std::map<int32_t, ff_effect> loaded;
};

// One force-feedback call the kernel answered, in order.
struct FfCall {
  enum Kind { kUpload, kErase, kWrite } kind = kUpload;
  int32_t node = -1;
  ff_effect effect = {};   // kUpload, with the number given back
  int32_t erased = -1;     // kErase
  input_event event = {};  // kWrite
};

class FakeKernel final : public Kernel {
 public:
  std::map<int32_t, FakeNode> nodes;  // by event node number
  std::map<int, int32_t> openFds;     // fd -> node
  int32_t opens = 0;
  std::vector<int32_t> openedNodes;       // every Open's node, in order
  std::vector<std::string> extraEntries;  // listed under the class besides event<node>
  bool classUnreadable = false;
  size_t listMax = 0;                     // the last listing's bound
  std::vector<FfCall> ffCalls;            // the successful ones

  int Open(int32_t node, bool read_write) override;
  int Ioctl(int fd, unsigned long request, void* arg) override;
  ssize_t Read(int fd, void* out, size_t bytes) override;
  ssize_t Write(int fd, const void* data, size_t bytes) override;
  void Close(int fd) override { openFds.erase(fd); }
  // Not in numeric order, as a directory is not: the extra entries, then the nodes from the last.
  bool ListInputClass(std::vector<std::string>& entries, size_t max) override;
  bool NodeName(int32_t node, char* out, size_t bytes) override;

 private:
  int FeedbackIoctl(int32_t node, unsigned long request, void* arg);
  int nextFd_ = 3;
};

// An absolute axis's answer: its range and value.
inline input_absinfo AbsInfo(int32_t lo, int32_t hi, int32_t value = 0) {
  input_absinfo a = {};
  a.minimum = lo;
  a.maximum = hi;
  a.value = value;
  return a;
}

// Every instance the layer enumerates of a class, in its order.
std::vector<DeviceInstance> Enumerate(Layer& layer, DeviceClass c);

}  // namespace plat::input
