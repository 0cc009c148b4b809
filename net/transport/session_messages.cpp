// The session protocol's system messages: what each kind does on arrival, the
// reply budget that holds a stranger's answers to what it sent, and the hosts our
// search found.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "net/transport/session_protocol.h"
#include "platform/clock.h"

// Acts on session system messages by their numeric kind. PreHandleSystemMessage runs first, for
// effects that must be in place before the main handling: leaving after a refusal, storing an
// announced UDP address, noting a ping's time. HandleSystemMessage then switches on the kind
// again, updates the records or calls the socket side, and sends answers through core_. Both take
// the packet's origin from sender_, a reference to data that must already describe this packet.
// Answers to strangers' searches and pings must pass ReplyAllowed. Hosts answering our search land
// in found_hosts_, whose records come from core_ and go back to it.
SessionProtocol::SessionProtocol(TransportCore& core, SessionSocketSide& side, ConnectionTable& conns,
                                 const SessionSender& sender)
    : core_(core),
      side_(side),
      conns_(conns),
      sender_(sender),
      reply_budget_(TransportCaps::kLogSources, kReplyBurstBytes, kReplyBytesPerSecond),
      reply_credit_(TransportCaps::kLogSources, kReplyBurstBytes, kReplyCreditPerSecond) {}

SessionProtocol::~SessionProtocol() {
  // The records are only borrowed from core_, so core_ must still be usable when this object is
  // destroyed.
  for (NodeInfo* i = found_hosts_.TakeFront(); i; i = found_hosts_.TakeFront()) core_.ReleaseNodeInfo(i);
}

bool SessionProtocol::PreHandleSystemMessage(TransportPacket& packet) {
  switch (packet.Kind()) {
    // Only a payload of exactly two bytes carries a refusal code; with another length the code is
    // 1.
    case 5:
      // The reason is in place before Leave shows state 0 to the caller's thread.
      core_.SetRefusal(packet.payload.Length() == 2 ? ReadU16(packet.payload.Data()) : 1, "");
      side_.Leave();
      return true;
    case 6: {
      if (packet.payload.Length() != 16) return true;  // ignored by the handler too
      const uint8_t* a = packet.payload.Data();
      const NetAddress announced{ReadU32BE(a + 4), ReadU16(a + 2)};
      bool ok = false;
      // Lookup, check and write share one Locked call, so c is not used after the table's lock is
      // released. With no connection for the sender, ok stays false.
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
      const double now = core_.GetTime();
      conns_.Locked([&] {
        if (Connection* c = conns_.FindLocked(sender_.remote)) c->last_ping_s = now;
      });
      return true;
    }
    default:
      return true;
  }
}

