#include "net/transport/connection.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "net/transport/socket_transport.h"

void Connection::Reset() {
  udp = NetAddress{};
  tcp = NetAddress{};
  socket.Close();
  node = nullptr;
  drop = 0;
  last_activity_s = last_ping_s = 0.0;
  spare = 0;
  recv_read = recv_count = 0;
  send_read = send_count = 0;
  created_s = 0.0;
  password_seen = join_link = refusal_logged = false;
}

namespace {
// The sentence logged for a failed TCP send, by error.
const char* SendErrorSentence(int e) {
  switch (e) {
    case EINTR: return "A blocking call was interrupted.";
    case EBADF: return "For Windows CE AF_IRDA sockets only: the shared serial port is busy.";
    case EACCES: return "The requested address is a broadcast address, but the appropriate flag was not set.";
    case EFAULT: return "The buffer parameter is not completely contained in a valid part of the user address space.";
    case EINVAL: return "error code = WSAEINVAL";
    case EMFILE: return "No more socket descriptors are available.";
    case EWOULDBLOCK: return "The socket is marked as nonblocking and the requested operation would block.";
    case EINPROGRESS: return "A blocking operation is currently executing.";
    case EALREADY: return "An operation is already in progress on this socket.";
    case ENOTSOCK: return "The descriptor is not a socket.";
    case EDESTADDRREQ: return "A destination address is required.";
    case EMSGSIZE: return "The socket is message oriented, and the message is larger than the maximum supported by the underlying transport.";
    case EPROTOTYPE: return "The protocol is the wrong type for this socket.";
    case EPROTONOSUPPORT: return "The specified protocol is not supported.";
    case ESOCKTNOSUPPORT: return "The specified socket type is not supported in this address family.";
    case EOPNOTSUPP: return "MSG_OOB was specified, but the socket is not stream style, or the operation is not supported.";
    case EAFNOSUPPORT: return "Addresses in the specified family cannot be used with this socket.";
    case EADDRINUSE: return "The specified address is already in use.";
    case EADDRNOTAVAIL: return "The specified address is not available from the local machine.";
    case ENETDOWN: return "The network subsystem has failed.";
    case ENETUNREACH: return "The network cannot be reached from this host at this time.";
    case ENETRESET: return "The connection has been broken due to keep-alive activity detecting a failure while the operation was in progress. ";
    case ECONNABORTED: return "The virtual circuit was terminated due to a time-out or other failure.";
    case ECONNRESET: return "The virtual circuit was reset by the remote side executing a hard or abortive close.";
    case ENOBUFS: return "No buffer space is available.";
    case ENOTCONN: return "The socket is not connected.";
    case EPIPE:
    case ESHUTDOWN: return "The socket has been shut down; it is not possible to send on a socket after shutdown has been invoked.";
    case ETIMEDOUT: return "The connection has been dropped, because of a network failure or because the system on the other end went down without notice.";
    case ECONNREFUSED: return "The attempt to connect was forcefully rejected.";
    case EHOSTUNREACH: return "The remote host cannot be reached from this host at this time.";
    default: return "WSAGetLastError() returned an unknown value.";
  }
}
}  // namespace

void WinsockTransport::DeferLog(LineKind kind, uint32_t ip, int32_t level, const char* format, ...) {
  if (!LineAllowed(kind, ip)) return;
  plat::MutexGuard g(deferred_mutex_);
  if (deferred_count_ >= TransportCaps::kDeferredLines) {
    CountLimit(Limit::DeferredLines);
    return;
  }
  DeferredLine& line = deferred_[deferred_count_++];
  line.level = level;
  va_list args;
  va_start(args, format);
  std::vsnprintf(line.text, sizeof line.text, format, args);
  va_end(args);
}

void WinsockTransport::FlushDeferredLogs() {
  DeferredLine lines[TransportCaps::kDeferredLines];
  int32_t n = 0;
  {
    plat::MutexGuard g(deferred_mutex_);
    n = deferred_count_;
    std::memcpy(lines, deferred_, sizeof(DeferredLine) * static_cast<size_t>(n));
    deferred_count_ = 0;
  }
  for (int32_t i = 0; i < n; ++i) Log(lines[i].level, "%s", lines[i].text);
}

