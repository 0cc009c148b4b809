// The session protocol's membership: hosting, joining (the handshake texts and the
// TCP connection they lead to), leaving, removing a node, and our own description
// and record.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "net/transport/socket_transport.h"

// Serves both sides of the handshake: a host answers TCPReq with TCPInfo or TCPDeny, and a joiner
// acts on those answers. The text comes without its prefix, which is why kPrefixBytes is added
// back for the reply limit. Copying into a zeroed buffer one byte longer than the maximum gives
// the string functions a terminator.
void WinsockTransport::HandleHandshake(const char* text, int32_t length, const NetAddress& from) {
  char t[kMaxHandshakeText + 1] = {};
  const int32_t n = length < kMaxHandshakeText ? length : kMaxHandshakeText;
  std::memcpy(t, text, static_cast<size_t>(n));
  char reply[128];
  if (std::strncmp(t, "TCPReq", 6) == 0) {
    if (!IsHosting()) return;
    bool joinable = false, below = false;
    if (std::strcmp(t + 6, params_.title) != 0) {
      std::snprintf(reply, sizeof reply, "%s%s%d (%s)", kPrefix, "TCPDeny", 2, params_.title);
    } else if (CanAcceptJoin(joinable, below)) {
      std::snprintf(reply, sizeof reply, "%s%s %d %d.%d.%d.%d:%d", kPrefix, "TCPInfo", TcpPort(), from.Byte(0),
                    from.Byte(1), from.Byte(2), from.Byte(3), from.port);
    } else {
      std::snprintf(reply, sizeof reply, "%s%s%d", kPrefix, "TCPDeny", joinable ? 3 : 4);
    }
    const int32_t bytes = static_cast<int32_t>(std::strlen(reply));
    if (session_.ReplyAllowed(from, kPrefixBytes + length, bytes)) udp_.SendTo(reply, static_cast<size_t>(bytes), from);
  } else if (std::strncmp(t, "TCPInfo", 7) == 0) {
    // Only the host this machine asked may answer, and only once.
    if (GetState() != SessionState::JoinSent || from != join_target_ || connect_.active) return;
    int tcp_port = 0, a = 0, b = 0, c = 0, d = 0, udp_port = 0;
    // All six numbers must be present and in range before a member is changed, since they are
    // narrowed to 16-bit ports and address bytes below.
    if (std::sscanf(t + 7, " %d %d.%d.%d.%d:%d", &tcp_port, &a, &b, &c, &d, &udp_port) != 6) return;
    if (tcp_port <= 0 || tcp_port > 65535 || udp_port < 0 || udp_port > 65535) return;
    for (int v : {a, b, c, d})
      if (v < 0 || v > 255) return;
    own_address_ = NetAddress{static_cast<uint32_t>(a << 24 | b << 16 | c << 8 | d), static_cast<uint16_t>(udp_port)};
    connect_.host_tcp = NetAddress{from.ip, static_cast<uint16_t>(tcp_port)};
    connect_.host_udp = from;
    connect_.port_try = 0;
    TryConnect();
  } else if (std::strncmp(t, "TCPDeny", 7) == 0) {
    // Like the offer: only the host this machine asked may turn it away.
    if (GetState() != SessionState::JoinSent || from != join_target_) return;
    int code = 0;
    int consumed = 0;
    // For "2 (abc)" the space in the format skips the blank, so consumed is 2 and the text passed
    // on is "(abc)". An answer without a number counts as code 1.
    if (std::sscanf(t + 7, "%d %n", &code, &consumed) < 1) code = 1;
    if (code == 2) {
      SetRefusal(2, consumed > 0 ? t + 7 + consumed : "");
    } else {
      SetRefusal(code >= 3 && code <= 5 ? code : 1, "");
    }
    // A connect still running is not stopped here; OnConnected finds the state changed and gives
    // it up.
    SetState(SessionState::Idle);  // after the reason, which the caller reads on seeing 0
  }
}

