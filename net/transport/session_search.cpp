// The session protocol's host search: our search and the hosts that answered it.
#include <cstring>

#include "net/transport/socket_transport.h"
#include "platform/net.h"

// Starts a search for hosts, at one address or, when address_text is null, as a broadcast. Returns
// 0 once the packet is queued, 5 when the last search is too recent, and 1 for an unparsable
// address or when no packet is available.
int32_t WinsockTransport::SearchHosts(const uint8_t* identity48, const char* address_text, int32_t min_interval_ms) {
  ResumeThread();
  if (min_interval_ms * 0.001 > TimeSinceHostSearch()) return 5;
  NetAddress to;
  if (address_text) {
    uint32_t ip = 0;
    if (!plat::ParseIpv4(address_text, ip)) return 1;
    to = NetAddress{ip, params_.base_port};
  }
  session_.ClearFoundHosts();
  ResetHostSearchTime();
  // Must precede QueueOutgoing: the handler for kind 2 drops answers unless Expected already knows
  // the target and send time.
  session_.Search().Begin(to, address_text == nullptr, GetTime());
  TransportPacket* p = NewSystemPacket(1, 0, 2, 65535);
  if (!p) return 1;
  uint8_t b[52] = {};
  if (identity48) std::memcpy(b, identity48, 48);
  WriteF32(b + 48, static_cast<float>(GetTime()));
  p->SetPayload(b, 52);
  if (address_text) {
    p->destination->AddAddress(to);
  } else {
    p->destination->all_nodes = true;
  }
  QueueOutgoing(p);
  return 0;
}

int32_t WinsockTransport::GetFoundHostCount() { return session_.FoundHostCount(); }

bool WinsockTransport::GetFoundHost(int32_t index, NodeInfo& out) { return session_.CopyFoundHost(index, out); }