void WinsockTransport::LogSendError(const Connection& c, int error) {
  DeferLog(LineKind::SendError, c.tcp.ip, 2, "Error (%s) sending to %d.%d.%d.%d:%d", SendErrorSentence(error), c.tcp.Byte(0), c.tcp.Byte(1),
           c.tcp.Byte(2), c.tcp.Byte(3), c.tcp.port);
}

// Under the connection-list lock.
int32_t WinsockTransport::SendOnConnection(Connection& c, const uint8_t* data, int32_t length) {
  int32_t taken_total = 0;
  int last_error = 0;
  while (c.send_count > 0) {
    uint8_t chunk[256];
    const int32_t n = c.send_count < 256 ? c.send_count : 256;
    for (int32_t i = 0; i < n; ++i) chunk[i] = c.send_ring[(c.send_read + i) % Connection::kSendRingBytes];
    const plat::NetResult r = c.socket.Send(chunk, static_cast<size_t>(n));
    if (r.bytes <= 0) {
      // A full socket buffer is normal for a non-blocking socket: no log line for it.
      if (r.error != 0 && !r.WouldBlock()) {
        last_error = r.error;
        LogSendError(c, r.error);
      }
      break;
    }
    c.send_read = static_cast<uint16_t>((c.send_read + r.bytes) % Connection::kSendRingBytes);
    c.send_count = static_cast<uint16_t>(c.send_count - r.bytes);
    taken_total += static_cast<int32_t>(r.bytes);
    if (r.bytes < n) break;
  }
  if (!data) return taken_total;
  int32_t taken = 0;
  if (last_error != 0) {
    c.drop = 1;
  } else if (c.send_count == 0) {
    const plat::NetResult r = c.socket.Send(data, static_cast<size_t>(length));
    if (r.bytes > 0) {
      taken = static_cast<int32_t>(r.bytes);
    } else if (r.error != 0 && !r.WouldBlock()) {
      LogSendError(c, r.error);
      c.drop = 1;
    }
  }
  const int32_t rest = length - taken;
  if (rest <= 0) return length;
  if (c.send_count + rest > Connection::kSendRingBytes) {
    DeferLog(LineKind::SendError, c.tcp.ip, 2, "Out of outgoing buffer room for %d.%d.%d.%d:%d", c.tcp.Byte(0), c.tcp.Byte(1), c.tcp.Byte(2),
             c.tcp.Byte(3), c.tcp.port);
    c.drop = 1;
    return taken;
  }
  for (int32_t i = 0; i < rest; ++i)
    c.send_ring[(c.send_read + c.send_count + i) % Connection::kSendRingBytes] = data[taken + i];
  c.send_count = static_cast<uint16_t>(c.send_count + rest);
  return length;
}

Connection* WinsockTransport::FindConnectionLocked(const NetAddress& a) {
  Connection* found = nullptr;
  connections_.ForEach([&](Connection* c) {
    if (!found && c->Has(a)) found = c;
  });
  return found;
}

void WinsockTransport::AddConnection(Connection* c) {
  const double now = GetTime();
  c->last_activity_s = c->last_ping_s = c->created_s = now;
  c->socket.SetNoDelay(true);
  c->socket.SetKeepAlive(true);
  // TCP address against TCP address only: a peer's UDP port is no connection of
  // its own, and a stranger connecting from it must not drop that peer.
  constexpr int32_t kMaxDuplicates = 8;
  Connection* duplicates[kMaxDuplicates];
  int32_t n = 0;
  connections_.Lock();
  connections_.ForEach([&](Connection* other) {
    if (!c->tcp.IsSet() || other->tcp != c->tcp) return;
    if (n < kMaxDuplicates) duplicates[n++] = other; else CountLimit(Limit::Duplicates);
  });
  connections_.Unlock();
  for (int32_t i = 0; i < n; ++i) DropConnection(duplicates[i], "Duplicate connection");
  connections_.Lock();
  connections_.Append(c);
  connections_.Unlock();
}

