// One TCP connection to a peer, with its receive ring (stream bytes not yet cut
// into frames) and its send ring (bytes the socket did not take yet).
#pragma once
#include <cstdint>

#include "net/transport/net_address.h"
#include "platform/net.h"

struct NodeRecord;

struct Connection {
  static constexpr int32_t kRecvRingBytes = 2048;
  static constexpr int32_t kSendRingBytes = 16384;

  void Reset();
  // A connection has an address when its UDP or TCP address equals it.
  // An unset address (a failed read has none) matches no connection, not those
  // whose UDP address is still unknown.
  bool Has(const NetAddress& a) const { return a.IsSet() && (udp == a || tcp == a); }

  NetAddress udp;  // where datagrams for this peer go
  NetAddress tcp;  // the peer end of the TCP connection
  plat::Socket socket;
  NodeRecord* node = nullptr;
  uint8_t drop = 0;
  double last_activity_s = 0.0;
  double last_ping_s = 0.0;
  int32_t spare = 0;
  uint8_t recv_ring[kRecvRingBytes] = {};
  uint16_t recv_read = 0, recv_count = 0;
  uint8_t send_ring[kSendRingBytes] = {};
  uint16_t send_read = 0, send_count = 0;

  // Checks of our own on the way into a session.
  double created_s = 0.0;
  bool password_seen = false;  // a host takes one password message per connection
  bool join_link = false;      // the joiner's connection to the host it is joining
  bool refusal_logged = false;
};
