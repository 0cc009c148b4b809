#include "net/transport/socket_transport.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/clock.h"

namespace {
constexpr char kPrefix[] = "<<PGWsock>> ";
constexpr int32_t kPrefixBytes = 12;
constexpr int32_t kMaxHandshakeText = 79;

// Drop reasons for read errors.
const char* ReadErrorReason(int e) {
  switch (e) {
    case EFAULT: return "Fault";
    case EINVAL: return "Invalid";
    case ENOTSOCK: case EBADF: return "Not Socket";
    case EOPNOTSUPP: return "Not Supported";
    case ENETDOWN: return "Network Down";
    case ENETRESET: return "Network Reset";
    case ECONNABORTED: return "Aborted";
    case ECONNRESET: return "TCP connection reset";
    case ENOTCONN: return "Not Connected";
    case EPIPE: case ESHUTDOWN: return "Shutdown";
    case ETIMEDOUT: return "Timed Out";
    default: return nullptr;  // would block and others: the reading ends
  }
}

// Error names for datagram sends that drop the destination's connection.
const char* DatagramDropName(int e) {
  switch (e) {
    case ENOTSOCK: case EBADF: return "WSAENOTSOCK";
    case EAFNOSUPPORT: return "WSAEAFNOSUPPORT";
    case EADDRNOTAVAIL: return "WSAEADDRNOTAVAIL";
    case ENETDOWN: return "WSAENETDOWN";
    case ECONNABORTED: return "WSAECONNABORTED";
    case ECONNRESET: return "WSAECONNRESET";
    case EPIPE: case ESHUTDOWN: return "WSAESHUTDOWN";
    case ETIMEDOUT: return "WSAETIMEDOUT";
    default: return nullptr;
  }
}
}  // namespace

WinsockTransport::WinsockTransport(const TransportParams& params)
    : TransportCore(params.callbacks, params.bundle_limit),
      params_(params),
      reply_budget_(TransportCaps::kLogSources, kReplyBurstBytes, kReplyBytesPerSecond),
      reply_credit_(TransportCaps::kLogSources, kReplyBurstBytes, kReplyCreditPerSecond) {
  params_.title[sizeof params_.title - 1] = 0;
  local_info_.Reset();
}

WinsockTransport::~WinsockTransport() {
  Stop();
  StopThread();
  for (NodeInfo* i = found_hosts_.TakeFront(); i; i = found_hosts_.TakeFront()) ReleaseNodeInfo(i);
}

uint16_t WinsockTransport::UdpPort() {
  NetAddress a;
  return udp_.LocalAddress(a) ? a.port : 0;
}

uint16_t WinsockTransport::TcpPort() {
  NetAddress a;
  return tcp_.LocalAddress(a) ? a.port : 0;
}

int32_t WinsockTransport::Start() {
  Stop();
  SetState(SessionState::Idle);  // hosting or a pending join ends with the old sockets
  ready_ = false;
  ResetForStart();
  conn_upkeep_countdown_s_ = node_data_countdown_s_ = 0.0;
  search_.Forget();
  bool ok = udp_.OpenUdp() && udp_.SetBroadcast(true) == 0;
  ok = ok && tcp_.OpenTcp() && tcp_.SetNoDelay(true) == 0 && tcp_.SetKeepAlive(true) == 0 &&
       tcp_.SetReuseAddress(true) == 0;
  ready_ = ok;
  StartThread();
  return ok ? 0 : 6;
}

int32_t WinsockTransport::Stop() {
  Leave();
  StopThread();
  ready_ = false;
  udp_.Close();
  tcp_.CloseGracefully();
  connect_.socket.Close();
  connect_.active = false;
  ClearOutgoing();
  ClearIncoming();
  LockNodeTable();
  conns_.RemoveAll();
  UnlockNodeTable();
  DeleteAllNodeRecords();
  found_hosts_.Lock();
  for (NodeInfo* i = found_hosts_.TakeFront(); i; i = found_hosts_.TakeFront()) ReleaseNodeInfo(i);
  found_hosts_.Unlock();
  latencies_.Clear();
  conns_.FlushLines();
  return 0;
}

