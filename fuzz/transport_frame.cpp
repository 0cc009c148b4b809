// A received datagram or stream frame comes from outside: checking and reading it
// must stay inside its bytes.
#include <cstddef>
#include <cstdint>

#include "net/transport/packet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  const int32_t n = static_cast<int32_t>(size);
  static TransportPacket packet;
  packet.Reset();
  if (CheckFrame(data, n) == FrameCheck::Ok && packet.ReadFrame(data, n)) {
    uint8_t out[kMaxFrameBytes];
    int32_t written = 0;
    packet.WriteFrame(out, sizeof out, written);
    int32_t length = 0;
    packet.Read(out, sizeof out, length);
  }
  return 0;
}
