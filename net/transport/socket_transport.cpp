/*
 * Moves packets between the transport core's queues and the sockets. SendPump empties the outgoing
 * queue, choosing stream or datagram by each packet's Reliable flag. ReceivePump feeds datagrams
 * and stream bytes into HandleFrame, which identifies the sender, has the session check the packet
 * and delivers it. The receive path shares recv_buffer_ and sender_, which later reads and frames
 * overwrite, so their contents must be used up first. Where both locks are needed, the node table
 * is locked before the connection list. Both pumps do nothing until Start has succeeded.
 */
#include "net/transport/socket_transport.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/clock.h"

namespace {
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
  // An error without a name here, such as a full buffer or a would-block, leaves the connection
  // standing; SendDatagram then only reports the failure.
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
      params_(params) {
  // The caller may have filled all 32 bytes, so the last one is forced to NUL before the title is
  // used as a string.
  params_.title[sizeof params_.title - 1] = 0;
  local_info_.Reset();
}

WinsockTransport::~WinsockTransport() {
  // The worker has to end here, while the sockets and conns_ still exist: the base destructor runs
  // only after these members are gone.
  Stop();
  StopThread();
}

uint16_t WinsockTransport::UdpPort() {
  NetAddress a;
  return udp_.LocalAddress(a) ? a.port : 0;
}

uint16_t WinsockTransport::TcpPort() {
  NetAddress a;
  return tcp_.LocalAddress(a) ? a.port : 0;
}

// Stops first, so it also serves as a restart. The worker is started even when a socket could not
// be made; ready_ then stays false and both pumps return at once. The sockets are only opened
// here, not bound.
int32_t WinsockTransport::Start() {
  Stop();
  SetState(SessionState::Idle);  // hosting or a pending join ends with the old sockets
  ready_ = false;
  ResetForStart();
  conn_upkeep_countdown_s_ = node_data_countdown_s_ = 0.0;
  session_.Search().Forget();
  bool ok = udp_.OpenUdp() && udp_.SetBroadcast(true) == 0;
  // The && chain stops at the first failure, so no TCP socket is opened when the UDP one could not
  // be made.
  ok = ok && tcp_.OpenTcp() && tcp_.SetNoDelay(true) == 0 && tcp_.SetKeepAlive(true) == 0 &&
       tcp_.SetReuseAddress(true) == 0;
  ready_ = ok;
  StartThread();
  return ok ? 0 : 6;
}

int32_t WinsockTransport::Stop() {
  // Leaving comes first, while the worker and the sockets still exist. The worker must then end
  // before the sockets are closed and the tables emptied, because its pumps use them.
  Leave();
  StopThread();
  ready_ = false;
  udp_.Close();
  tcp_.CloseGracefully();
  connect_.socket.Close();
  connect_.active = false;
  ClearOutgoing();
  ClearIncoming();
  // Node records point at connections, so the list is emptied under the node-table lock, which
  // readers of those pointers hold too.
  LockNodeTable();
  conns_.RemoveAll();
  UnlockNodeTable();
  DeleteAllNodeRecords();
  session_.ClearFoundHosts();
  session_.Latencies().Clear();
  conns_.FlushLines();
  return 0;
}

// Tries successive ports and returns the one bound, or -1. From 3397 it goes up to 3496; from
// 65500 it ends after 65535, since a larger number would wrap in the cast to 16 bits.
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
  // These bounds keep both parts within their buffers with room for the NUL. Seven characters also
  // keep the port within the range of a long, so strtol cannot overflow.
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
    // The id is looked up under the locks but the callback runs after both are released, so the
    // user's code never runs inside them. If the table lock is not obtained, or the address
    // belongs to no node, id stays -1 and no callback is made.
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

// Copies the target addresses under the locks and sends afterwards, because SendDatagram may lock
// the same tables or drop a connection. Our own node and nodes without a connection are skipped; a
// null `only` selects all the others.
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

// With an address, the frame goes to that one connection, and false means it did not take the
// whole frame; an unknown address counts as done. Without one, the packet's destination selects
// the connections, and a packet without a destination reaches none.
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
      // A connection can match by node id or by one of its addresses. Both tests feed one flag, so
      // a peer listed both ways still gets a single copy.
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
    // Only a failed send to a listed address or the idle broadcast clears this. Reliable packets
    // and sends to nodes are released after one attempt.
    bool ok = true;
    DestinationSet* d = p->destination;
    if (p->Reliable()) {
      SendReliable(*p, nullptr);
    } else if (d && !d->all_nodes) {
      // With addresses A, B and C where only B fails, A is removed, B stays, and C stays although
      // it was sent. The packet then goes to HandleFailedSend still listing B and C.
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
      // Without a session there are no nodes to address, so the datagram is broadcast to the whole
      // local network on the base port. This relies on the broadcast option set in Start.
      ok = SendDatagram(*p, NetAddress{0xFFFFFFFFu, params_.base_port});
    } else {
      SendToNodes(*p, nullptr);
    }
    if (ok) {
      ReleasePacket(p);
    } else {
      HandleFailedSend(p);
      // The pass ends at the first failure, leaving the packets behind this one in the queue for a
      // later pass.
      break;
    }
  }
  conns_.FlushLines();
  return did;
}

// Takes over the packet and releases it whether or not it was sent. The reply goes to
// sender_.remote, so it must be called while the frame being answered is still the current one.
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

