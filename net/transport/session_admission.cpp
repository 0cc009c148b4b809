// The session protocol's admission: a joining machine's password and place, its
// refusal, linking its node to its connection, and who may send what.
#include <cstring>

#include "net/transport/session_protocol.h"
#include "platform/clock.h"

void SessionProtocol::Refuse(int32_t code) {
  TransportPacket* p = core_.NewSystemPacket(5, 1, 1, 65535);
  if (!p) return;
  uint8_t c[2];
  WriteU16(c, static_cast<uint32_t>(code));
  p->SetPayload(c, 2);
  core_.SendReply(p);
}

void SessionProtocol::Admit(TransportPacket& packet) {
  if (!core_.IsHosting()) return;
  bool connected = false;
  conns_.Locked([&] {
    if (Connection* c = conns_.FindLocked(sender_.remote)) {
      c->password_seen = true;
      connected = true;
    }
  });
  if (!connected) return;
  const int32_t n = packet.payload.Length();
  const uint8_t* d = packet.payload.Data();
  // Up to 16 characters, terminated within the 17 bytes.
  if (n < 1 || n > TransportCore::kPasswordChars + 1 || std::memchr(d, 0, static_cast<size_t>(n)) == nullptr) {
    core_.CountDrop(DropCause::BadSystemMessage);
    Refuse(1);
    return;
  }
  // The user may keep an address out (a booted player), before anything else.
  if (const int32_t code = core_.Callbacks() ? core_.Callbacks()->OnJoinRequest(sender_.remote.ip) : 0) {
    Refuse(code);
    return;
  }
  // Full or closed is decided before the password is looked at.
  bool joinable = false, below = false;
  if (!core_.CanAcceptJoin(joinable, below)) {
    Refuse(joinable ? 3 : 4);
    return;
  }
  char password[TransportCore::kPasswordChars + 1];
  password_.Copy(password);
  if (password[0]) {
    const uint32_t ip = sender_.remote.ip;
    if (!password_.Allowed(ip, plat::NowMicros())) {
      Refuse(5);
      return;
    }
    if (std::strncmp(reinterpret_cast<const char*>(d), password, TransportCore::kPasswordChars) != 0) {
      if (!password_.Failure(ip, plat::NowMicros())) core_.CountLimit(Limit::PasswordSources);
      Refuse(5);
      return;
    }
  }
  int32_t id = 0;
  if (!core_.AddNode(id, 1, false)) {
    Refuse(3);  // no id or memory left: as full
    return;
  }
  core_.LockNodeTable();
  if (NodeRecord* r = core_.FindNodeRecord(id)) LinkLocked(r, sender_.remote);
  core_.UnlockNodeTable();
  side_.SendNodeData(id, true);
  side_.SendNodeInfo(id);
  if (TransportPacket* p = core_.NewSystemPacket(4, 1, 1, 65535)) {
    uint8_t b[2];
    WriteU16(b, static_cast<uint32_t>(id));
    p->SetPayload(b, 2);
    p->destination->AddNode(id);
    core_.QueueOutgoing(p);
  }
}

void SessionProtocol::LinkLocked(NodeRecord* r, const NetAddress& a) {
  conns_.Locked([&] {
    Connection* c = conns_.FindLocked(a);
    if (!c) return;
    if (c->node && c->node != r) c->node->connection = nullptr;
    if (r->connection && r->connection != c) r->connection->node = nullptr;
    c->node = r;
    r->connection = c;
  });
}

bool SessionProtocol::CheckSender(const TransportPacket& p) {
  const uint32_t kind = p.User() ? 0 : p.Kind();
  const bool system = !p.User();
  if (system && (kind == 1 || kind == 2 || kind == 11 || kind == 12)) return true;
  const SessionState state = core_.GetState();
  if (sender_.node_id == -1) {
    if (state == SessionState::Hosting && sender_.tcp && sender_.has_conn && sender_.conn_node == -1) {
      if (kind == 6) return true;
      if (kind == 3 && !sender_.password_seen) return true;
    }
    // Until the host's record links it, the joiner's own connection counts as the host.
    if (state == SessionState::Connected && sender_.tcp && sender_.join_link)
      return kind == 8 || kind == 10 || kind == 4 || kind == 5;
    return false;
  }
  const bool host_only = kind == 4 || kind == 5 || kind == 9 || kind == 10 || kind == 15;
  if (system && host_only && sender_.node_kind != 2) return false;
  if (system && (kind == 3 || kind == 6)) return false;  // join steps of a linked node
  if (p.Reliable() && !(sender_.tcp && sender_.conn_node == sender_.node_id)) return false;
  return true;
}

// One line per connection for what its peer sent and may not send; strangers
// without a connection are only counted. The host we are joining is left out: its
// datagrams for the session may overtake our admission on the way.
void SessionProtocol::LogRefusal(const TransportPacket& p) {
  bool first = false;
  conns_.Locked([&] {
    if (Connection* c = conns_.FindLocked(sender_.remote); c && !c->join_link) {
      first = !c->refusal_logged;
      c->refusal_logged = true;
    }
  });
  if (!first) return;
  const NetAddress& a = sender_.remote;
  core_.LogFrom(LineKind::Refusal, a.ip, 2, "Refused %s message %u from %d.%d.%d.%d:%d (further refusals from it are only counted)",
      p.User() ? "user" : "system", p.User() ? 0u : p.Kind(), a.Byte(0), a.Byte(1), a.Byte(2), a.Byte(3), a.port);
}
