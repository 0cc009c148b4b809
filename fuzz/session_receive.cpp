// The receive step of a host and of a client over whatever peers send: no message
// may make the checks, the session subtypes, the relay, the scheduler or the queues
// touch memory outside their records and tables. Input: a role byte (bit 0 host,
// bit 1 throttling), a session byte, then messages: sender byte, reliable byte,
// length byte, that many bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ai/race_control_routes.h"
#include "net/NetComm.h"
#include "net/dedicated_server.h"
#include "net/net_comm_impl.h"
#include "net/player_slot_info.h"
#include "race/dynman.h"
#include "race/event_dispatch.h"
#include "race/event_queue.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "tests/net/fake_transport.h"

namespace {

void Discard(const char*, size_t) {}

std::vector<uint8_t> Ready(int8_t place) {
  PlayerSlotInfo r;
  r.kind = 2;
  r.flags = PlayerSlotInfo::kReady;
  r.place = place;
  uint8_t bytes[PlayerSlotInfo::kBytes];
  r.Serialize(bytes);
  return std::vector<uint8_t>(bytes, bytes + sizeof bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  gGame.ResetForTest();
  gDynMan.ResetForTest();
  gEventDispatcher.ResetForTest();
  race_control_routes::Register();
  gIncomingQueue.ResetForTest();
  gOutgoingQueue.ResetForTest();
  gPlayerFile.ResetForTest();
  gNetComm.ResetForTest();
  SetTransportFactory(MakeFakeTransport);
  gNetComm.Enter();
  FakeTransport* fake = LastFakeTransport();
  NetCommImpl& nc = gNetComm.Impl();
  nc.senderDrops.SetSink(Discard);
  const bool host = (data[0] & 1) != 0;
  gGame.sessionType = data[1] % 9;
  gPlayerFile.throttling.SetClamped(data[0] >> 1 & 1);
  if (host) {
    nc.networkMode = 1;
    fake->state = TransportLink::kHosting;
    fake->ownId = 1;
    fake->nodes = {{1, 2, {}}, {2, 1, Ready(1)}, {3, 1, Ready(2)}, {4, 1, {}}};
    nc.nodeToPlace[0] = 1;
    nc.nodeToPlace[1] = 2;
    nc.nodeToPlace[2] = 3;
    // Two of the places hold a car, so vote commands reach the vote record.
    GetDedicatedServer().ResetForTest();
    GetDedicatedServer().SetStateForTest(DedicatedServer::kRunning);
    gDynMan.slots[1].dynamics.SetControlMode(2, false);
    gDynMan.slots[2].dynamics.SetControlMode(2, false);
    gDynMan.loadedCarCount = 2;
  } else {
    nc.networkMode = 3;
    fake->state = TransportLink::kJoined;
    fake->ownId = 7;
    fake->nodes = {{1, 2, Ready(0)}, {7, 1, {}}};
  }
  gNetComm.RefreshPlayerList(true);
  if (host) {
    // Cars at the clients' places, so the scheduler has candidates to choose from.
    for (int32_t p = 0; p < 3; ++p) {
      gDynMan.slots[p].dynamics.controlMode = 2;
      nc.scheduler.SetPeerRate(p, data[1] % 5);
    }
  }
  size_t at = 2;
  while (at + 3 <= size) {
    const int32_t sender = data[at] % 8;
    const bool reliable = data[at + 1] & 1;
    size_t n = data[at + 2];
    at += 3;
    if (n > size - at) n = size - at;
    fake->incoming.emplace_back(std::vector<uint8_t>(data + at, data + at + n), sender, reliable);
    at += n;
  }
  gNetComm.ProcessIncoming();
  gIncomingQueue.Drain();
  gNetComm.Update();
  gNetComm.SendUpdates();  // with throttling the scheduler chooses what each client gets
  if (host) GetDedicatedServer().RunVoteTimer();
  gNetComm.ResetForTest();
  SetTransportFactory(nullptr);
  return 0;
}
