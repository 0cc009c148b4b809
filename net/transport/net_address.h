// An IPv4 address with its port, both in host order inside the transport; they are
// converted where they meet the wire (socket calls, message 6, NodeInfo).
#pragma once
#include <cstdint>

struct NetAddress {
  uint32_t ip = 0;    // 127.0.0.1 is 0x7F000001
  uint16_t port = 0;

  bool IsSet() const { return ip != 0 || port != 0; }
  bool operator==(const NetAddress& o) const { return ip == o.ip && port == o.port; }
  bool operator!=(const NetAddress& o) const { return !(*this == o); }
  uint8_t Byte(int i) const { return static_cast<uint8_t>(ip >> (24 - 8 * i)); }
};
