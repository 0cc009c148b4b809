// The session protocol of the socket transport: system messages, admission of a
// joining machine, the node data exchange and the clock exchange.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "net/transport/member_record_check.h"
#include "net/transport/socket_transport.h"
#include "platform/clock.h"

void WinsockTransport::Upkeep(double elapsed_s) {
  ConnectionUpkeep(elapsed_s);
  // SetOwnNodeData runs the exchange (and sets the countdown) on the caller's thread.
  LockNodeTable();
  node_data_countdown_s_ -= elapsed_s;
  const bool due = node_data_countdown_s_ <= 0.0;
  UnlockNodeTable();
  if (due) NodeDataExchange();
  conns_.FlushLines();
}

bool WinsockTransport::PreHandleSystemMessage(TransportPacket& packet) {
  switch (packet.Kind()) {
    case 5:
      // The reason is in place before Leave shows state 0 to the caller's thread.
      SetRefusal(packet.payload.Length() == 2 ? ReadU16(packet.payload.Data()) : 1, "");
      Leave();
      return true;
    case 6: {
      if (packet.payload.Length() != 16) return true;  // ignored by the handler too
      const uint8_t* a = packet.payload.Data();
      const NetAddress announced{ReadU32BE(a + 4), ReadU16(a + 2)};
      bool ok = false;
      conns_.Locked([&] {
        Connection* c = conns_.FindLocked(sender_.remote);
        // The announced address must be the TCP peer's own machine.
        if (c && c->tcp.ip == announced.ip) {
          c->udp = announced;
          ok = true;
        }
      });
      return ok;
    }
    case 11: {
      const double now = GetTime();
      conns_.Locked([&] {
        if (Connection* c = conns_.FindLocked(sender_.remote)) c->last_ping_s = now;
      });
      return true;
    }
    default:
      return true;
  }
}

