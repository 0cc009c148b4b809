// The socket transport's node data exchange and the session's upkeep. Admission
// and the system messages are the session protocol's (session_protocol.h); our
// clock requests are in session_clock.cpp, our host search in session_search.cpp.
#include <cstring>
#include <new>

#include "net/transport/member_record_check.h"
#include "net/transport/socket_transport.h"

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
    if (r->kind == 2) session_.LinkLocked(r, sender_.remote);
  }
  if (r && r->kind == 2 && GetState() == SessionState::Joined) session_.LinkLocked(r, sender_.remote);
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
