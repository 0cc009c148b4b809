/*
 * Keeps the TCP connections in one locked list and moves bytes between their sockets and rings. A
 * connection is taken from the pool, appended, later removed and then closed, which returns it to
 * the pool; Close must follow Remove, because Read looks in the list before it touches the socket.
 * Incoming data goes from Collect through Read to CutFrames, with the list lock released in
 * between, so the last two check pointer and descriptor again. Outgoing data passes through
 * SendLocked, which drains the ring first. Lines deferred under the lock are written later by
 * FlushLines.
 */
#include "net/transport/connection_table.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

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

Connection* ConnectionTable::TakeFree() {
  Connection* c = pool_.Take();
  if (c) c->Reset();
  return c;
}

bool ConnectionTable::AdmissionAllowed(const NetAddress& peer) {
  // Connections waiting for admission hold places nobody else can take: a few per
  // address under the total, so one address cannot lock every player out.
  int32_t waiting = 0, from_peer = 0;
  Locked([&] {
    list_.ForEach([&](Connection* c) {
      // A connection with a node is already admitted, and the join link is our own, so neither
      // uses up a waiting place.
      if (c->node || c->join_link) return;
      ++waiting;
      // Compares the IP without the port, since several connections from one machine come from
      // different ports.
      if (c->tcp.ip == peer.ip) ++from_peer;
    });
  });
  // The total is tested first, so when both caps are reached only this one is counted.
  if (waiting >= TransportCaps::kUnadmitted) {
    core_.CountLimit(Limit::Unadmitted);
    return false;
  }
  if (from_peer >= TransportCaps::kUnadmittedPerSource) {
    core_.CountLimit(Limit::UnadmittedPerSource);
    return false;
  }
  return true;
}

int32_t ConnectionTable::FindDuplicates(const NetAddress& tcp, Connection** out, int32_t max) {
  int32_t n = 0;
  if (!tcp.IsSet()) return 0;
  // TCP address against TCP address only: a peer's UDP port is no connection of
  // its own, and a stranger connecting from it must not drop that peer.
  Locked([&] {
    list_.ForEach([&](Connection* other) {
      if (other->tcp != tcp) return;
      // Matches beyond `max` are counted one by one: five matches with room for four return 4 and
      // count once.
      if (n < max) out[n++] = other; else core_.CountLimit(Limit::Duplicates);
    });
  });
  return n;
}

void ConnectionTable::Append(Connection* c) {
  Locked([&] { list_.Append(c); });
}

// Cuts the link between node and connection in both directions under one lock. `node_id` stays -1
// when the connection was not listed or had no node.
bool ConnectionTable::Remove(Connection* c, int32_t& node_id) {
  node_id = -1;
  bool present = false;
  Locked([&] {
    present = list_.Remove(c);
    if (present && c->node) {
      node_id = c->node->id;
      c->node->connection = nullptr;
      c->node = nullptr;
    }
  });
  return present;
}

void ConnectionTable::Close(Connection* c) {
  {
    // Read holds this lock through its receive call, so closing waits for it. A read that starts
    // later finds the connection gone from the list, provided Remove came first.
    plat::MutexGuard reading(read_mutex_);
    c->socket.CloseGracefully();
    c->Reset();
  }
  pool_.GiveBack(c);
}

void ConnectionTable::RemoveAll() {
  Locked([&] {
    for (Connection* c = list_.TakeFront(); c; c = list_.TakeFront()) {
      // The node's pointer must be cleared before Reset, which forgets the node.
      if (c->node) c->node->connection = nullptr;
      c->Reset();
      pool_.GiveBack(c);
    }
  });
}

Connection* ConnectionTable::First() {
  Connection* c = nullptr;
  Locked([&] { c = list_.At(0); });
  return c;
}

int32_t ConnectionTable::Count() {
  int32_t n = 0;
  Locked([&] { n = list_.Count(); });
  return n;
}

bool ConnectionTable::Contains(const Connection* c) {
  bool found = false;
  Locked([&] { found = list_.IndexOf(c) >= 0; });
  return found;
}

Connection* ConnectionTable::FindLocked(const NetAddress& a) {
  Connection* found = nullptr;
  list_.ForEach([&](Connection* c) {
    // ForEach visits the whole list, so the test of `found` keeps the first match from being
    // overwritten by a later one.
    if (!found && c->Has(a)) found = c;
  });
  return found;
}

void ConnectionTable::FlushSendRings() {
  Locked([&] { list_.ForEach([&](Connection* c) { SendLocked(*c, nullptr, 0); }); });
}

void ConnectionTable::SendToAll(const uint8_t* frame, int32_t n) {
  Locked([&] { list_.ForEach([&](Connection* c) { SendLocked(*c, frame, n); }); });
}

