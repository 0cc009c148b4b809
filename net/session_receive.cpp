// The receiving side of the session messages both roles share: taking the frame's
// messages from the transport, received vehicle states, the queue rule and the
// dispatch of the session subtypes to the role's rules (session_host.cpp,
// session_client.cpp).
#include <cstdint>

#include "common/trace.h"
#include "net/net_comm_impl.h"
#include "net/session_subtypes.h"
#include "race/dynman.h"
#include "race/event_dispatch.h"
#include "race/event_queue.h"
#include "shell/game.h"

namespace {
uint64_t gInvalidOwnerTraces = 0;
}  // namespace

void NetCommImpl::ReceiveMessages() {
  if (!transport) return;
  if (IsServer())
    ReceiveAsHost();
  else
    ReceiveAsClient();
}

NetCommImpl::Received NetCommImpl::ReceiveOne(EventMessage& m, int32_t& sender, bool& reliable) {
  uint8_t buffer[event::kRecordBytes];
  int32_t length = static_cast<int32_t>(sizeof buffer);
  // A message too long for the buffer or without payload is gone once reported: it
  // is counted and the receiving goes on, so one bad sender cannot hold back the
  // rest of the frame's messages, nor let them pile up in the transport.
  const int32_t r = transport->Receive(buffer, length, sender, reliable);
  if (r == TransportLink::kTooLong) {
    ++droppedTooLong;
    return Received::kSkipped;
  }
  if (r == TransportLink::kNoPayload) {
    ++droppedNoPayload;
    return Received::kSkipped;
  }
  if (r != TransportLink::kReceived) return Received::kNone;
  silenceTimer_s = 0.0f;
  if (length < 0 || !EventMessage::FromBytes(buffer, static_cast<size_t>(length), sender, &m) ||
      length != static_cast<int32_t>(event::kHeadBytes) + m.Length()) {
    ++droppedMalformed;
    return Received::kMalformed;
  }
  return Received::kMessage;
}

bool NetCommImpl::QueueReceived(const EventMessage& m) {
  if (m.Delivery() == event::kGuaranteed || (!nextTrackPending && m.SessionType() == gGame.sessionType))
    return gIncomingQueue.PostReceived(m);
  return false;
}

bool NetCommImpl::HandleSessionMessage(const EventMessage& in) {
  EventMessage m;
  m.Copy(in);
  const int32_t category = m.Category();
  const int32_t subtype = m.Subtype();
  if (category == event::kVehicleState && (subtype == 0 || subtype == 7)) {
    if (subtype == 0 && m.Length() == 40) m.ExpandVehicleState();
    const int32_t slot = m.Slot();
    if (slot < DynMan::kSlotCount) {
      VehicleSlot& s = gDynMan.slots[slot];
      s.networkTime = m.Time();
      if (subtype == 0 && s.dynamics.controlMode == 2) {
        const bool on = gGame.sessionType != kSessionQualify && (m.payload[7] & 1) != 0;
        s.SetActive(on);
        s.SetOnTrack(on);
      }
    } else if (subtype == 0 && LogThisOccurrence(++gInvalidOwnerTraces)) {
      NC_TRACE(2, "received compressed ziploc from unknown or invalid owner");
    }
    return QueueReceived(m);
  }
  if (category != event::kRaceControl) return QueueReceived(m);
  switch (subtype) {
    case 0:
    case 1:
      return true;
    case session::kChat:
      if (m.Length() == 0) return true;
      return OnChat(m);
    case session::kNextSession:
    case session::kVerifyRequest:
    case session::kVerify:
    case session::kNextTrack:
    case session::kBoot:
    case session::kCheckSeeds:
    case session::kCheckReply:
    case session::kVehicleRequest:
    case session::kVehicleAccepted:
    case session::kVehicleRefused:
    case session::kClockCheck:
      // Each role's file acts on its own subtypes and consumes the other's.
      return IsServer() ? HandleHostSubtype(m) : HandleClientSubtype(m);
    default:
      return QueueReceived(m);
  }
}
