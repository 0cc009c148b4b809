/*
 * Answers the event-device calls from scripted nodes, so the input layer can run without hardware.
 * Open turns a node number into a descriptor, and Ioctl, Read and Write go back through that
 * descriptor to the node on each call, so a change to the script shows at the next call. Uploads,
 * erases and writes that succeed are appended to one shared log in the order they came; refused
 * ones leave no entry there. Listing and naming need no open descriptor.
 */
#include "platform/input/fake_kernel.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace plat::input {

namespace {
// Packs codes as the kernel does, lowest bit first: code 21 sets bit 5 of byte 2. Codes past the
// buffer are dropped, so a short buffer gets a truncated set.
void SetBits(const std::set<int32_t>& codes, uint8_t* out, size_t bytes) {
  std::memset(out, 0, bytes);
  for (int32_t c : codes)
    if (c >= 0 && static_cast<size_t>(c) / 8 < bytes) out[c / 8] |= static_cast<uint8_t>(1u << (c % 8));
}
}  // namespace

int FakeKernel::Open(int32_t node, bool read_write) {
  // Counted before any check, so refused opens show in the tally too.
  ++opens;
  openedNodes.push_back(node);
  const auto it = nodes.find(node);
  if (it == nodes.end() || it->second.gone) return -ENOENT;
  if (read_write && it->second.readOnly) return -EACCES;
  openFds[nextFd_] = node;
  // Numbers only go up, so a closed descriptor is never handed out again and stale use gets EBADF.
  return nextFd_++;
}

int FakeKernel::Ioctl(int fd, unsigned long request, void* arg) {
  const auto it = openFds.find(fd);
  if (it == openFds.end()) return -EBADF;
  // Unplug an open node by setting gone, not by erasing it: this lookup would recreate an erased
  // node as an empty, present one.
  const FakeNode& n = nodes[it->second];
  if (n.gone) return -ENODEV;
  // These two carry data towards the kernel, so they must be taken out before the read-direction
  // check below rejects them.
  if (request == EVIOCSFF || request == EVIOCRMFF) return FeedbackIoctl(it->second, request, arg);
  if (request == EVIOCGEFFECTS) {
    if (n.ff.empty()) return -EINVAL;
    std::memcpy(arg, &n.ffEffects, sizeof n.ffEffects);
    return 0;
  }
  if (_IOC_TYPE(request) != 'E' || _IOC_DIR(request) != _IOC_READ) return -EINVAL;
  const unsigned nr = _IOC_NR(request);
  const size_t size = _IOC_SIZE(request);
  uint8_t* out = static_cast<uint8_t*>(arg);
  if (nr == _IOC_NR(EVIOCGID)) {
    std::memcpy(out, &n.id, sizeof n.id);
    return 0;
  }
  if (nr == 0x06) {  // name: at most `size` bytes, terminated only when it fits
    // With the name "Pad", a 16-byte buffer gets 4 bytes including the terminator, while a 2-byte
    // one gets "Pa" and no terminator.
    const size_t len = std::min(size, n.name.size() + 1);
    std::memcpy(out, n.name.c_str(), len);
    return static_cast<int>(len);
  }
  if (nr == 0x18) {  // keys down
    SetBits(n.down, out, size);
    return static_cast<int>(size);
  }
  if (nr == 0x20) {  // event types
    // Types are derived from what the node offers: keys and axes alone give 0x0A in the first
    // byte.
    std::set<int32_t> types;
    if (!n.keys.empty()) types.insert(EV_KEY);
    if (!n.abs.empty()) types.insert(EV_ABS);
    if (!n.ff.empty()) types.insert(EV_FF);
    SetBits(types, out, size);
    return static_cast<int>(size);
  }
  if (nr == 0x20 + EV_KEY) {
    SetBits(n.keys, out, size);
    return static_cast<int>(size);
  }
  if (nr == 0x20 + EV_ABS) {
    std::set<int32_t> codes;
    for (const auto& [code, info] : n.abs) codes.insert(code);
    SetBits(codes, out, size);
    return static_cast<int>(size);
  }
  if (nr == 0x20 + EV_FF) {
    SetBits(n.ff, out, size);
    return static_cast<int>(size);
  }
  // One request number per axis, so axis 0x10 arrives as 0x50.
  if (nr >= 0x40 && nr < 0x40 + ABS_CNT && size == sizeof(input_absinfo)) {
    const auto a = n.abs.find(static_cast<int32_t>(nr - 0x40));
    if (a == n.abs.end()) return -EINVAL;
    std::memcpy(out, &a->second, sizeof a->second);
    return 0;
  }
  return -EINVAL;
}

