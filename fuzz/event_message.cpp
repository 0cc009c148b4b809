// Event messages arrive from peers and replays: no record may make the decoder,
// the copy, the queues or the dispatcher touch memory outside the record, the
// slots or the tables. Input: 4 set-up bytes (authority, replay mode, active
// count, session and control modes; the race phase rides on the replay byte),
// then records of up to 208 bytes each.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ai/ai_db.h"
#include "ai/steward.h"
#include "engine/scene.h"
#include "presentation/Replay.h"
#include "presentation/specialfx.h"
#include "race/dynman.h"
#include "race/event_dispatch.h"
#include "race/event_queue.h"
#include "shell/game.h"
#include "tests/support/reactions.h"
#include "tests/support/reset_managers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  swtest::ResetAllManagers();
  if (size < 4) return 0;
  gGame.controlFlags = data[0] & 3;
  gReplayManager.mode = data[1] % 3;
  gDynMan.Enter();
  for (int i = 0; i < DynMan::kSlotCount; ++i)
    gDynMan.slots[i].dynamics.SetControlMode(static_cast<int32_t>((data[3] + i * 7) % 5) - 1, false);
  gDynMan.BuildActiveList();
  gDynMan.activeCount = static_cast<int8_t>(data[2]);  // any count, as a peer could make it
  gGame.sessionType = data[3] % 9;
  gGame.racePhase = data[1] / 3 % 9;
  // Sections for the received 10 and 11 to name.
  gAIDatabase.lapLength = 1600.0f;
  gSteward.BuildSections();
  // Wall skids (2/13) stamp into a small live pool.
  static VornScene scene;
  swtest::MakeReactions(scene, {Reaction::kWallSkid}, 8);
  SpecialFX::RegisterRoutes();
  data += 4;
  size -= 4;

  int32_t origin = 1;
  while (size > 0) {
    const size_t n = size < event::kRecordBytes ? size : event::kRecordBytes;
    EventMessage m;
    if (EventMessage::FromBytes(data, n, origin++, &m)) gIncomingQueue.PostReceived(m);
    // The same bytes as a record lying in memory (a replay buffer, a producer's
    // slip): any length field, slot and origin word, with no entry check, through
    // Copy, the outgoing queue and the dispatcher.
    EventMessage raw;
    std::memcpy(&raw, data, n);
    EventMessage local;
    local.Copy(raw);
    local.origin = event::kLocalOrigin;
    gOutgoingQueue.Post()->Copy(local);
    raw.Dispatch();
    data += n;
    size -= n;
  }
  EventMessage peeked;
  while (gIncomingQueue.Peek(&peeked)) {
  }
  gIncomingQueue.Rewind();
  gIncomingQueue.Drain();
  while (gOutgoingQueue.Peek(&peeked)) {
  }
  gOutgoingQueue.Drain();
  for (Reaction& r : gSpecialFX.reactions) r.Release(&scene);
  return 0;
}