bool WinsockTransport::HandleSystemMessage(TransportPacket& packet) {
  const uint8_t* d = packet.payload.Data();
  const int32_t n = packet.payload.Length();
  char address[32];
  GetSenderAddressText(address, sizeof address);
  switch (packet.Kind()) {
    case 1: {  // host search
      bool joinable = false, below = false;
      if (!IsHosting() || !CanAcceptJoin(joinable, below) || n != 52) return false;
      {
        plat::MutexGuard g(local_info_mutex_);
        if (std::memcmp(d, identity_, 16) != 0) return false;
      }
      uint8_t bytes[NodeInfo::kFixedBytes + NodeInfo::kMaxData];
      NodeInfo info;
      GetLocalNodeInfo(info);
      info.stamp = ReadU32(d + 48);
      info.Serialize(bytes, sizeof bytes);
      if (!ReplyAllowed(sender_.remote, kFramePrefixBytes + kHeaderBytes + n,
                        kFramePrefixBytes + kHeaderBytes + info.SerializedSize()))
        return true;
      TransportPacket* reply = NewSystemPacket(2, 0, 1, 65535);
      if (!reply) return false;
      reply->SetPayload(bytes, info.SerializedSize());
      const bool sent = SendReply(reply);
      if (!sent) std::strncat(address, "--FAILED", sizeof address - std::strlen(address) - 1);
      if (callbacks_) callbacks_->OnHostSearchAnswered(address);
      return true;
    }
    case 2: {  // host answer
      // Only to a search of ours, from where it went: anyone else's answers
      // would fill the list with made-up hosts.
      if (!search_.Expected(sender_.remote, GetTime())) return false;
      NodeInfo* info = AcquireNodeInfo();
      if (!info) return false;
      if (!info->Deserialize(d, n)) {
        CountDrop(DropCause::BadSystemMessage);
        ReleaseNodeInfo(info);
        return false;
      }
      const float sent = ReadF32(d);
      const double one_way_d = (GetTime() - sent) * 0.5;
      const float one_way = (one_way_d >= -1.0e30 && one_way_d <= 1.0e30) ? static_cast<float>(one_way_d) : -1.0f;
      std::memcpy(&info->stamp, &one_way, 4);
      info->address = sender_.remote;
      if (callbacks_) callbacks_->OnHostFound(GetFoundHostCount(), address, *info);
      found_hosts_.Lock();
      NodeInfo* same = nullptr;
      found_hosts_.ForEach([&](NodeInfo* h) {
        if (!same && h->address == info->address) same = h;
      });
      if (same) {
        same->CopyFrom(*info);
        ReleaseNodeInfo(info);
      } else if (found_hosts_.Count() < TransportCaps::kFoundHosts) {
        found_hosts_.Append(info);
      } else {
        CountLimit(Limit::FoundHosts);
        ReleaseNodeInfo(info);
      }
      found_hosts_.Unlock();
      return true;
    }
    case 3:
      Admit(packet);
      return true;
    case 4: {  // join accepted
      if (n != 2) {
        CountDrop(DropCause::BadSystemMessage);
        return false;
      }
      const int32_t id = ReadU16(d);
      SetOwnNodeId(id);
      AdoptNodeRecord(id);
      if (callbacks_) callbacks_->OnJoinResult(1, address);
      SetState(SessionState::Joined);
      return true;
    }
    case 5: {  // join refused (Leave ran already)
      SetState(SessionState::Idle);
      if (callbacks_) callbacks_->OnJoinResult(0, address);
      return true;
    }
    case 6:
      return true;  // taken in PreHandleSystemMessage
    case 7: {
      const int32_t id = FindSenderNode();
      if (id != -1) RemoveNode(id);
      return true;
    }
    case 8:
      if (n > kMaxNodeRecordPayload) {
        CountDrop(DropCause::BadSystemMessage);
        return false;
      }
      ReceiveNodeRecord(d, n);
      return true;
    case 9:
      if (n != 4) {
        CountDrop(DropCause::BadSystemMessage);
        return false;
      }
      RemoveNode(static_cast<int32_t>(ReadU32(d)));
      return true;
    case 10: {
      NodeInfo info;
      if (!info.Deserialize(d, n)) {
        CountDrop(DropCause::BadSystemMessage);
        return false;
      }
      SetLocalNodeInfo(info);
      if (callbacks_) {
        NodeInfo local;
        GetLocalNodeInfo(local);
        callbacks_->OnNodeInfoUpdate(local);
      }
      return true;
    }
    case 11: {  // ping: answer with the same time
      // A linked peer's pings are part of its session; a stranger's are answered
      // within its reply budget and never logged (a flood would fill the log).
      const bool linked = sender_.node_id != -1;
      const int32_t frame_bytes = kFramePrefixBytes + kHeaderBytes + 4;
      if (!linked && !ReplyAllowed(sender_.remote, kFramePrefixBytes + kHeaderBytes + n, frame_bytes)) return true;
      TransportPacket* reply = NewSystemPacket(12, 0, 2, 65535);
      if (reply) {
        uint8_t t[4];
        WriteF32(t, n == 4 ? ReadF32(d) : -1.0f);
        reply->SetPayload(t, 4);
        SendReply(reply);
      }
      if (linked) LogFrom(LineKind::Ping, sender_.remote.ip, 0, "Ping Request from %s", address);
      return true;
    }
    case 12: {
      const double t = n == 4 ? ReadF32(d) : -1.0;
      const double ms_d = (GetTime() - t) * 1000.0;
      // A made-up time must not become an out-of-range integer.
      if (!(ms_d >= 0.0 && ms_d < 1.0e9)) {
        CountDrop(DropCause::BadSystemMessage);
        return false;
      }
      const int32_t ms = static_cast<int32_t>(ms_d) / 2;
      // We ping only our connections' peers: a stranger's answer takes no record.
      if (sender_.has_conn && !latencies_.Record(sender_.remote.ip, ms)) CountLimit(Limit::Latencies);
      return true;
    }
    case 13:
      return TransportCore::HandleSystemMessage(packet);
    case 14: {  // clock request
      if (n != 4) {
        CountDrop(DropCause::BadSystemMessage);
        return false;
      }
      if (!callbacks_) return false;
      double value = static_cast<double>(-1.0e38f);
      uint8_t data[255] = {};
      int32_t length = 0;
      if (!callbacks_->OnClockRequest(packet.sender, value, data, length)) return true;
      if (length < 0) length = 0;
      if (length > 255) length = 255;
      TransportPacket* reply = NewSystemPacket(15, 0, 3, 65535);
      if (!reply) return false;
      uint8_t out[13 + 255];
      std::memcpy(out, d, 4);
      WriteF64(out + 4, value);
      out[12] = static_cast<uint8_t>(length);
      std::memcpy(out + 13, data, static_cast<size_t>(length));
      reply->SetPayload(out, 13 + length);
      SendReply(reply);
      return true;
    }
    case 15: {  // clock answer
      if (n < 13 || n != 13 + d[12]) {
        CountDrop(DropCause::BadSystemMessage);
        return false;
      }
      if (!std::isfinite(ReadF64(d + 4))) {
        CountDrop(DropCause::BadSystemMessage);
        return false;
      }
      return clock_.Take(static_cast<int32_t>(ReadU32(d)), ReadF64(d + 4), d + 13, d[12], GetTime());
    }
    default:
      CountDrop(DropCause::BadSystemMessage);  // no such kind
      return false;
  }
}

