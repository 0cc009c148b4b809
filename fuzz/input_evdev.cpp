// The event-device layer reads what the kernel answers about devices nobody vetted.
// The bytes describe fake devices and then frames of readings; the keyboard and both
// controller slots are set up over them and read for each frame.
//
// Layout: u8 device count (at most 8), then per device: u8 node, u8 flags (bit 0
// read-only, bit 1 key numbers from 0x100, bit 3 force feedback, bit 4 uploads fail),
// u8 name length and the name, 8 id bytes, u8 key count and that many u8 keys, u8 axis
// count and per axis u8 code, i32 minimum, i32 maximum, i32 value (little-endian);
// with force feedback then u8 code count, that many u8 EV_FF codes and i32 effects.
// Then frames of 8 bytes: u8 device, u8 what (0 key down, 1 key up, 2 axis value, 3
// unplug, 4 plug), u8 code, u8 spare, i32 value. With any force feedback, effects
// are made at every level and updated each frame (the value as the speeds), then
// released.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/vidman.h"
#include "fuzz/byte_reader.h"
#include "platform/input/fake_kernel.h"
#include "shell/game.h"
#include "shell/hwinput.h"
#include "shell/plrfile.h"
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
  bool feedback = false;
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
    uint8_t ffCodes = 0;
    if ((flags & 8) != 0 && r.U8(ffCodes)) {
      for (int32_t c = 0; c < ffCodes; ++c) {
        uint8_t code = 0;
        if (r.U8(code)) n.ff.insert(code & 0x7F);
      }
      if (!r.I32(n.ffEffects)) n.ffEffects = 0;
      feedback = true;
    }
    if ((flags & 16) != 0) n.uploadError = EIO;
    kernel->nodes[node] = n;
    nodes.push_back(node);
  }
  gHWInput.directInput = plat::input::MakeEvdevLayer(kernel);
  gHWInput.keyboard.Setup(0, true);
  GameController* slots = gHWInput.controllers;
  slots[0].Attach(0);
  slots[1].Attach(0);
  gHWInput.CalibrateAxes();
  if (feedback) {
    gPlayerFile.ffbEffectsLevel.value = 4;
    gPlayerFile.ffbDeviceType.value = static_cast<int32_t>(count >> 6);
    gPlayerFile.controls[controls::kSteerLeft].Set(1, input_sources::AxisSourceId(0, 0, 1));
    gPlayerFile.controls[controls::kSteerRight].Set(1, input_sources::AxisSourceId(0, 0, 0));
    gPlayerFile.controls[controls::kAccelerate].Set(1, input_sources::AxisSourceId(0, 1, 1));
    gPlayerFile.controls[controls::kBrake].Set(1, input_sources::AxisSourceId(1, 1, 0));
    gHWInput.BindAllControls();
    gHWInput.CreateForceFeedbackEffects();
  }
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
    if (feedback) {
      ForceFeedbackReadings readings;
      float speed = 0.0f;
      std::memcpy(&speed, &value, sizeof speed);
      for (float& w : readings.wheelSpin) w = speed;
      for (int32_t& s : readings.surface) s = 6 + code % 6;
      readings.frontPresent[0] = readings.frontPresent[1] = true;
      readings.engineSpeed = speed * 20.0f;
      readings.brake = (spare & 2) != 0 ? 1.0f : 0.0f;
      readings.assisted = (spare & 4) != 0;
      const double force[3] = {speed, 0.0, -static_cast<double>(speed)}, torque[3] = {};
      gHWInput.AddFeedbackForce(force, torque);
      gGame.paused = (spare & 8) != 0;
      gHWInput.UpdateForceFeedback(readings);
    }
  }
  if (feedback) gHWInput.ReleaseForceFeedbackEffects();
  swtest::ResetAllManagers();
  return 0;
}