int32_t ConnectionTable::Collect(Connection** conns, int* fds, int32_t max) {
  int32_t n = 0;
  Locked([&] {
    const int32_t count = list_.Count();
    // The list may have shrunk since the last pass, leaving the start past its end.
    if (read_start_ >= count) read_start_ = 0;
    for (int32_t k = 0; k < count && n < max; ++k) {
      Connection* c = list_.At((read_start_ + k) % count);
      if (!c->socket.IsOpen()) continue;
      conns[n] = c;
      // The descriptor is stored beside the pointer because a pooled connection can be reused:
      // Read and CutFrames compare both to notice that.
      fds[n++] = c->socket.Fd();
    }
    if (count > max) {
      // With 70 connections and a `max` of 64, the first pass starts at 0, the next at 64 and
      // wraps round to the front, and the third at 58.
      read_start_ = (read_start_ + max) % count;
      core_.CountLimit(Limit::ConnectionsPerPass);
    }
  });
  return n;
}

bool ConnectionTable::Read(Connection* c, int fd, uint8_t* buffer, int32_t capacity, plat::NetResult& result) {
  // The read lock keeps another thread's drop from closing this socket (and its
  // number being reused) while it is read outside the list lock.
  plat::MutexGuard reading(read_mutex_);
  int32_t space = 0;
  bool present = false;
  Locked([&] {
    present = list_.IndexOf(c) >= 0 && c->socket.Fd() == fd;
    if (present) space = Connection::kRecvRingBytes - c->recv_count;
  });
  // Never ask for 0 bytes: a 0 result must mean the peer closed.
  if (!present || space <= 0 || !c->socket.Readable()) return false;
  // With 2000 of the ring's 2048 bytes in use, at most 48 are requested, so what arrives still
  // fits. True means only that a receive was tried; `result` tells whether it brought bytes, an
  // end or an error.
  const int32_t want = space < capacity ? space : capacity;
  result = c->socket.Recv(buffer, static_cast<size_t>(want));
  return true;
}

int32_t ConnectionTable::CutFrames(Connection* c, int fd, const uint8_t* bytes, int32_t& got, uint8_t* frames,
                                   int32_t* lengths, int32_t max, NetAddress& peer, bool& bad) {
  int32_t nframes = 0, used = 0;
  bad = false;
  Locked([&] {
    if (list_.IndexOf(c) < 0 || c->socket.Fd() != fd) {
      // `got` is also an output: 0 tells the caller that nothing was stored because the connection
      // is gone or has another socket.
      got = 0;
      return;
    }
    peer = c->tcp;
    if (got > Connection::kRecvRingBytes - c->recv_count) got = Connection::kRecvRingBytes - c->recv_count;
    for (int32_t i = 0; i < got; ++i)
      c->recv_ring[(c->recv_read + c->recv_count + i) % Connection::kRecvRingBytes] = bytes[i];
    c->recv_count = static_cast<uint16_t>(c->recv_count + got);
    // Stops at `max` even if more complete frames are waiting; they stay in the ring for a later
    // call.
    while (c->recv_count >= kFramePrefixBytes && nframes < max) {
      uint8_t head[4];
      // Copied byte by byte because the prefix may wrap: from position 2046 it is read at 2046,
      // 2047, 0 and 1.
      for (int32_t i = 0; i < 4; ++i) head[i] = c->recv_ring[(c->recv_read + i) % Connection::kRecvRingBytes];
      const int32_t h = ReadU16(head), n = ReadU16(head + 2);
      const int32_t total = kFramePrefixBytes + h + n;
      // A length no correct peer sends: the stream can never resynchronise.
      if (h != kHeaderBytes || total > kMaxFrameBytes) {
        // Frames cut before the bad one are still returned, so the caller must look at `bad` as
        // well as the count.
        bad = true;
        break;
      }
      // An incomplete frame stays in the ring with its prefix, and the next call reads that prefix
      // again.
      if (c->recv_count < total) break;
      for (int32_t i = 0; i < total; ++i)
        frames[used + i] = c->recv_ring[(c->recv_read + i) % Connection::kRecvRingBytes];
      c->recv_read = static_cast<uint16_t>((c->recv_read + total) % Connection::kRecvRingBytes);
      c->recv_count = static_cast<uint16_t>(c->recv_count - total);
      lengths[nframes++] = total;
      // The frames of one call all come out of the ring, so together they never exceed
      // kRecvRingBytes.
      used += total;
    }
  });
  return nframes;
}

// The tests run in order of precedence: silence, drop flag, admission deadline, ping. A connection
// due for a drop is therefore never pinged. This method only reports; removing and closing are
// left to the caller.
Connection* ConnectionTable::Examine(int32_t index, double now, Due& due, char* reason, int32_t reason_size,
                                     NetAddress& ping_to) {
  due = Due::Nothing;
  Connection* found = nullptr;
  Locked([&] {
    Connection* c = list_.At(index);
    if (!c) return;
    found = c;
    const size_t size = static_cast<size_t>(reason_size);
    if (now - c->last_activity_s > kTimeoutS) {
      std::snprintf(reason, size, "Maint Drop - conET=(%8.4f) lastActivity=(%8.4f) dt=(%8.4f)", now,
                    c->last_activity_s, now - c->last_activity_s);
      due = Due::Drop;
    } else if (c->drop) {
      std::snprintf(reason, size, "Drop Flag Set");
      due = Due::Drop;
    } else if (!c->node && !c->join_link && now - c->created_s > kAdmissionDeadlineS) {
      // A connection that is not admitted in time (no password, or a refused one
      // whose peer stays) must not hold one of the few places for admission.
      std::snprintf(reason, size, c->password_seen ? "Not admitted" : "No password");
      due = Due::Drop;
    } else if (now - c->last_activity_s > kTimeoutS * 0.5 && now - c->last_ping_s > kTimeoutS * 0.2 &&
               c->udp.IsSet()) {
      // Pings begin after 45 s of silence and repeat after more than 18 s: for a peer silent since
      // 0, shortly after 45, 63 and 81, before the drop past 90.
      due = Due::Ping;
      ping_to = c->udp;
      c->last_ping_s = now;
    }
  });
  return found;
}

