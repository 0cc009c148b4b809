// The session protocol's system messages: what each kind does on arrival, and
// the reply budget that holds a stranger's answers to what it sent.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "net/transport/socket_transport.h"
#include "platform/clock.h"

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
