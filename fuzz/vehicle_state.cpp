// Vehicle states arrive from peers and replays: no record may make the codecs, the
// entry check, the interpolators or a remote car's step read outside its record,
// convert an out-of-range float to an integer, or produce a non-finite position or
// angle. Input: 2 set-up bytes (session type, remote slot), then steps of one
// operation byte, a 4-byte time and a record of up to 60 bytes (header, time, payload).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/byte_order.h"
#include "net/NetComm.h"
#include "net/net_comm_impl.h"
#include "race/dynman.h"
#include "race/event_dispatch.h"
#include "race/event_queue.h"
#include "race/state_interpolator.h"
#include "race/vehicle_snapshot.h"
#include "shell/game.h"
#include "tests/support/reset_managers.h"

namespace {

constexpr size_t kRecordBytes = 60;

void CheckFinite(const EventMessage& m) {
  if (m.Subtype() == 0) {
    for (int off = 28; off < 52; off += 4)
      if (!std::isfinite(ReadF32(m.payload + off))) __builtin_trap();
    return;
  }
  float p[3], q[4];
  snapshot::DecodePosition(ReadU32(m.payload + 2), ReadU32(m.payload + 6), p);
  snapshot::DecodeQuaternion(ReadU32(m.payload + 10), q);
  for (float v : p)
    if (!std::isfinite(v)) __builtin_trap();
  for (float v : q)
    if (!std::isfinite(v)) __builtin_trap();
}

// Of NetComm, an input changes only the per-place snapshots and timing (the store and the
// remote cars' prediction); the profile and configuration it only reads. Rebuilding those
// three for every input took 26 times as long as resetting everything else.
void ResetManagers() {
  swtest::ResetManagersButConfigAndNet();
  gNetComm.ClearSlotTables();
  gNetComm.Impl().peerTiming.Reset(true);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  swtest::ResetAllManagers();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ResetManagers();
  if (size < 2) return 0;
  gGame.sessionType = data[0] & 15;
  const int32_t remote = data[1] % DynMan::kSlotCount;
  gDynMan.ResetAllSlots();
  VehicleSlot& slot = gDynMan.slots[remote];
  slot.dynamics.SetControlMode(2, false);
  slot.dynamics.fuelCapacity = 80.0f;
  VehicleStateInterpolator replay;
  data += 2;
  size -= 2;
  while (size >= 5) {
    const uint8_t op = data[0];
    float t;
    std::memcpy(&t, data + 1, 4);
    if (!std::isfinite(t)) t = 0.0f;
    data += 5;
    size -= 5;
    const size_t n = size < kRecordBytes ? size : kRecordBytes;
    EventMessage m;
    const bool whole = EventMessage::FromBytes(data, n, 1, &m);
    data += n;
    size -= n;
    if (!whole) continue;
    switch (op % 5) {
      case 0: {  // received: expand the network form, enter, dispatch into the store
        m.ExpandVehicleState();
        if (gIncomingQueue.PostReceived(m)) gIncomingQueue.Drain();
        break;
      }
      case 1: {  // a remote car's step and its prediction
        EventMessage out;
        if (gNetComm.PredictRemoteVehicle(remote, &out, t)) {
          CheckFinite(out);
          slot.ApplySnapshot(out, t);
        }
        slot.dynamics.Step(t);
        for (int i = 0; i < 3; ++i)
          if (!std::isfinite(slot.dynamics.position[i]) || !std::isfinite(slot.dynamics.angles[i])) __builtin_trap();
        break;
      }
      case 2: {  // the compact state both ways, and the network form both ways
        uint8_t compact[snapshot::kCompactBytes];
        VehicleSnapshot::EncodeCompact(m.payload, compact);
        EventMessage full = m;
        VehicleSnapshot::DecodeCompact(m.payload, &full, t);
        VehicleSnapshot::DecodeCompactMessage(compact, &full, remote, t);
        CheckFinite(full);
        m.CompressVehicleState();
        m.ExpandVehicleState();
        break;
      }
      case 3: {  // the replay's interpolation at an arbitrary time
        replay.AddReplaySnapshot(t, m);
        EventMessage out;
        float lift;
        std::memcpy(&lift, m.payload, 4);
        if (!std::isfinite(lift) || std::fabs(lift) > 1e6f) lift = 0.0f;
        replay.InterpolatePose(t, &out, lift);
        if (replay.HasOlder() && replay.HasNewer()) CheckFinite(out);
        break;
      }
      default: {  // the network's interpolator fed directly
        gNetComm.StoreVehicleSnapshot(m.Slot(), m);
        break;
      }
    }
  }
  return 0;
}
