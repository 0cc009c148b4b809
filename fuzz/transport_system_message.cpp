// Every system message's payload comes from a peer. Input: byte 0 the kind, byte 1
// the session state, the rest the payload, handed to the handler directly.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "net/transport/socket_transport.h"

namespace {
struct Answering : TransportCallbacks {
  bool OnClockRequest(int32_t, double& value, uint8_t* data, int32_t& length) override {
    value = 1.0;
    data[0] = 3;
    length = 1;
    return true;
  }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 2048) return 0;
  static Answering callbacks;
  TransportParams params;
  params.callbacks = &callbacks;
  WinsockTransport t(params);
  t.SetState(static_cast<SessionState>(data[1] % 5));
  int32_t id = 0;
  t.AddNode(id, 2, data[1] & 8);
  t.AddNode(id, 1, false);
  TransportPacket* p = t.AcquirePacket();
  p->SetHeader(0, data[0], data[0] & 1, 2, 65535);
  p->SetPayload(data + 2, static_cast<int32_t>(size - 2));
  p->sender = 2;
  if (t.PreHandleSystemMessage(*p)) t.HandleSystemMessage(*p);
  t.ReleasePacket(p);
  t.SendClockRequest();
  return 0;
}
