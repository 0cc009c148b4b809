// The session messages a host sends now (next session, next track, track opening
// and closing) and the receive drain. Dispatching received messages comes with the
// session-messages issue: until then each is taken, counted and dropped, so a
// joined client's traffic never piles up in the transport.
#include <cstring>
#include <string>

#include "common/trace.h"
#include "engine/vidman.h"
#include "net/NetComm.h"
#include "net/net_comm_impl.h"
#include "net/server_scenes.h"
#include "net/session_message.h"

void NetCommImpl::ReceiveMessages() {
  if (!transport) return;
  uint8_t buffer[SessionMessage::kMaxBytes];
  for (;;) {
    int32_t length = static_cast<int32_t>(sizeof buffer);
    int32_t sender = -1;
    if (transport->Receive(buffer, length, sender) != TransportLink::kReceived) break;
    silenceTimer_s = 0.0f;
    ++droppedUnhandled;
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
      const uint32_t id = static_cast<uint32_t>(nextSession.nodeIds[i]);
      for (int b = 0; b < 4; ++b) payload[2 + 4 * i + b] = static_cast<uint8_t>(id >> (8 * b));
    }
    length = 2 + 4 * static_cast<size_t>(count);
  }
  return SendSessionMessage(SessionMessage::kNextSession, payload, length, node_id, 1, false);
}

bool NetCommImpl::SendNextTrack() { return SendSessionMessage(SessionMessage::kNextTrack, nullptr, 0, -1, 2, true); }