int32_t WinsockTransport::BindPort(plat::Socket& s, uint16_t first_port) {
  for (int32_t i = 0; i < kPortTries; ++i) {
    const int32_t port = first_port + i;
    if (port > 65535) break;
    const int e = s.Bind(static_cast<uint16_t>(port));
    if (e == 0) return port;
    if (e == EINVAL) break;  // bound already
  }
  return -1;
}

bool WinsockTransport::ParseAddress(const char* text, NetAddress& out) {
  if (!text) return false;
  const char* colon = std::strchr(text, ':');
  if (!colon) return false;
  char host[32] = {}, port_text[8] = {};
  const size_t host_len = static_cast<size_t>(colon - text);
  if (host_len == 0 || host_len > 31 || std::strlen(colon + 1) == 0 || std::strlen(colon + 1) > 7) return false;
  std::memcpy(host, text, host_len);
  std::snprintf(port_text, sizeof port_text, "%s", colon + 1);
  uint32_t ip = 0;
  if (!plat::ParseIpv4(host, ip)) return false;
  char* end = nullptr;
  const long port = std::strtol(port_text, &end, 10);
  if (*end != 0 || port < 0 || port > 65535) return false;
  out = NetAddress{ip, static_cast<uint16_t>(port)};
  return true;
}

bool WinsockTransport::SendRawDatagram(const uint8_t* bytes, int32_t n, const NetAddress& to) {
  const plat::NetResult r = udp_.SendTo(bytes, static_cast<size_t>(n), to);
  return r.bytes == n;
}

// --- Sending ---

bool WinsockTransport::SendDatagram(const TransportPacket& packet, const NetAddress& to) {
  uint8_t frame[kMaxFrameBytes];
  int32_t n = 0;
  if (!packet.WriteFrame(frame, sizeof frame, n)) {
    CountDrop(DropCause::FrameLength);
    return true;  // can never be sent: not worth a resend
  }
  const plat::NetResult r = udp_.SendTo(frame, static_cast<size_t>(n), to);
  if (r.bytes == n) return true;
  if (r.error == ENOBUFS) {
    int32_t id = -1;
    if (node_table_.Lock(1)) {
      conns_.Locked([&] {
        Connection* c = conns_.FindLocked(to);
        if (c && c->node) id = c->node->id;
      });
      UnlockNodeTable();
    }
    if (id != -1 && callbacks_) callbacks_->OnSendBufferFull(id);
  } else if (const char* name = DatagramDropName(r.error)) {
    DropConnectionByAddress(to, name);
  }
  return false;
}

bool WinsockTransport::SendToNodes(const TransportPacket& packet, const DestinationSet* only) {
  NetAddress targets[TransportCaps::kNodes];
  int32_t n = 0;
  const int32_t own = GetOwnNodeId();
  LockNodeTable();
  conns_.Locked([&] {
    node_table_.ForEach([&](NodeRecord* r) {
      if (r->id == own || !r->connection) return;
      if (only && !only->Contains(r->id)) return;
      if (n < TransportCaps::kNodes) targets[n++] = r->connection->udp; else CountLimit(Limit::Nodes);
    });
  });
  UnlockNodeTable();
  bool ok = true;
  for (int32_t i = 0; i < n; ++i)
    if (targets[i].IsSet()) ok = SendDatagram(packet, targets[i]) && ok;
  return ok;
}

bool WinsockTransport::SendReliable(const TransportPacket& packet, const NetAddress* address) {
  uint8_t frame[kMaxFrameBytes];
  int32_t n = 0;
  if (!packet.WriteFrame(frame, sizeof frame, n)) {
    CountDrop(DropCause::FrameLength);
    return true;
  }
  bool ok = true;
  conns_.Locked([&] {
    if (address) {
      Connection* c = conns_.FindLocked(*address);
      if (c) ok = conns_.SendLocked(*c, frame, n) == n;
      return;
    }
    const DestinationSet* d = packet.destination;
    conns_.ForEachLocked([&](Connection* c) {
      bool listed = c->node && d && d->Contains(c->node->id);
      for (int32_t i = 0; d && !listed && i < d->AddressCount(); ++i) listed = c->Has(*d->AddressAt(i));
      if (listed) conns_.SendLocked(*c, frame, n);
    });
  });
  return ok;
}