void WinsockTransport::DropConnection(Connection* c, const char* reason) {
  int32_t node_id = -1;
  // Node table first, then the list: the one order both are ever taken in.
  LockNodeTable();
  connections_.Lock();
  const bool present = connections_.Remove(c);
  if (present && c->node) {
    node_id = c->node->id;
    c->node->connection = nullptr;
    c->node = nullptr;
  }
  connections_.Unlock();
  UnlockNodeTable();
  if (!present) return;
  LogFrom(LineKind::ConnectionDrop, c->tcp.ip, 0, "Dropped connection %d.%d.%d.%d:%d: %s", c->tcp.Byte(0), c->tcp.Byte(1), c->tcp.Byte(2), c->tcp.Byte(3),
      c->tcp.port, reason);
  const bool join_link = c->join_link;
  char host_text[20];
  std::snprintf(host_text, sizeof host_text, "%d.%d.%d.%d", c->tcp.Byte(0), c->tcp.Byte(1), c->tcp.Byte(2),
                c->tcp.Byte(3));
  {
    // Waits for a read of this socket that the worker may have begun.
    plat::MutexGuard reading(read_mutex_);
    c->socket.CloseGracefully();
    c->Reset();
  }
  connection_pool_.GiveBack(c);
  if (node_id != -1) RemoveNode(node_id);
  // The host went away before it accepted or refused us: the join has failed,
  // rather than waiting in state 2 for an answer that cannot come.
  if (join_link && GetState() == SessionState::Connected) {
    SetRefusal(1, "");
    Leave();
    if (callbacks_) callbacks_->OnJoinResult(0, host_text);
  }
}

void WinsockTransport::DropConnectionByAddress(const NetAddress& a, const char* reason) {
  connections_.Lock();
  Connection* c = FindConnectionLocked(a);
  connections_.Unlock();
  if (c) DropConnection(c, reason);
}

int32_t WinsockTransport::ConnectionCount() {
  plat::MutexGuard g(connections_.GetMutex());
  return connections_.Count();
}

void WinsockTransport::ConnectionUpkeep(double elapsed_s) {
  conn_upkeep_countdown_s_ -= elapsed_s;
  if (conn_upkeep_countdown_s_ > 0.0) return;
  conn_upkeep_countdown_s_ = 0.05;
  const double now = GetTime();
  const double timeout = 90.0;
  for (int32_t i = 0;;) {
    char reason[128] = {};
    bool ping = false;
    NetAddress ping_to;
    connections_.Lock();
    Connection* c = connections_.At(i);
    if (!c) {
      connections_.Unlock();
      break;
    }
    if (now - c->last_activity_s > timeout) {
      std::snprintf(reason, sizeof reason, "Maint Drop - conET=(%8.4f) lastActivity=(%8.4f) dt=(%8.4f)", now,
                    c->last_activity_s, now - c->last_activity_s);
    } else if (c->drop) {
      std::snprintf(reason, sizeof reason, "Drop Flag Set");
    } else if (!c->node && !c->join_link && now - c->created_s > kPasswordDeadlineS) {
      // A connection that is not admitted in time (no password, or a refused one
      // whose peer stays) must not hold one of the few unlinked slots.
      std::snprintf(reason, sizeof reason, c->password_seen ? "Not admitted" : "No password");
    } else if (now - c->last_activity_s > timeout * 0.5 && now - c->last_ping_s > timeout * 0.2 && c->udp.IsSet()) {
      ping = true;
      ping_to = c->udp;
      c->last_ping_s = now;
    }
    connections_.Unlock();
    if (reason[0]) {
      DropConnection(c, reason);
      continue;  // the list moved up
    }
    if (ping) {
      TransportPacket* p = NewSystemPacket(11, 0, 2, 65535);
      if (p) {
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
  Connection* c = connection_pool_.Take();
  if (!c) return nullptr;
  c->Reset();
  c->tcp = tcp;
  c->udp = udp;
  c->join_link = join_link;
  AddConnection(c);
  return c;
}
