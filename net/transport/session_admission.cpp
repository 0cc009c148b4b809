// The session protocol's admission: a joining machine's password and place, its
// refusal, and linking its node to its connection.
#include <cstring>

#include "net/transport/socket_transport.h"
#include "platform/clock.h"

void WinsockTransport::Refuse(int32_t code) {
  TransportPacket* p = NewSystemPacket(5, 1, 1, 65535);
  if (!p) return;
  uint8_t c[2];
  WriteU16(c, static_cast<uint32_t>(code));
  p->SetPayload(c, 2);
  SendReply(p);
}

void WinsockTransport::Admit(TransportPacket& packet) {
  if (!IsHosting()) return;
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
  if (n < 1 || n > kPasswordChars + 1 || std::memchr(d, 0, static_cast<size_t>(n)) == nullptr) {
    CountDrop(DropCause::BadSystemMessage);
    Refuse(1);
    return;
  }
  // Full or closed is decided before the password is looked at.
  bool joinable = false, below = false;
  if (!CanAcceptJoin(joinable, below)) {
    Refuse(joinable ? 3 : 4);
    return;
  }
  char password[kPasswordChars + 1];
  password_.Copy(password);
  if (password[0]) {
    const uint32_t ip = sender_.remote.ip;
    if (!password_.Allowed(ip, plat::NowMicros())) {
      Refuse(5);
      return;
    }
    if (std::strncmp(reinterpret_cast<const char*>(d), password, kPasswordChars) != 0) {
      if (!password_.Failure(ip, plat::NowMicros())) CountLimit(Limit::PasswordSources);
      Refuse(5);
      return;
    }
  }
  int32_t id = 0;
  if (!AddNode(id, 1, false)) {
    Refuse(3);  // no id or memory left: as full
    return;
  }
  LockNodeTable();
  if (NodeRecord* r = FindNodeRecord(id)) LinkLocked(r, sender_.remote);
  UnlockNodeTable();
  SendNodeData(id, true);
  SendNodeInfo(id);
  if (TransportPacket* p = NewSystemPacket(4, 1, 1, 65535)) {
    uint8_t b[2];
    WriteU16(b, static_cast<uint32_t>(id));
    p->SetPayload(b, 2);
    p->destination->AddNode(id);
    QueueOutgoing(p);
  }
}

// Links a record to the connection that has the address. Node table held.
void WinsockTransport::LinkLocked(NodeRecord* r, const NetAddress& a) {
  conns_.Locked([&] {
    Connection* c = conns_.FindLocked(a);
    if (!c) return;
    if (c->node && c->node != r) c->node->connection = nullptr;
    if (r->connection && r->connection != c) r->connection->node = nullptr;
    c->node = r;
    r->connection = c;
  });
}