bool WinsockTransport::SendPump() {
  if (!ready_) return false;
  conns_.FlushSendRings();
  bool did = false;
  TransportPacket* p = nullptr;
  while (TakeOutgoing(p)) {
    did = true;
    bool ok = true;
    DestinationSet* d = p->destination;
    if (p->Reliable()) {
      SendReliable(*p, nullptr);
    } else if (d && !d->all_nodes) {
      bool all_sent = true;
      for (int32_t i = 0; i < d->AddressCount();) {
        const bool sent = SendDatagram(*p, *d->AddressAt(i));
        // An address is struck off only while every earlier one went out too.
        if (sent && all_sent) {
          d->RemoveAddressAt(i);
          continue;
        }
        if (!sent) all_sent = ok = false;
        ++i;
      }
      SendToNodes(*p, d);
    } else if (GetState() == SessionState::Idle) {
      ok = SendDatagram(*p, NetAddress{0xFFFFFFFFu, params_.base_port});
    } else {
      SendToNodes(*p, nullptr);
    }
    if (ok) {
      ReleasePacket(p);
    } else {
      HandleFailedSend(p);
      break;
    }
  }
  conns_.FlushLines();
  return did;
}

bool WinsockTransport::SendReply(TransportPacket* packet) {
  if (!packet) return false;
  const bool sent = packet->Reliable() ? SendReliable(*packet, &sender_.remote) : SendDatagram(*packet, sender_.remote);
  ReleasePacket(packet);
  conns_.FlushLines();
  return sent;
}

void WinsockTransport::GetSenderAddressText(char* buffer, int32_t size) {
  if (!buffer || size <= 0) return;
  const NetAddress& a = sender_.remote;
  std::snprintf(buffer, static_cast<size_t>(size), "%d.%d.%d.%d", a.Byte(0), a.Byte(1), a.Byte(2), a.Byte(3));
}

TransportPacket* WinsockTransport::NewSystemPacket(uint32_t kind, uint32_t reliable, uint32_t channel, int32_t value) {
  TransportPacket* p = AcquirePacket();
  if (!p) {
    CountDrop(DropCause::NoPacket);
    return nullptr;
  }
  p->SetHeader(0, kind, reliable, channel, value);
  return p;
}

// --- Receiving ---

bool WinsockTransport::ReceivePump() {
  if (!ready_) return false;
  bool did = false;
  AdvanceConnect();
  if (IsHosting()) did = AcceptConnections() || did;
  did = ReadUdp() || did;
  Connection* conns[TransportCaps::kConnections];
  int fds[TransportCaps::kConnections];
  const int32_t n = conns_.Collect(conns, fds, TransportCaps::kConnections);
  for (int32_t i = 0; i < n; ++i) did = ReadStream(conns[i], fds[i]) || did;
  conns_.FlushLines();
  return did;
}

bool WinsockTransport::AcceptConnections() {
  if (!tcp_.Readable()) return false;
  plat::Socket s;
  NetAddress peer;
  if (tcp_.Accept(s, peer) != 0) return false;
  if (!conns_.AdmissionAllowed(peer)) {
    CountDrop(DropCause::Refused);
    s.Close();
    return true;
  }
  Connection* c = conns_.TakeFree();
  if (!c) return true;
  c->socket.Adopt(s);
  c->tcp = peer;
  AddConnection(c);
  return true;
}

bool WinsockTransport::ReadUdp() {
  bool did = false;
  for (int32_t guard = 0; guard < 256 && udp_.Readable(); ++guard) {
    NetAddress from;
    const plat::NetResult r = udp_.RecvFrom(recv_buffer_.Data(), static_cast<size_t>(recv_buffer_.Capacity()), from);
    if (r.error != 0) {
      // An ICMP "port unreachable" for an earlier datagram: nothing is lost here.
      if (r.error == ECONNREFUSED || r.error == ECONNRESET) continue;
      if (!r.WouldBlock()) {
        sender_ = CurrentSender{};
        sender_.remote = from;
        HandleReadError(r.error, false);
      }
      break;
    }
    if (r.truncated) {
      CountDrop(DropCause::FrameLength);
      continue;
    }
    if (r.bytes == 0) break;
    did = true;
    // Texts share the read's budget with frames: a flood of them must not
    // leave the players' datagrams waiting.
    HandleDatagram(recv_buffer_.Data(), static_cast<int32_t>(r.bytes), from);
  }
  return did;
}

