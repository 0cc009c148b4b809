// The event-device layer reads what the kernel answers about devices nobody vetted.
// The bytes describe fake devices and then frames of readings; the keyboard and both
// controller slots are set up over them and read for each frame.
//
// Layout: u8 device count (at most 8), then per device: u8 node, u8 flags (bit 0
// read-only, bit 1 key numbers from 0x100), u8 name length and the name, 8 id bytes,
// u8 key count and that many u8 keys, u8 axis count and per axis u8 code, i32 minimum,
// i32 maximum, i32 value (little-endian). Then frames of 8 bytes: u8 device, u8 what
// (0 key down, 1 key up, 2 axis value, 3 unplug, 4 plug), u8 code, u8 spare, i32 value.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/vidman.h"
#include "fuzz/byte_reader.h"
#include "platform/input/fake_kernel.h"
#include "shell/hwinput.h"
#include "tests/support/reset_managers.h"

namespace {

constexpr int32_t kMaxFrames = 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  swtest::ResetAllManagers();
  auto kernel = std::make_shared<plat::input::FakeKernel>();
  swfuzz::ByteReader r{data, size};
  uint8_t count = 0;
  if (!r.U8(count)) return 0;
  std::vector<int32_t> nodes;
  for (int32_t d = 0; d < (count & 7); ++d) {
    uint8_t node = 0, flags = 0, nameLen = 0, keys = 0, axes = 0;
    plat::input::FakeNode n;
    if (!r.U8(node) || !r.U8(flags) || !r.U8(nameLen)) break;
    n.name.resize(nameLen);
    if (!r.Bytes(n.name.data(), nameLen) || !r.Bytes(&n.id, sizeof n.id) || !r.U8(keys)) break;
    n.readOnly = (flags & 1) != 0;
    if ((flags & 4) != 0) kernel->extraEntries.push_back(n.name);  // a class entry of any name
    const int32_t base = (flags & 2) != 0 ? 0x100 : 0;
    for (int32_t k = 0; k < keys; ++k) {
      uint8_t code = 0;
      if (r.U8(code)) n.keys.insert(base + code);
    }
    if (!r.U8(axes)) break;
    for (int32_t a = 0; a < axes; ++a) {
      uint8_t code = 0;
      input_absinfo info = {};
      if (!r.U8(code) || !r.I32(info.minimum) || !r.I32(info.maximum) || !r.I32(info.value)) break;
      n.abs[code & 0x3F] = info;
    }
    kernel->nodes[node] = n;
    nodes.push_back(node);
  }
  gHWInput.directInput = plat::input::MakeEvdevLayer(kernel);
  gHWInput.keyboard.Setup(0, true);
  GameController* slots = gHWInput.controllers;
  slots[0].Attach(0);
  slots[1].Attach(0);
  gHWInput.CalibrateAxes();
  for (int32_t f = 0; f < kMaxFrames && !nodes.empty(); ++f) {
    uint8_t dev = 0, what = 0, code = 0, spare = 0;
    int32_t value = 0;
    if (!r.U8(dev) || !r.U8(what) || !r.U8(code) || !r.U8(spare) || !r.I32(value)) break;
    plat::input::FakeNode& n = kernel->nodes[nodes[dev % nodes.size()]];
    const int32_t key = (spare & 1) != 0 ? 0x100 + code : code;
    switch (what % 5) {
      case 0: n.down.insert(key); break;
      case 1: n.down.erase(key); break;
      case 2: n.abs[code & 0x3F].value = value; break;
      case 3: n.gone = true; break;
      default: n.gone = false; break;
    }
    gVidMan.realElapsed += 1.0;
    gHWInput.keyboard.Update(1.0f / 16.0f);
    slots[0].ReadState();
    slots[1].ReadState();
  }
  swtest::ResetAllManagers();
  return 0;
}