// --- Receiving ---

bool WinsockTransport::ReceivePump() {
  if (!ready_) return false;
  bool did = false;
  AdvanceConnect();
  // One poll for both sockets: an idle pass finds nothing with one system call.
  const bool hosting = IsHosting();
  plat::Socket* const sockets[2] = {&udp_, &tcp_};
  bool ready[2] = {};
  // The listening socket is polled only while hosting; otherwise ready[1] stays false.
  plat::Socket::ReadableEach(sockets, ready, hosting ? 2 : 1);
  // The call stands before `|| did` so that it runs even when earlier work was done; the other
  // order would skip it.
  if (hosting) did = AcceptConnections(ready[1]) || did;
  did = ReadUdp(ready[0]) || did;
  Connection* conns[TransportCaps::kConnections];
  int fds[TransportCaps::kConnections];
  const int32_t n = conns_.Collect(conns, fds, TransportCaps::kConnections);
  for (int32_t i = 0; i < n; ++i) did = ReadStream(conns[i], fds[i]) || did;
  conns_.FlushLines();
  return did;
}

// Takes at most one connection per pass. A refused peer still counts as work done, since a pending
// connection was consumed.
bool WinsockTransport::AcceptConnections(bool readable) {
  if (!readable) return false;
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

bool WinsockTransport::ReadUdp(bool readable) {
  bool did = false;
  // At most 256 reads are made per pass, so steady datagram traffic cannot keep the streams from
  // being read. `continue` also goes through this poll, so a skipped datagram uses up one of the
  // reads.
  for (int32_t guard = 0; readable; readable = ++guard < 256 && udp_.Readable()) {
    NetAddress from;
    const plat::NetResult r = udp_.RecvFrom(recv_buffer_.Data(), static_cast<size_t>(recv_buffer_.Capacity()), from);
    if (r.error != 0) {
      // An ICMP "port unreachable" for an earlier datagram: nothing is lost here.
      if (r.error == ECONNREFUSED || r.error == ECONNRESET) continue;
      if (!r.WouldBlock()) {
        // HandleReadError finds the connection to drop through sender_, so the address is stored
        // there first.
        sender_ = SessionSender{};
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
  // A fresh record keeps the node and connection fields of the previous frame from being credited
  // to this sender.
  sender_ = SessionSender{};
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
    // Zero bytes without an error is how TCP reports that the peer has closed its side.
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
  // Also runs when nothing was read: got is then 0, and frames already waiting in the ring can
  // still be cut.
  return ConsumeStream(c, fd, buf, got);
}

bool WinsockTransport::ConsumeStream(Connection* c, int fd, const uint8_t* buf, int32_t got) {
  NetAddress peer;
  // Cut complete frames out of the ring under the list lock; handle them after.
  uint8_t frames[Connection::kRecvRingBytes];
  // No frame is smaller than its prefix plus header, so a full ring cannot hold more frames than
  // this.
  constexpr int32_t kMaxFrames = Connection::kRecvRingBytes / (kFramePrefixBytes + kHeaderBytes);
  int32_t frame_len[kMaxFrames];
  bool bad = false;
  const int32_t nframes = conns_.CutFrames(c, fd, buf, got, frames, frame_len, kMaxFrames, peer, bad);
  int32_t at = 0;
  for (int32_t i = 0; i < nframes; ++i) {
    sender_ = SessionSender{};
    sender_.remote = peer;
    sender_.tcp = true;
    // HandleFrame locks the connection list itself, so it works on the copies. They lie back to
    // back: with lengths 20 and 30 the second starts at offset 20.
    HandleFrame(frames + at, frame_len[i]);
    at += frame_len[i];
  }
  // Complete frames cut before the bad length are handled first; only then is the connection
  // dropped.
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

// Fills sender_ from the tables before the session judges the packet. Each path either delivers
// the packet, releases it, or returns before having one.
void WinsockTransport::HandleFrame(const uint8_t* frame, int32_t length) {
  const FrameCheck check = CheckFrame(frame, length);
  if (check != FrameCheck::Ok) {
    CountDrop(check == FrameCheck::BadHeaderLength ? DropCause::HeaderLength : DropCause::FrameLength);
    return;
  }
  const double now = GetTime();
  LockNodeTable();
  conns_.Locked([&] {
    // The connection's state is copied into sender_, so the later checks need neither the lock nor
    // the pointer. An address without a connection keeps the defaults.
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
  // The sender comes from the address lookup and is -1 for an address of no node.
  p->sender = sender_.node_id;
  if (!session_.CheckSender(*p)) {
    CountDrop(DropCause::Refused);
    session_.LogRefusal(*p);
    ReleasePacket(p);
    return;
  }
  DeliverReceived(p);
}

bool WinsockTransport::PreHandleSystemMessage(TransportPacket& packet) { return session_.PreHandleSystemMessage(packet); }

bool WinsockTransport::HandleSystemMessage(TransportPacket& packet) { return session_.HandleSystemMessage(packet); }

bool WinsockTransport::IdentityMatches(const uint8_t* first16) {
  // Only the first 16 bytes are compared, so `first16` must point at no fewer than that.
  plat::MutexGuard g(local_info_mutex_);
  return std::memcmp(first16, identity_, 16) == 0;
}