bool WinsockTransport::HandleDatagram(const uint8_t* d, int32_t n, const NetAddress& from) {
  // Exactly the prefix is no text: it is a (too short) frame.
  if (n > kPrefixBytes && std::memcmp(d, kPrefix, kPrefixBytes) == 0) {
    HandleHandshake(reinterpret_cast<const char*>(d + kPrefixBytes), n - kPrefixBytes, from);
    return true;
  }
  sender_ = CurrentSender{};
  sender_.remote = from;
  HandleFrame(d, n);
  return false;
}

bool WinsockTransport::ReadStream(Connection* c, int fd) {
  uint8_t* buf = recv_buffer_.Data();
  int32_t got = 0;
  plat::NetResult r;
  const bool read = conns_.Read(c, fd, buf, recv_buffer_.Capacity(), r);
  if (read) {
    if (r.error == 0 && r.bytes == 0) {
      DropConnection(c, "Closed Gracefully");
      return true;
    }
    if (r.error != 0) {
      if (r.WouldBlock()) return false;
      const char* reason = ReadErrorReason(r.error);
      if (reason) DropConnection(c, reason);
      return false;
    }
    got = static_cast<int32_t>(r.bytes);
  }
  return ConsumeStream(c, fd, buf, got);
}

bool WinsockTransport::ConsumeStream(Connection* c, int fd, const uint8_t* buf, int32_t got) {
  NetAddress peer;
  // Cut complete frames out of the ring under the list lock; handle them after.
  uint8_t frames[Connection::kRecvRingBytes];
  constexpr int32_t kMaxFrames = Connection::kRecvRingBytes / (kFramePrefixBytes + kHeaderBytes);
  int32_t frame_len[kMaxFrames];
  bool bad = false;
  const int32_t nframes = conns_.CutFrames(c, fd, buf, got, frames, frame_len, kMaxFrames, peer, bad);
  int32_t at = 0;
  for (int32_t i = 0; i < nframes; ++i) {
    sender_ = CurrentSender{};
    sender_.remote = peer;
    sender_.tcp = true;
    HandleFrame(frames + at, frame_len[i]);
    at += frame_len[i];
  }
  if (bad) {
    CountDrop(DropCause::FrameLength);
    DropConnection(c, "Bad frame length");
  }
  return got > 0 || nframes > 0;
}

void WinsockTransport::HandleReadError(int error, bool stream) {
  if (!stream && error == ECONNRESET) return;
  const char* reason = ReadErrorReason(error);
  if (reason) DropConnectionByAddress(sender_.remote, reason);
}

int32_t WinsockTransport::FindSenderNode() {
  int32_t id = -1;
  LockNodeTable();
  conns_.Locked([&] {
    node_table_.ForEach([&](NodeRecord* r) {
      if (id == -1 && r->connection && r->connection->Has(sender_.remote)) id = r->id;
    });
  });
  UnlockNodeTable();
  return id;
}