bool WinsockTransport::ReplyAllowed(const NetAddress& to, int32_t request_bytes, int32_t bytes) {
  const int64_t now = plat::NowMicros();
  reply_credit_.Credit(to.ip, request_bytes, now);
  if (reply_credit_.Available(to.ip, now) >= bytes && reply_budget_.Spend(to.ip, bytes, now)) {
    reply_credit_.Charge(to.ip, bytes, now);
    return true;
  }
  CountLimit(Limit::ReplyBudget);
  return false;
}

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

void WinsockTransport::AdoptNodeRecord(int32_t id) {
  LockNodeTable();
  NodeRecord* r = FindNodeRecord(id);
  if (r) {
    plat::MutexGuard g(own_record_mutex_);
    own_record_.CopyFrom(*r);
  }
  UnlockNodeTable();
}

void WinsockTransport::ReceiveNodeRecord(const uint8_t* payload, int32_t length) {
  NodeRecord rec;
  if (!DeserializeNodeRecord(payload, length, rec)) {
    CountDrop(DropCause::BadSystemMessage);
    return;
  }
  LockNodeTable();
  if (IsHosting()) {
    // A member may change its own data only; the kind and index stay ours. Members
    // legitimately send other records after a removal: those are ignored quietly.
    if (rec.id == sender_.node_id) {
      CheckMemberNodeRecord(callbacks_, rec);
      if (NodeRecord* r = FindNodeRecord(rec.id)) {
        r->data.CopyFrom(rec.data);
        r->change_counter = 1;  // relayed to everyone in the next exchange pass
      }
    }
    UnlockNodeTable();
    return;
  }
  NodeRecord* r = FindNodeRecord(rec.id);
  if (r) {
    r->data.CopyFrom(rec.data);
    r->kind = rec.kind;
    r->index = rec.index;
    r->change_counter = 0;
  } else if ((r = new (std::nothrow) NodeRecord) != nullptr) {
    r->data.CopyFrom(rec.data);
    r->kind = rec.kind;
    r->id = rec.id;
    r->index = rec.index;
    node_table_.Append(r, true);
    if (r->kind == 2) LinkLocked(r, sender_.remote);
  }
  if (r && r->kind == 2 && GetState() == SessionState::Joined) LinkLocked(r, sender_.remote);
  UnlockNodeTable();
}

void WinsockTransport::NodeDataExchange() {
  int32_t ids[256];
  int32_t n = 0;
  const bool hosting = IsHosting();
  LockNodeTable();
  node_data_countdown_s_ = 0.125;
  node_table_.ForEach([&](NodeRecord* r) {
    if (n < 256 && (hosting || r->kind == 2)) ids[n++] = r->id;
  });
  for (int32_t i = 0; i < n; ++i) SendNodeData(ids[i], false);
  node_table_.ForEach([&](NodeRecord* r) {
    if (r->change_counter > 0) --r->change_counter;
  });
  UnlockNodeTable();
}