// Binds local ports from base_port + 50 upwards, so base 5000 gives 5050, then 5051. The counter
// lives in connect_, so AdvanceConnect can resume after the port that failed. A failed bind or a
// port in use moves on to the next one, while other connect errors end the attempt. An unfinished
// connect is left to AdvanceConnect with a deadline.
void WinsockTransport::TryConnect() {
  for (; connect_.port_try < kConnectPortTries; ++connect_.port_try) {
    if (!connect_.socket.OpenTcp()) return GiveUpConnect("no socket");
    const int port = params_.base_port + 50 + connect_.port_try;
    if (port > 65535) break;
    if (connect_.socket.Bind(static_cast<uint16_t>(port)) != 0) continue;
    const int e = connect_.socket.Connect(connect_.host_tcp);
    if (e == 0) return OnConnected();
    if (e == EINPROGRESS) {
      connect_.active = true;
      connect_.deadline_s = GetTime() + kConnectDeadlineS;
      return;
    }
    if (e != EADDRINUSE && e != EADDRNOTAVAIL) return GiveUpConnect("connect failed");
  }
  GiveUpConnect("no local port");
}

void WinsockTransport::AdvanceConnect() {
  if (!connect_.active) return;
  const int e = connect_.socket.ConnectResult();
  if (e == EINPROGRESS) {
    if (GetTime() > connect_.deadline_s) GiveUpConnect("connect timed out");
    return;
  }
  connect_.active = false;
  if (e == 0) return OnConnected();
  // A port conflict can also surface once the connect finishes; step past this port before trying
  // again.
  if (e == EADDRINUSE || e == EADDRNOTAVAIL) {
    ++connect_.port_try;
    return TryConnect();
  }
  GiveUpConnect("connect refused");
}

// Leaves the session state alone, so a join still in JoinSent can start over on another offer from
// the same host.
void WinsockTransport::GiveUpConnect(const char* why) {
  connect_.active = false;
  connect_.socket.CloseGracefully();
  LogFrom(LineKind::JoinConnect, connect_.host_tcp.ip, 2, "Join: TCP connection to the host failed (%s)", why);
}

void WinsockTransport::OnConnected() {
  connect_.active = false;
  // A join left (or refused) while its connect was under way stays abandoned.
  if (!state_.CompareAndSet(static_cast<int32_t>(SessionState::JoinSent), static_cast<int32_t>(SessionState::Connected)))
    return GiveUpConnect("join abandoned");
  Connection* c = conns_.TakeFree();
  if (!c) {
    SetState(SessionState::JoinSent);
    return GiveUpConnect("no connection free");
  }
  c->socket.Adopt(connect_.socket);
  if (!c->socket.PeerAddress(c->tcp)) c->tcp = connect_.host_tcp;
  c->udp = connect_.host_udp;
  // Lets CheckSender accept the host's messages 4, 5, 8 and 10 before its record is linked to this
  // connection.
  c->join_link = true;
  {
    plat::MutexGuard g(own_record_mutex_);
    own_record_.index = 0;
  }
  // 6: our UDP address as the host saw it; 3: the password.
  if (TransportPacket* p = NewSystemPacket(6, 1, 2, 65535)) {
    uint8_t a[16] = {};
    WriteU16(a, 2);
    WriteU16(a + 2, own_address_.port);
    WriteU32BE(a + 4, own_address_.ip);
    p->SetPayload(a, 16);
    p->destination->AddAddress(c->tcp);
    QueueOutgoing(p);
  }
  if (TransportPacket* p = NewSystemPacket(3, 1, 2, 65535)) {
    uint8_t pw[kPasswordChars + 1] = {};
    char password[kPasswordChars + 1];
    session_.Password().Copy(password);
    // The last byte stays 0, because Admit refuses a password without a terminator within its 17
    // bytes.
    std::memcpy(pw, password, kPasswordChars);
    p->SetPayload(pw, sizeof pw);
    p->destination->AddAddress(c->tcp);
    QueueOutgoing(p);
  }
  AddConnection(c);
}

void WinsockTransport::SetPassword(const char* text) { session_.Password().Set(text); }

