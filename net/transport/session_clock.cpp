// The session protocol's time exchanges: the clock request and its answer, and the
// ping times of our peers.
#include "net/transport/socket_transport.h"

void WinsockTransport::SendClockRequest() {
  TransportPacket* p = NewSystemPacket(14, 0, 3, 500);
  if (!p) return;
  uint8_t b[4];
  WriteU32(b, static_cast<uint32_t>(session_.Clock().Begin(GetTime())));
  p->SetPayload(b, 4);
  p->destination->all_nodes = true;
  QueueOutgoing(p);
  WakeWorker();
}

bool WinsockTransport::GetClockReply(double& estimate, const uint8_t*& data, int32_t& length) {
  return session_.Clock().Reply(GetTime(), estimate, data, length);
}

int32_t WinsockTransport::GetSenderLatency() { return session_.Latencies().Last(sender_.remote.ip); }
