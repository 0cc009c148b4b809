// Loose-object poses arrive from peers and replays: no record may make the world read
// outside the payload, convert a float out of range, or place anything at a pose
// that is not finite. Input: records of up to 208 bytes; each is taken as category
// 1 with subtype 1 + (first byte mod 6) and the payload length of its second byte
// pair, on a world of no scene objects whose car 0 shows all 18 parts. What they
// woke is then stepped for a second.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/instance.h"
#include "race/collision_world.h"
#include "race/dynman.h"
#include "race/event_queue.h"
#include "race/loose_object.h"
#include "race/searchgrid.h"
#include "shell/plrfile.h"
#include "tests/support/reset_managers.h"

namespace {
VornInstance gParts[18];

bool Finite(const VornInstance& in) {
  return std::isfinite(in.position.x) && std::isfinite(in.position.y) && std::isfinite(in.position.z) &&
         std::isfinite(in.angles.x) && std::isfinite(in.angles.y) && std::isfinite(in.angles.z);
}

void CheckPlaced() {
  for (const VornInstance& in : gParts)
    if (!Finite(in)) std::abort();
  for (int32_t k = 0; k < CollisionWorld::kLooseKinds; ++k) {
    const CollisionBodyKind kind = static_cast<CollisionBodyKind>(k);
    for (int32_t i = 0; i < gCollisionWorld.Count(kind); ++i) {
      const LooseObject* o = gCollisionWorld.Object(kind, i);
      if (!o->body.position.IsFinite() || !o->body.velocity.IsFinite() || !o->body.angularVelocity.IsFinite())
        std::abort();
    }
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  swtest::ResetAllManagers();
  gDynMan.Enter();
  for (VornInstance& in : gParts) {
    in.SetPosition(0, 0, 0);
    in.SetOrientation(0, 0, 0);
  }
  for (int32_t p = 0; p < 18; ++p) gDynMan.slots[0].dynamics.graphics.partInstances[p] = &gParts[p];
  gCollisionWorld.Build(nullptr);
  int32_t origin = 1;
  while (size >= 4) {
    const size_t n = size < event::kRecordBytes ? size : event::kRecordBytes;
    EventMessage m;
    std::memcpy(&m, data, n);
    const int32_t length = (data[1] | data[2] << 8) & 0x3FF;
    const uint32_t time = m.word1;
    m.EncodeHeader(event::kVehicleState, 1 + data[0] % 6, length, data[3] % 64, time, 0);
    m.origin = origin++;
    gIncomingQueue.PostReceived(m);
    gCollisionWorld.ApplyRecordedObjectPose(m);
    // Straight to the world as well, past the dispatcher's sender gate.
    gCollisionWorld.ApplyObjectPoseMessage(m);
    data += n;
    size -= n;
  }
  gIncomingQueue.Drain();
  CheckPlaced();
  // What was woken steps for a second (no ground to leave, so nothing is taken
  // out early) and posts its pose again.
  gPlayerFile.crashRecovery.value = 0;
  for (int32_t tick = 0; tick < 40; ++tick) {
    const float t = 1.0f + 0.025f * static_cast<float>(tick);
    gCollisionWorld.Step(t);
    gCollisionWorld.Update(t);
    gOutgoingQueue.Discard();
  }
  CheckPlaced();
  return 0;
}