void WinsockTransport::SetIdentity(const uint8_t* record48) {
  // The worker compares it when a host search comes in.
  plat::MutexGuard g(local_info_mutex_);
  // A null record keeps the identity already set; otherwise the caller must supply sizeof
  // identity_ bytes.
  if (record48) std::memcpy(identity_, record48, sizeof identity_);
}

int32_t WinsockTransport::Host(const char* name, int32_t max_nodes) {
  if (Start() != 0) return 6;
  ResumeThread();
  const bool udp_ok = BindPort(udp_, params_.base_port) >= 0;
  // The TCP port is tested before the cast so that it can't wrap: base 65500 would give 65550, and
  // hosting fails with 6.
  const bool tcp_ok = params_.base_port + 50 <= 65535 && BindPort(tcp_, static_cast<uint16_t>(params_.base_port + 50)) >= 0;
  {
    plat::MutexGuard g(local_info_mutex_);
    local_info_.SetName(name);
    local_info_.flag1 = 1;
    local_info_.max_nodes = static_cast<uint8_t>(max_nodes < 0 ? 0 : (max_nodes > 255 ? 255 : max_nodes));
    local_info_.flag3 = 1;
  }
  if (!udp_ok || !tcp_ok || tcp_.Listen() != 0) return 6;
  SetState(SessionState::Hosting);
  int32_t id = 0;
  AddNode(id, 2, true);
  return 0;
}

int32_t WinsockTransport::Join(const char* address_text, const char* password) {
  Start();
  SetPassword(password);
  NetAddress target;
  if (!ParseAddress(address_text, target)) return 1;
  ResumeThread();
  if (!ready_ || BindPort(udp_, params_.base_port) < 0) return 1;
  // HandleHandshake compares answers with this target, so it is set before the state lets one in.
  join_target_ = target;
  char text[80];
  std::snprintf(text, sizeof text, "%s%s%s", kPrefix, "TCPReq", params_.title);
  const int32_t n = static_cast<int32_t>(std::strlen(text));
  // Waiting for the answer before the request leaves: the worker may read a fast
  // host's offer or refusal before this thread runs again.
  SetRefusal(0, "");
  SetState(SessionState::JoinSent);
  if (!SendRawDatagram(reinterpret_cast<const uint8_t*>(text), n, target)) {
    SetState(SessionState::Idle);
    return 1;
  }
  return 0;
}

void WinsockTransport::Leave() {
  // A join still waiting for the host's answer is abandoned: a late offer then
  // finds state 0 and is ignored, instead of joining a session the user left.
  if (state_.CompareAndSet(static_cast<int32_t>(SessionState::JoinSent), static_cast<int32_t>(SessionState::Idle)))
    return;
  const SessionState state = GetState();
  if (state == SessionState::Idle) return;
  // Idle comes before the nodes go: RemoveNode calls Leave when it removes the host in state
  // Joined, which would otherwise re-enter here.
  SetState(SessionState::Idle);
  ResumeThread();
  if (TransportPacket* bye = NewSystemPacket(7, 1, 2, 65535)) {
    uint8_t frame[kMaxFrameBytes];
    int32_t n = 0;
    if (bye->WriteFrame(frame, sizeof frame, n)) {
      conns_.SendToAll(frame, n);
    }
    ReleasePacket(bye);
  }
  ClearOutgoing();
  ClearIncoming();
  for (;;) {
    LockNodeTable();
    NodeRecord* r = GetNodeRecordAt(0);
    // RemoveNode takes the lock itself, so the id is copied out and the pointer is afterwards only
    // tested for null.
    const int32_t id = r ? r->id : -1;
    UnlockNodeTable();
    if (!r || !RemoveNode(id)) break;
  }
  for (;;) {
    Connection* c = conns_.First();
    if (!c) break;
    DropConnection(c, "Leaving Current Session");
  }
  ResetOwnRecord(0);
  SetOwnNodeId(-1);
  conns_.FlushLines();
}

void WinsockTransport::ResetOwnRecord(uint8_t index) {
  plat::MutexGuard g(own_record_mutex_);
  own_record_.data.Clear();
  own_record_.id = -1;
  own_record_.index = index;
  own_record_.kind = 0;
  // With the counter at 0, SendNodeData copies no own data into the node table unless forced.
  own_record_.change_counter = 0;
}