void WinsockTransport::HandleFrame(const uint8_t* frame, int32_t length) {
  const FrameCheck check = CheckFrame(frame, length);
  if (check != FrameCheck::Ok) {
    CountDrop(check == FrameCheck::BadHeaderLength ? DropCause::HeaderLength : DropCause::FrameLength);
    return;
  }
  const double now = GetTime();
  LockNodeTable();
  conns_.Locked([&] {
    if (Connection* c = conns_.FindLocked(sender_.remote)) {
      c->last_activity_s = now;
      sender_.has_conn = true;
      sender_.conn_node = c->node ? c->node->id : -1;
      sender_.join_link = c->join_link;
      sender_.password_seen = c->password_seen;
      // Only the connection's own stream counts as "on its TCP connection".
      sender_.tcp = sender_.tcp && c->tcp == sender_.remote;
    }
    sender_.node_id = -1;
    node_table_.ForEach([&](NodeRecord* r) {
      if (sender_.node_id == -1 && r->connection && r->connection->Has(sender_.remote)) {
        sender_.node_id = r->id;
        sender_.node_kind = r->kind;
      }
    });
  });
  UnlockNodeTable();
  TransportPacket* p = AcquirePacket();
  if (!p) {
    CountDrop(DropCause::NoPacket);
    return;
  }
  p->ReadFrame(frame, length);
  p->sender = sender_.node_id;
  if (!CheckSender(*p)) {
    CountDrop(DropCause::Refused);
    LogRefusal(*p);
    ReleasePacket(p);
    return;
  }
  DeliverReceived(p);
}

// One line per connection for what its peer sent and may not send; strangers
// without a connection are only counted. The host we are joining is left out: its
// datagrams for the session may overtake our admission on the way.
void WinsockTransport::LogRefusal(const TransportPacket& p) {
  bool first = false;
  conns_.Locked([&] {
    if (Connection* c = conns_.FindLocked(sender_.remote); c && !c->join_link) {
      first = !c->refusal_logged;
      c->refusal_logged = true;
    }
  });
  if (!first) return;
  const NetAddress& a = sender_.remote;
  LogFrom(LineKind::Refusal, a.ip, 2, "Refused %s message %u from %d.%d.%d.%d:%d (further refusals from it are only counted)",
      p.User() ? "user" : "system", p.User() ? 0u : p.Kind(), a.Byte(0), a.Byte(1), a.Byte(2), a.Byte(3), a.port);
}

// Who may send what. The join itself must still work: before a node is linked,
// only the steps of the join are accepted from its address.
bool WinsockTransport::CheckSender(const TransportPacket& p) {
  const uint32_t kind = p.User() ? 0 : p.Kind();
  const bool system = !p.User();
  if (system && (kind == 1 || kind == 2 || kind == 11 || kind == 12)) return true;
  const SessionState state = GetState();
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

// --- Handshake ---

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
    if (ReplyAllowed(from, kPrefixBytes + length, bytes)) udp_.SendTo(reply, static_cast<size_t>(bytes), from);
  } else if (std::strncmp(t, "TCPInfo", 7) == 0) {
    // Only the host this machine asked may answer, and only once.
    if (GetState() != SessionState::JoinSent || from != join_target_ || connect_.active) return;
    int tcp_port = 0, a = 0, b = 0, c = 0, d = 0, udp_port = 0;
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
    if (std::sscanf(t + 7, "%d %n", &code, &consumed) < 1) code = 1;
    if (code == 2) {
      SetRefusal(2, consumed > 0 ? t + 7 + consumed : "");
    } else {
      SetRefusal(code >= 3 && code <= 5 ? code : 1, "");
    }
    SetState(SessionState::Idle);  // after the reason, which the caller reads on seeing 0
  }
}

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
  if (e == EADDRINUSE || e == EADDRNOTAVAIL) {
    ++connect_.port_try;
    return TryConnect();
  }
  GiveUpConnect("connect refused");
}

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
    password_.Copy(password);
    std::memcpy(pw, password, kPasswordChars);
    p->SetPayload(pw, sizeof pw);
    p->destination->AddAddress(c->tcp);
    QueueOutgoing(p);
  }
  AddConnection(c);
}

// --- Sessions ---

void WinsockTransport::SetPassword(const char* text) { password_.Set(text); }

void WinsockTransport::SetIdentity(const uint8_t* record48) {
  // The worker compares it when a host search comes in.
  plat::MutexGuard g(local_info_mutex_);
  if (record48) std::memcpy(identity_, record48, sizeof identity_);
}

int32_t WinsockTransport::Host(const char* name, int32_t max_nodes) {
  if (Start() != 0) return 6;
  ResumeThread();
  const bool udp_ok = BindPort(udp_, params_.base_port) >= 0;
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
  own_record_.change_counter = 0;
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
