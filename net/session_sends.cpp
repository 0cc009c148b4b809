// The session messages a host sends now (next session, next track, track opening
// and closing) and the receive drain. Dispatching received messages comes with the
// session-messages issue: until then each is taken, counted and dropped, so a
// joined client's traffic never piles up in the transport.
#include <cstring>
#include <string>

#include "common/byte_order.h"
#include "common/trace.h"
#include "engine/vidman.h"
#include "net/NetComm.h"
#include "net/net_comm_impl.h"
#include "net/server_scenes.h"
#include "net/session_message.h"
#include "race/event_queue.h"
#include "shell/plrfile.h"

void NetCommImpl::ReceiveMessages() {
  if (!transport) return;
  uint8_t buffer[SessionMessage::kMaxBytes];
  // A message too long for the buffer or without payload is gone once reported: it
  // is counted and the drain goes on, so one bad sender cannot hold back the rest
  // of the frame's messages, nor let them pile up in the transport.
  for (;;) {
    int32_t length = static_cast<int32_t>(sizeof buffer);
    int32_t sender = -1;
    const int32_t r = transport->Receive(buffer, length, sender);
    if (r == TransportLink::kTooLong) {
      ++droppedTooLong;
      continue;
    }
    if (r == TransportLink::kNoPayload) {
      ++droppedNoPayload;
      continue;
    }
    if (r != TransportLink::kReceived) break;
    silenceTimer_s = 0.0f;
    ++droppedUnhandled;
  }
}

void NetCommImpl::SendLocalTraffic() {
  if (!transport) return;
  const bool throttled = IsServer() && gPlayerFile.throttling.value != 0;
  const int32_t own = transport->GetOwnNodeId();
  int32_t own_place = -1;
  for (int32_t i = 0; i < recordCount; ++i)
    if (recordNodeIds[i] == own && records[i].InGame()) own_place = records[i].place;
  EventMessage m;
  gOutgoingQueue.Rewind();
  while (gOutgoingQueue.Peek(&m)) {
    if (m.Category() == 0) continue;  // a header encoding was refused: nothing to send
    if (m.Delivery() == 1) continue;  // local only
    if (throttled) {
      scheduler.Queue();
      continue;
    }
    // A full snapshot travels in its compact form (the session-messages issue).
    if (m.Category() == event::kVehicleState && m.Subtype() == 0) {
      ++unsentSnapshots;
      continue;
    }
    uint32_t header = m.header;
    if (own_place >= 0 && own_place < kMaxPlaces && m.Slot() < kMaxPlaces)
      header = (header & ~0x3Fu) | static_cast<uint32_t>(own_place);
    uint8_t bytes[event::kRecordBytes];
    const int32_t length = m.PayloadLength();
    WriteU32(bytes, header);
    WriteU32(bytes + 4, m.word1);
    std::memcpy(bytes + event::kHeadBytes, m.payload, static_cast<size_t>(length));
    const bool guaranteed = m.Delivery() == event::kGuaranteed;
    for (int32_t i = 0; i < recordCount; ++i) {
      const PlayerSlotInfo& r = records[i];
      if (recordNodeIds[i] == own) continue;
      if (!IsServer() && !(r.flags & PlayerSlotInfo::kServerNode)) continue;
      if (!r.InGame() && !guaranteed) continue;
      transport->Send(bytes, static_cast<int32_t>(event::kHeadBytes) + length, recordNodeIds[i], guaranteed, 1, 2000,
                      false);
    }
  }
}

bool NetCommImpl::SendSessionMessage(int32_t subtype, const uint8_t* payload, size_t length, int32_t node_id,
                                     int32_t channel, bool immediate) {
  if (!transport) return false;
  SessionMessage m;
  m.subtype = subtype;
  m.sessionType = gGame.sessionType;
  m.time_s = static_cast<float>(gVidMan.GetGameTime());
  // The next-track message carries slot 0; the others address every car.
  m.slot = subtype == SessionMessage::kNextTrack ? 0 : SessionMessage::kSlotAll;
  if (length > sizeof m.payload) return false;
  if (length) std::memcpy(m.payload, payload, length);
  m.payloadBytes = length;
  uint8_t bytes[SessionMessage::kMaxBytes];
  size_t n = 0;
  if (!m.Write(bytes, sizeof bytes, n)) return false;
  return transport->Send(bytes, static_cast<int32_t>(n), node_id, true, channel, -1, immediate) == 0;
}

void NetCommImpl::AnnounceTrackOpen(bool open) {
  if (!IsServer()) {
    // A client's opening countdown comes with the session-messages issue.
    trackOpen = open && trackOpen;
    return;
  }
  SendSessionMessage(open ? SessionMessage::kOpeningTrack : SessionMessage::kClosingTrack, nullptr, 0, -1, 1, false);
  trackOpen = open;
  std::string text;
  if (open) {
    text = "*** Opening ";
    text += gServerScenes.Current().trackName.substr(0, 63);
  } else {
    text = "*** Closing track";
  }
  NC_TRACE(1, "%s", text.c_str());
  // With "Fidelity Unilateral Neutralizer" set the line also goes to the chat list (the chat issue).
}

bool NetCommImpl::SendNextSession(int32_t node_id) {
  uint8_t payload[2 + 4 * kMaxPlaces];
  size_t length = 1;
  payload[0] = static_cast<uint8_t>(gGame.sessionType);
  if (gGame.sessionType == 7) {
    const int32_t count = nextSession.count <= kMaxPlaces ? nextSession.count : kMaxPlaces;
    payload[1] = static_cast<uint8_t>(count);
    for (int32_t i = 0; i < count; ++i) {
      WriteU32(payload + 2 + 4 * i, static_cast<uint32_t>(nextSession.nodeIds[i]));
    }
    length = 2 + 4 * static_cast<size_t>(count);
  }
  return SendSessionMessage(SessionMessage::kNextSession, payload, length, node_id, 1, false);
}

bool NetCommImpl::SendNextTrack() { return SendSessionMessage(SessionMessage::kNextTrack, nullptr, 0, -1, 2, true); }
