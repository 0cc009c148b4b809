// Visual states arrive from peers and replays: no 2/2 record of any length may make
// the handler or a remote or replayed car's effect levels read outside their bytes,
// convert an out-of-range value to an integer, or leave a level outside 0..1.
// Input: 1 set-up byte (remote slot), then records of one length byte (its high bit:
// straight into the car, as a replay does) and up to 18 payload bytes.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "race/contact_calls.h"
#include "race/dynman.h"
#include "race/event_queue.h"
#include "race/vehicle_fx_calls.h"
#include "shell/game.h"
#include "tests/support/reset_managers.h"

namespace {

void CheckLevel(float v) {
  if (!std::isfinite(v) || v < 0.0f || v > 1.0f) __builtin_trap();
}

void CheckLevels(const VehicleGraphics& g) {
  for (int w = 0; w < 4; ++w) {
    const WheelEffectState& e = g.wheels[w].effects;
    for (float v : {e.skid, e.softSkid, e.wetSkid, e.tyreSmoke, e.dust, e.spray, g.discGlow[w]}) CheckLevel(v);
    if (e.effectCode < 0 || e.effectCode > 24) __builtin_trap();
  }
  CheckLevel(g.bodySpray.spray);
  for (float v : {g.engineEffects.whiteSmoke.level, g.engineEffects.blackSmoke.level, g.engineEffects.flames.level})
    CheckLevel(v);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  swtest::ResetAllManagers();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  swtest::ResetManagersButConfigAndNet();
  contacts::gCalls.Clear();
  if (size < 1) return 0;
  const int32_t remote = data[0] % DynMan::kMaxActive;
  gDynMan.ResetAllSlots();
  VehicleDynamics& d = gDynMan.slots[remote].dynamics;
  d.SetControlMode(2, false);
  ++data;
  --size;
  while (size >= 1) {
    const uint8_t length_byte = data[0];
    const int32_t length = length_byte % 24;
    ++data;
    --size;
    const size_t n = size < 18 ? size : 18;
    EventMessage m;
    if (!m.EncodeHeader(2, 2, length, remote, 0, 0)) return 0;
    std::memcpy(m.payload, data, n);
    data += n;
    size -= n;
    // High bit: the bytes as a replay hands them over, without the handler.
    if (length_byte & 0x80) std::memcpy(d.receivedVisualState, m.payload, VehicleDynamics::kVisualStateBytes);
    else if (gIncomingQueue.PostReceived(m)) gIncomingQueue.Drain();
    for (int mode : {2, 3}) {
      d.controlMode = mode;
      d.UpdateWheelEffects();
      CheckLevels(d.graphics);
    }
    d.controlMode = 2;
    contacts::gCalls.Clear();
  }
  return 0;
}