// Takes the node table lock first and the connections' lock inside it, the same order as
// RemoveNode. When the node has no connected address, out keeps its value.
bool WinsockTransport::NodeAddress(int32_t id, NetAddress& out) {
  bool found = false;
  LockNodeTable();
  if (NodeRecord* r = FindNodeRecord(id)) {
    conns_.Locked([&] {
      if (!r->connection || !r->connection->tcp.IsSet()) return;
      out = r->connection->tcp;
      found = true;
    });
  }
  UnlockNodeTable();
  return found;
}

bool WinsockTransport::RemoveNode(int32_t id) {
  bool was_host = false;
  LockNodeTable();
  NodeRecord* r = FindNodeRecord(id);
  if (!r) {
    UnlockNodeTable();
    return false;
  }
  if (TransportPacket* bye = NewSystemPacket(7, 1, 2, 65535)) {
    uint8_t frame[kMaxFrameBytes];
    int32_t n = 0;
    bye->WriteFrame(frame, sizeof frame, n);
    conns_.Locked([&] {
      if (!r->connection) return;
      conns_.SendLocked(*r->connection, frame, n);
      r->connection->drop = 1;
      r->connection->node = nullptr;
    });
    ReleasePacket(bye);
  }
  r->connection = nullptr;
  was_host = r->kind == 2;
  node_table_.Remove(r, true);
  uint8_t index = 0;
  // Indexes close up: removing 1 from 0, 1, 2 turns the old 2 into 1. The raised counter makes the
  // next exchange send these records again; it stops at 255 so that it can't wrap to 0, which
  // means unchanged.
  node_table_.ForEach([&](NodeRecord* rec) {
    rec->index = index++;
    if (rec->change_counter < 255) ++rec->change_counter;
  });
  UnlockNodeTable();
  // What it sent and nobody has read yet has no sender any more.
  PurgeIncomingFrom(id);
  if (IsHosting()) {
    if (TransportPacket* p = NewSystemPacket(9, 1, 2, 65535)) {
      uint8_t payload[4];
      WriteU32(payload, static_cast<uint32_t>(id));
      p->SetPayload(payload, 4);
      p->destination->all_nodes = true;
      QueueOutgoing(p);
    }
  }
  // Runs after the table is unlocked, since Leave locks it again. Leave sets Idle first, so its
  // own RemoveNode calls don't come back here.
  if (was_host && GetState() == SessionState::Joined) Leave();
  return true;
}

int32_t WinsockTransport::GetOwnNodeIndex() {
  plat::MutexGuard g(own_record_mutex_);
  return own_record_.index;
}

void WinsockTransport::SetLocalNodeInfo(const NodeInfo& info) {
  {
    plat::MutexGuard g(local_info_mutex_);
    local_info_.CopyFrom(info);
  }
  SetMaxNodes(info.max_nodes);
  // Outside the block above, because SendNodeInfo locks the same mutex.
  if (IsHosting()) SendNodeInfo(-1);
}

void WinsockTransport::GetLocalNodeInfo(NodeInfo& out) {
  {
    plat::MutexGuard g(local_info_mutex_);
    out.CopyFrom(local_info_);
  }
  out.address.port = UdpPort();
}

void WinsockTransport::SendNodeInfo(int32_t id) {
  TransportPacket* p = NewSystemPacket(10, 1, 2, 65535);
  if (!p) return;
  // Sized for the largest description, 47 + 255 = 302 bytes, so Serialize has room. Size and bytes
  // are taken under one lock below, so they agree.
  uint8_t bytes[NodeInfo::kFixedBytes + NodeInfo::kMaxData];
  int32_t n = 0;
  {
    plat::MutexGuard g(local_info_mutex_);
    n = local_info_.SerializedSize();
    local_info_.Serialize(bytes, sizeof bytes);
  }
  p->SetPayload(bytes, n);
  if (id == -1) {
    p->destination->all_nodes = true;
  } else {
    p->destination->AddNode(id);
  }
  QueueOutgoing(p);
}