// As the kernel checks them: an offered type and waveform, a free number for a new
// effect, a loaded one to change or erase.
int FakeKernel::FeedbackIoctl(int32_t node, unsigned long request, void* arg) {
  FakeNode& n = nodes[node];
  FfCall call;
  call.node = node;
  if (request == EVIOCRMFF) {
    // The erase request passes the effect number itself in the pointer argument, so it is never
    // dereferenced.
    const int32_t id = static_cast<int32_t>(reinterpret_cast<intptr_t>(arg));
    if (n.eraseError != 0) return -n.eraseError;
    if (n.loaded.erase(id) == 0) return -EINVAL;
    call.kind = FfCall::kErase;
    call.erased = id;
    ffCalls.push_back(call);
    return 0;
  }
  ff_effect e;
  std::memcpy(&e, arg, sizeof e);
  // A scripted failure returns before anything is stored, leaving the loaded effects as they were.
  if (n.uploadError != 0) return -n.uploadError;
  if (e.type < FF_EFFECT_MIN || e.type > FF_EFFECT_MAX || n.ff.count(e.type) == 0) return -EINVAL;
  if (e.type == FF_PERIODIC && (e.u.periodic.waveform < FF_WAVEFORM_MIN || e.u.periodic.waveform > FF_WAVEFORM_MAX ||
                                n.ff.count(e.u.periodic.waveform) == 0))
    return -EINVAL;
  // A new effect takes the lowest free number: with 0, 1 and 3 loaded it gets 2.
  if (e.id == -1) {
    int32_t id = 0;
    while (id < n.ffEffects && n.loaded.count(id) != 0) ++id;
    if (id >= n.ffEffects) return -ENOSPC;
    e.id = static_cast<int16_t>(id);
  } else if (n.loaded.count(e.id) == 0) {
    return -EINVAL;
  }
  n.loaded[e.id] = e;
  // The caller learns its assigned number from this copy back, and needs it to play, change or
  // erase the effect.
  std::memcpy(arg, &e, sizeof e);
  call.kind = FfCall::kUpload;
  call.effect = e;
  ffCalls.push_back(call);
  return 0;
}

bool FakeKernel::ListInputClass(std::vector<std::string>& entries, size_t max) {
  listMax = max;
  if (classUnreadable) return false;
  std::vector<std::string> all = extraEntries;
  for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
    if (!it->second.gone) all.push_back("event" + std::to_string(it->first));
  // The bound covers extra entries first: two extras and a max of 3 leave room for only the
  // highest-numbered present node.
  for (size_t i = 0; i < all.size() && i < max; ++i) entries.push_back(all[i]);
  return true;
}

bool FakeKernel::NodeName(int32_t node, char* out, size_t bytes) {
  const auto it = nodes.find(node);
  if (it == nodes.end() || it->second.gone || bytes == 0) return false;
  const size_t len = std::min(bytes - 1, it->second.name.size());
  std::memcpy(out, it->second.name.data(), len);
  out[len] = 0;
  return true;
}

ssize_t FakeKernel::Read(int fd, void*, size_t) {
  const auto it = openFds.find(fd);
  if (it == openFds.end()) return -EBADF;
  // No events are ever queued, so a read only tells a present device from an unplugged one.
  return nodes[it->second].gone ? -ENODEV : -EAGAIN;
}

ssize_t FakeKernel::Write(int fd, const void* data, size_t bytes) {
  const auto it = openFds.find(fd);
  if (it == openFds.end()) return -EBADF;
  const FakeNode& n = nodes[it->second];
  if (n.gone) return -ENODEV;
  if (n.writeError != 0) return -n.writeError;
  // Checked before the loop, so a partial event rejects the whole write with nothing logged.
  if (bytes % sizeof(input_event) != 0) return -EINVAL;
  for (size_t at = 0; at < bytes; at += sizeof(input_event)) {
    FfCall call;
    call.kind = FfCall::kWrite;
    call.node = it->second;
    std::memcpy(&call.event, static_cast<const uint8_t*>(data) + at, sizeof call.event);
    ffCalls.push_back(call);
  }
  return static_cast<ssize_t>(bytes);
}

std::vector<DeviceInstance> Enumerate(Layer& layer, DeviceClass c) {
  std::vector<DeviceInstance> out;
  // The callback is a plain function pointer and cannot capture, so the vector travels through the
  // reference argument.
  layer.EnumDevices(
      c,
      [](const DeviceInstance& i, void* ref) {
        static_cast<std::vector<DeviceInstance>*>(ref)->push_back(i);
        return true;
      },
      &out);
  return out;
}

}  // namespace plat::input