bool SessionProtocol::HandleSystemMessage(TransportPacket& packet) {
  const uint8_t* d = packet.payload.Data();
  const int32_t n = packet.payload.Length();
  char address[32];
  core_.GetSenderAddressText(address, sizeof address);
  switch (packet.Kind()) {
    case 1: {  // host search
      bool joinable = false, below = false;
      // The length test comes before the reads of d: the identity takes the first 16 bytes and the
      // stamp bytes 48 to 51, which end exactly at 52.
      if (!core_.IsHosting() || !core_.CanAcceptJoin(joinable, below) || n != 52) return false;
      if (!side_.IdentityMatches(d)) return false;
      uint8_t bytes[NodeInfo::kFixedBytes + NodeInfo::kMaxData];
      NodeInfo info;
      side_.GetLocalNodeInfo(info);
      // Echoes the searcher's own send time, so it can work out the delay from its clock alone and
      // the two clocks need not agree.
      info.stamp = ReadU32(d + 48);
      info.Serialize(bytes, sizeof bytes);
      // Both sizes include the frame prefix and header, so the budget compares whole frames. Over
      // budget, the search counts as handled: no answer goes out and no callback runs.
      if (!ReplyAllowed(sender_.remote, kFramePrefixBytes + kHeaderBytes + n,
                        kFramePrefixBytes + kHeaderBytes + info.SerializedSize()))
        return true;
      TransportPacket* reply = core_.NewSystemPacket(2, 0, 1, 65535);
      if (!reply) return false;
      reply->SetPayload(bytes, info.SerializedSize());
      const bool sent = core_.SendReply(reply);
      if (!sent) std::strncat(address, "--FAILED", sizeof address - std::strlen(address) - 1);
      if (core_.Callbacks()) core_.Callbacks()->OnHostSearchAnswered(address);
      return true;
    }
    case 2: {  // host answer
      // Only to a search of ours, from where it went: anyone else's answers
      // would fill the list with made-up hosts.
      if (!search_.Expected(sender_.remote, core_.GetTime())) return false;
      NodeInfo* info = core_.AcquireNodeInfo();
      if (!info) return false;
      if (!info->Deserialize(d, n)) {
        core_.CountDrop(DropCause::BadSystemMessage);
        core_.ReleaseNodeInfo(info);
        return false;
      }
      const float sent = ReadF32(d);
      const double one_way_d = (core_.GetTime() - sent) * 0.5;
      // Half the round trip: a search sent at 10.0 and answered at 10.5 gives 0.25. A NaN fails
      // both comparisons and becomes -1, as does a value beyond the limits, so the narrowing to
      // float stays in range. The float's bits then replace the stamp, which from here on holds a
      // delay and no longer a send time.
      const float one_way = (one_way_d >= -1.0e30 && one_way_d <= 1.0e30) ? static_cast<float>(one_way_d) : -1.0f;
      std::memcpy(&info->stamp, &one_way, 4);
      // The address comes from the sender, not from the payload, and is the key for spotting a
      // repeated answer below.
      info->address = sender_.remote;
      // FoundHostCount takes the list's mutex itself, so it is called before Lock; the section
      // below uses Count directly. The number passed is the count before this answer is stored.
      if (core_.Callbacks()) core_.Callbacks()->OnHostFound(FoundHostCount(), address, *info);
      found_hosts_.Lock();
      NodeInfo* same = nullptr;
      found_hosts_.ForEach([&](NodeInfo* h) {
        if (!same && h->address == info->address) same = h;
      });
      // A repeated answer refreshes the record in place, so the host keeps its index. Only Append
      // hands info over to the list; the other two branches must release it or the record would
      // leak.
      if (same) {
        same->CopyFrom(*info);
        core_.ReleaseNodeInfo(info);
      } else if (found_hosts_.Count() < TransportCaps::kFoundHosts) {
        found_hosts_.Append(info);
      } else {
        core_.CountLimit(Limit::FoundHosts);
        core_.ReleaseNodeInfo(info);
      }
      found_hosts_.Unlock();
      return true;
    }
    case 3:
      Admit(packet);
      return true;
    case 4: {  // join accepted
      if (n != 2) {
        core_.CountDrop(DropCause::BadSystemMessage);
        return false;
      }
      const int32_t id = ReadU16(d);
      core_.SetOwnNodeId(id);
      side_.AdoptNodeRecord(id);
      if (core_.Callbacks()) core_.Callbacks()->OnJoinResult(1, address);
      core_.SetState(SessionState::Joined);
      return true;
    }
    case 5: {  // join refused (Leave ran already)
      core_.SetState(SessionState::Idle);
      if (core_.Callbacks()) core_.Callbacks()->OnJoinResult(0, address);
      return true;
    }
    case 6:
      return true;  // taken in PreHandleSystemMessage
    case 7: {
      // The node to remove follows from the sender's address, never from the payload, unlike kind
      // 9, which names an id.
      const int32_t id = side_.FindSenderNode();
      if (id != -1) side_.RemoveNode(id);
      return true;
    }
    case 8:
      if (n > kMaxNodeRecordPayload) {
        core_.CountDrop(DropCause::BadSystemMessage);
        return false;
      }
      side_.ReceiveNodeRecord(d, n);
      return true;
    case 9:
      if (n != 4) {
        core_.CountDrop(DropCause::BadSystemMessage);
        return false;
      }
      side_.RemoveNode(static_cast<int32_t>(ReadU32(d)));
      return true;
    case 10: {
      NodeInfo info;
      // Parsed into a temporary first, so a malformed record leaves the local one unchanged.
      if (!info.Deserialize(d, n)) {
        core_.CountDrop(DropCause::BadSystemMessage);
        return false;
      }
      side_.SetLocalNodeInfo(info);
      if (core_.Callbacks()) {
        NodeInfo local;
        // Read back after the store, so the callback gets the record as the socket side now holds
        // it.
        side_.GetLocalNodeInfo(local);
        core_.Callbacks()->OnNodeInfoUpdate(local);
      }
      return true;
    }
    case 11: {  // ping: answer with the same time
      // A linked peer's pings are part of its session; a stranger's are answered
      // within its reply budget and never logged (a flood would fill the log).
      const bool linked = sender_.node_id != -1;
      // The answer carries 4 bytes whatever the ping's length. A 4-byte ping therefore earns just
      // the credit its answer costs, while an empty one earns 4 bytes less and draws the credit
      // down.
      const int32_t frame_bytes = kFramePrefixBytes + kHeaderBytes + 4;
      if (!linked && !ReplyAllowed(sender_.remote, kFramePrefixBytes + kHeaderBytes + n, frame_bytes)) return true;
      TransportPacket* reply = core_.NewSystemPacket(12, 0, 2, 65535);
      if (reply) {
        uint8_t t[4];
        WriteF32(t, n == 4 ? ReadF32(d) : -1.0f);
        reply->SetPayload(t, 4);
        core_.SendReply(reply);
      }
      if (linked) core_.LogFrom(LineKind::Ping, sender_.remote.ip, 0, "Ping Request from %s", address);
      return true;
    }
    case 12: {
      const double t = n == 4 ? ReadF32(d) : -1.0;
      const double ms_d = (core_.GetTime() - t) * 1000.0;
      // A made-up time must not become an out-of-range integer.
      if (!(ms_d >= 0.0 && ms_d < 1.0e9)) {
        core_.CountDrop(DropCause::BadSystemMessage);
        return false;
      }
      const int32_t ms = static_cast<int32_t>(ms_d) / 2;
      // We ping only our connections' peers: a stranger's answer takes no record.
      if (sender_.has_conn && !latencies_.Record(sender_.remote.ip, ms)) core_.CountLimit(Limit::Latencies);
      return true;
    }
    case 13:
      // The qualified name bypasses virtual dispatch: TransportCore's own version runs even if a
      // derived class overrides it.
      return core_.TransportCore::HandleSystemMessage(packet);
    case 14: {  // clock request
      if (n != 4) {
        core_.CountDrop(DropCause::BadSystemMessage);
        return false;
      }
      if (!core_.Callbacks()) return false;
      double value = static_cast<double>(-1.0e38f);
      uint8_t data[255] = {};
      int32_t length = 0;
      if (!core_.Callbacks()->OnClockRequest(packet.sender, value, data, length)) return true;
      // The length is set by the callback. Clamping it to 0..255 lets it fit the single length
      // byte and keeps the copy within out, which holds 13 + 255 bytes.
      if (length < 0) length = 0;
      if (length > 255) length = 255;
      TransportPacket* reply = core_.NewSystemPacket(15, 0, 3, 65535);
      if (!reply) return false;
      uint8_t out[13 + 255];
      std::memcpy(out, d, 4);
      WriteF64(out + 4, value);
      out[12] = static_cast<uint8_t>(length);
      std::memcpy(out + 13, data, static_cast<size_t>(length));
      reply->SetPayload(out, 13 + length);
      core_.SendReply(reply);
      return true;
    }
    case 15: {  // clock answer
      // The n < 13 test must come first, since it makes d[12] readable. The length then has to
      // match exactly: 5 data bytes mean n is 18.
      if (n < 13 || n != 13 + d[12]) {
        core_.CountDrop(DropCause::BadSystemMessage);
        return false;
      }
      // An infinite or NaN value would carry through the additions in ClockExchange into the
      // estimate.
      if (!std::isfinite(ReadF64(d + 4))) {
        core_.CountDrop(DropCause::BadSystemMessage);
        return false;
      }
      return clock_.Take(static_cast<int32_t>(ReadU32(d)), ReadF64(d + 4), d + 13, d[12], core_.GetTime());
    }
    default:
      core_.CountDrop(DropCause::BadSystemMessage);  // no such kind
      return false;
  }
}