void ConnectionTable::DeferLog(LineKind kind, uint32_t ip, int32_t level, const char* format, ...) {
  if (!core_.LineAllowed(kind, ip)) return;
  plat::MutexGuard g(lines_mutex_);
  // When the store is full the new line is discarded and counted; the earlier ones are kept.
  if (line_count_ >= TransportCaps::kDeferredLines) {
    core_.CountLimit(Limit::DeferredLines);
    return;
  }
  DeferredLine& line = lines_[line_count_++];
  line.level = level;
  va_list args;
  va_start(args, format);
  // Formatted at once, because the arguments may not outlive this call. Text beyond 159 characters
  // is cut off.
  std::vsnprintf(line.text, sizeof line.text, format, args);
  va_end(args);
}

void ConnectionTable::FlushLines() {
  DeferredLine lines[TransportCaps::kDeferredLines];
  int32_t n = 0;
  {
    plat::MutexGuard g(lines_mutex_);
    n = line_count_;
    // Copied out so that logging runs without the lock; lines deferred meanwhile wait for the next
    // flush.
    std::memcpy(lines, lines_, sizeof(DeferredLine) * static_cast<size_t>(n));
    line_count_ = 0;
  }
  // Passed through "%s" because the stored text may itself contain percent signs.
  for (int32_t i = 0; i < n; ++i) core_.Log(lines[i].level, "%s", lines[i].text);
}

void ConnectionTable::LogSendError(const Connection& c, int error) {
  DeferLog(LineKind::SendError, c.tcp.ip, 2, "Error (%s) sending to %d.%d.%d.%d:%d", SendErrorSentence(error),
           c.tcp.Byte(0), c.tcp.Byte(1), c.tcp.Byte(2), c.tcp.Byte(3), c.tcp.port);
}

// The caller holds the list lock, which guards the ring. Queued bytes go out before `data`, since
// the peer cuts frames from one ordered stream. The result counts bytes sent or queued, so it can
// equal `length` although the socket took less.
int32_t ConnectionTable::SendLocked(Connection& c, const uint8_t* data, int32_t length) {
  int32_t taken_total = 0;
  int last_error = 0;
  while (c.send_count > 0) {
    uint8_t chunk[256];
    const int32_t n = c.send_count < 256 ? c.send_count : 256;
    // The chunk lays out bytes that may wrap round the ring's end in one piece for Send.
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
    // A short send means the socket has no more room for now, so the rest waits for a later call.
    if (r.bytes < n) break;
  }
  // A flush passes null and ends here; the drop flag is set only below, by calls that carry data.
  if (!data) return taken_total;
  int32_t taken = 0;
  if (last_error != 0) {
    // The flag closes nothing itself: Examine finds it at the next upkeep and reports the drop.
    c.drop = 1;
  } else if (c.send_count == 0) {
    // Sent directly only when the ring is empty; otherwise these bytes would overtake the queued
    // ones.
    const plat::NetResult r = c.socket.Send(data, static_cast<size_t>(length));
    if (r.bytes > 0) {
      taken = static_cast<int32_t>(r.bytes);
    } else if (r.error != 0 && !r.WouldBlock()) {
      LogSendError(c, r.error);
      c.drop = 1;
    }
  }
  // If the socket takes 600 of 1000 bytes, the other 400 go into the ring and 1000 is returned.
  const int32_t rest = length - taken;
  if (rest <= 0) return length;
  if (c.send_count + rest > Connection::kSendRingBytes) {
    DeferLog(LineKind::SendError, c.tcp.ip, 2, "Out of outgoing buffer room for %d.%d.%d.%d:%d", c.tcp.Byte(0), c.tcp.Byte(1), c.tcp.Byte(2),
             c.tcp.Byte(3), c.tcp.port);
    // Part of the frame may already be sent, and without its remainder the peer would read the
    // next frame at the wrong place, so the connection has to go.
    c.drop = 1;
    return taken;
  }
  for (int32_t i = 0; i < rest; ++i)
    c.send_ring[(c.send_read + c.send_count + i) % Connection::kSendRingBytes] = data[taken + i];
  c.send_count = static_cast<uint16_t>(c.send_count + rest);
  return length;
}

