// Wire bytes the transport tests build by hand from the frame and record layouts.
#pragma once
#include <cstring>
#include <string>
#include <vector>

#include "net/transport/packet.h"

namespace frames {
using Bytes = std::vector<uint8_t>;

inline Bytes Frame(uint32_t user, uint32_t kind, uint32_t reliable, const Bytes& payload) {
  TransportPacket p;
  p.SetHeader(user, kind, reliable, 2, 65535);
  p.SetPayload(payload.data(), static_cast<int32_t>(payload.size()));
  Bytes out(kMaxFrameBytes);
  int32_t n = 0;
  p.WriteFrame(out.data(), static_cast<int32_t>(out.size()), n);
  out.resize(static_cast<size_t>(n));
  return out;
}

// Message 6: address family 2, the UDP port, the IPv4 address in network order.
inline Bytes AddressPayload(uint32_t ip, uint16_t port) {
  Bytes a(16, 0);
  a[0] = 2;
  a[2] = static_cast<uint8_t>(port);
  a[3] = static_cast<uint8_t>(port >> 8);
  for (int i = 0; i < 4; ++i) a[4 + i] = static_cast<uint8_t>(ip >> (24 - 8 * i));
  return a;
}

inline Bytes Password(const char* text) {
  Bytes p(17, 0);
  std::memcpy(p.data(), text, std::strlen(text));
  return p;
}

inline Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }
}  // namespace frames