bool SessionProtocol::ReplyAllowed(const NetAddress& to, int32_t request_bytes, int32_t bytes) {
  const int64_t now = plat::NowMicros();
  // The request is credited even if the reply is then refused. With 30 bytes of credit, a 40-byte
  // request makes 70: a 60-byte reply can pass and leaves 10, an 80-byte one is refused and the 70
  // stay.
  reply_credit_.Credit(to.ip, request_bytes, now);
  // Order matters: Spend runs only once the credit suffices, so a reply refused for lack of credit
  // uses up none of the per-second budget.
  if (reply_credit_.Available(to.ip, now) >= bytes && reply_budget_.Spend(to.ip, bytes, now)) {
    reply_credit_.Charge(to.ip, bytes, now);
    return true;
  }
  core_.CountLimit(Limit::ReplyBudget);
  return false;
}

int32_t SessionProtocol::FoundHostCount() {
  plat::MutexGuard g(found_hosts_.GetMutex());
  return found_hosts_.Count();
}

bool SessionProtocol::CopyFoundHost(int32_t index, NodeInfo& out) {
  plat::MutexGuard g(found_hosts_.GetMutex());
  const NodeInfo* info = found_hosts_.At(index);
  if (!info) return false;
  // Copied while the mutex is held, because ClearFoundHosts may release the record as soon as it
  // is free.
  out.CopyFrom(*info);
  return true;
}

void SessionProtocol::ClearFoundHosts() {
  found_hosts_.Lock();
  for (NodeInfo* i = found_hosts_.TakeFront(); i; i = found_hosts_.TakeFront()) core_.ReleaseNodeInfo(i);
  found_hosts_.Unlock();
}
