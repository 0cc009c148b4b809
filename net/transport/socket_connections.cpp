// The socket transport's side of its connections: what adding and dropping one
// means for the session (its node, a join under way), and the upkeep's actions.
#include <cstdio>

#include "net/transport/socket_transport.h"

void WinsockTransport::AddConnection(Connection* c) {
  const double now = GetTime();
  c->last_activity_s = c->last_ping_s = c->created_s = now;
  c->socket.SetNoDelay(true);
  c->socket.SetKeepAlive(true);
  constexpr int32_t kMaxDuplicates = 8;
  Connection* duplicates[kMaxDuplicates];
  const int32_t n = conns_.FindDuplicates(c->tcp, duplicates, kMaxDuplicates);
  for (int32_t i = 0; i < n; ++i) DropConnection(duplicates[i], "Duplicate connection");
  conns_.Append(c);
}

void WinsockTransport::DropConnection(Connection* c, const char* reason) {
  int32_t node_id = -1;
  // Node table first, then the list: the one order both are ever taken in.
  LockNodeTable();
  const bool present = conns_.Remove(c, node_id);
  UnlockNodeTable();
  if (!present) return;
  const NetAddress tcp = c->tcp;
  LogFrom(LineKind::ConnectionDrop, tcp.ip, 0, "Dropped connection %d.%d.%d.%d:%d: %s", tcp.Byte(0), tcp.Byte(1),
          tcp.Byte(2), tcp.Byte(3), tcp.port, reason);
  const bool join_link = c->join_link;
  conns_.Close(c);
  if (node_id != -1) RemoveNode(node_id);
  // The host went away before it accepted or refused us: the join has failed,
  // rather than waiting in state 2 for an answer that cannot come.
  if (join_link && GetState() == SessionState::Connected) {
    char host_text[20];
    std::snprintf(host_text, sizeof host_text, "%d.%d.%d.%d", tcp.Byte(0), tcp.Byte(1), tcp.Byte(2), tcp.Byte(3));
    SetRefusal(1, "");
    Leave();
    if (callbacks_) callbacks_->OnJoinResult(0, host_text);
  }
}

void WinsockTransport::DropConnectionByAddress(const NetAddress& a, const char* reason) {
  Connection* c = nullptr;
  conns_.Locked([&] { c = conns_.FindLocked(a); });
  if (c) DropConnection(c, reason);
}

int32_t WinsockTransport::ConnectionCount() { return conns_.Count(); }

void WinsockTransport::ConnectionUpkeep(double elapsed_s) {
  conn_upkeep_countdown_s_ -= elapsed_s;
  if (conn_upkeep_countdown_s_ > 0.0) return;
  conn_upkeep_countdown_s_ = 0.05;
  const double now = GetTime();
  for (int32_t i = 0;;) {
    char reason[128] = {};
    ConnectionTable::Due due = ConnectionTable::Due::Nothing;
    NetAddress ping_to;
    Connection* c = conns_.Examine(i, now, due, reason, sizeof reason, ping_to);
    if (!c) break;
    if (due == ConnectionTable::Due::Drop) {
      DropConnection(c, reason);
      continue;  // the list moved up
    }
    if (due == ConnectionTable::Due::Ping) {
      if (TransportPacket* p = NewSystemPacket(11, 0, 2, 65535)) {
        uint8_t payload[4];
        WriteF32(payload, static_cast<float>(now));
        p->SetPayload(payload, 4);
        p->destination->AddAddress(ping_to);
        QueueOutgoing(p);
      }
    }
    ++i;
  }
}

Connection* WinsockTransport::AddConnectionForTest(const NetAddress& tcp, const NetAddress& udp, bool join_link) {
  Connection* c = conns_.TakeFree();
  if (!c) return nullptr;
  c->tcp = tcp;
  c->udp = udp;
  c->join_link = join_link;
  AddConnection(c);
  return c;
}