void WinsockTransport::SendNodeData(int32_t destination, bool force) {
  NodeRecord own;
  bool have_own = false;
  {
    plat::MutexGuard g(own_record_mutex_);
    if (force || own_record_.change_counter > 0) {
      own.CopyFrom(own_record_);
      have_own = true;
    }
  }
  const int32_t own_id = GetOwnNodeId();
  uint8_t bytes[kMaxNodeRecordPayload];
  LockNodeTable();
  if (have_own) {
    if (NodeRecord* r = FindNodeRecord(own_id)) {
      r->data.CopyFrom(own.data);
      if (r->change_counter < 255) ++r->change_counter;
    }
  }
  if (destination != own_id) {
    node_table_.ForEach([&](NodeRecord* r) {
      if (!force && r->change_counter == 0) return;
      const int32_t len = SerializeNodeRecord(*r, bytes, sizeof bytes);
      if (len == 0) return;
      TransportPacket* p = NewSystemPacket(8, 1, 2, 65535);
      if (!p) return;
      p->SetPayload(bytes, len);
      p->destination->AddNode(destination);
      QueueOutgoing(p);
    });
  }
  UnlockNodeTable();
  if (have_own) {
    plat::MutexGuard g(own_record_mutex_);
    if (own_record_.change_counter > 0) --own_record_.change_counter;
  }
}

int32_t WinsockTransport::SetOwnNodeData(const uint8_t* data, int32_t length) {
  if (length < 0) length = 0;
  // The record must fit one message 8.
  if (length > kMaxNodeRecordPayload - kNodeRecordFixedBytes) length = kMaxNodeRecordPayload - kNodeRecordFixedBytes;
  {
    plat::MutexGuard g(own_record_mutex_);
    own_record_.data.Set(data, length);
    if (own_record_.change_counter < 255) ++own_record_.change_counter;
  }
  NodeDataExchange();
  WakeWorker();
  return 0;
}

int32_t WinsockTransport::GetOwnNodeData(uint8_t* buffer, int32_t capacity, int32_t& length) {
  plat::MutexGuard g(own_record_mutex_);
  length = 0;
  const int32_t n = own_record_.data.Length();
  if (n == 0 || !buffer || capacity < n) return 1;
  std::memcpy(buffer, own_record_.data.Data(), static_cast<size_t>(n));
  length = n;
  return 0;
}

void WinsockTransport::SendClockRequest() {
  TransportPacket* p = NewSystemPacket(14, 0, 3, 500);
  if (!p) return;
  uint8_t b[4];
  WriteU32(b, static_cast<uint32_t>(clock_.Begin(GetTime())));
  p->SetPayload(b, 4);
  p->destination->all_nodes = true;
  QueueOutgoing(p);
  WakeWorker();
}

bool WinsockTransport::GetClockReply(double& estimate, const uint8_t*& data, int32_t& length) {
  return clock_.Reply(GetTime(), estimate, data, length);
}

int32_t WinsockTransport::SearchHosts(const uint8_t* identity48, const char* address_text, int32_t min_interval_ms) {
  ResumeThread();
  if (min_interval_ms * 0.001 > TimeSinceHostSearch()) return 5;
  NetAddress to;
  if (address_text) {
    uint32_t ip = 0;
    if (!plat::ParseIpv4(address_text, ip)) return 1;
    to = NetAddress{ip, params_.base_port};
  }
  found_hosts_.Lock();
  for (NodeInfo* i = found_hosts_.TakeFront(); i; i = found_hosts_.TakeFront()) ReleaseNodeInfo(i);
  found_hosts_.Unlock();
  ResetHostSearchTime();
  search_.Begin(to, address_text == nullptr, GetTime());
  TransportPacket* p = NewSystemPacket(1, 0, 2, 65535);
  if (!p) return 1;
  uint8_t b[52] = {};
  if (identity48) std::memcpy(b, identity48, 48);
  WriteF32(b + 48, static_cast<float>(GetTime()));
  p->SetPayload(b, 52);
  if (address_text) {
    p->destination->AddAddress(to);
  } else {
    p->destination->all_nodes = true;
  }
  QueueOutgoing(p);
  return 0;
}

int32_t WinsockTransport::GetFoundHostCount() {
  plat::MutexGuard g(found_hosts_.GetMutex());
  return found_hosts_.Count();
}

bool WinsockTransport::GetFoundHost(int32_t index, NodeInfo& out) {
  plat::MutexGuard g(found_hosts_.GetMutex());
  const NodeInfo* info = found_hosts_.At(index);
  if (!info) return false;
  out.CopyFrom(*info);
  return true;
}

int32_t WinsockTransport::GetSenderLatency() { return latencies_.Last(sender_.remote.ip); }
