// The sending side of the session messages: the general sender, the session
// subtypes a host or client sends, and this frame's local traffic.
#include <cstdio>
#include <cstring>
#include <string>

#include "common/byte_order.h"
#include "common/trace.h"
#include "engine/vidman.h"
#include "net/NetComm.h"
#include "net/net_comm_impl.h"
#include "net/server_scenes.h"
#include "net/session_subtypes.h"
#include "platform/clock.h"
#include "presentation/message_display.h"
#include "race/event_queue.h"
#include "shell/plrfile.h"

bool NetCommImpl::SendMessage(const EventMessage& m_in, int32_t kind, int32_t node_id, int32_t value) {
  if (!transport) return false;
  if (m_in.Category() == 0) return false;  // what a refused header encoding leaves
  EventMessage m;
  m.Copy(m_in);
  // A full snapshot travels in its 40-byte network form.
  if (m.Category() == event::kVehicleState && m.Subtype() == 0 && m.Length() == 52 && !m.CompressVehicleState()) {
    ++unsentSnapshots;
    return false;
  }
  const int32_t length = m.PayloadLength();
  uint8_t bytes[event::kRecordBytes];
  WriteU32(bytes, m.header);
  WriteU32(bytes + 4, m.word1);
  std::memcpy(bytes + event::kHeadBytes, m.payload, static_cast<size_t>(length));
  // A host takes result-changing kinds only from the sender's TCP connection.
  const bool reliable = m.Delivery() == event::kGuaranteed || ChangesResult(m.Category(), m.Subtype());
  const int32_t channel = kind == session::kKindTraffic ? 1 : kind == session::kKindReply ? 2 : 0;
  const bool immediate = kind == session::kKindReply;
  const int32_t wire_value = value < 0 ? 65535 : value & 0xFFFF;
  return transport->Send(bytes, static_cast<int32_t>(event::kHeadBytes) + length, node_id, reliable, channel,
                         wire_value, immediate) == 0;
}

bool NetCommImpl::SendSessionMessage(int32_t subtype, const uint8_t* payload, int32_t length, int32_t node_id,
                                     int32_t kind) {
  if (length < 0 || length > event::kMaxPayload) return false;
  // Slot 0 for what a host files under the sender's place; the clock check is ordinary.
  const bool slot0 = subtype == session::kChat || subtype == session::kVerifyRequest ||
                     subtype == session::kNextTrack || subtype == session::kCheckReply;
  const int32_t delivery = subtype == session::kClockCheck ? event::kOrdinary : event::kGuaranteed;
  EventMessage m;
  if (!m.EncodeHeader(event::kRaceControl, subtype, length, slot0 ? 0 : event::kNoSlot,
                      EventMessage::FloatBits(static_cast<float>(gVidMan.GetGameTime())), delivery))
    return false;
  if (length) std::memcpy(m.payload, payload, static_cast<size_t>(length));
  return SendMessage(m, kind, node_id, -1);
}

void NetCommImpl::SendLocalTraffic() {
  if (!transport) return;
  const bool throttled = IsServer() && gPlayerFile.throttling.value != 0;
  const int32_t own = transport->GetOwnNodeId();
  int32_t own_place = -1;
  for (int32_t i = 0; i < recordCount; ++i)
    if (recordNodeIds[i] == own && records[i].InGame()) own_place = records[i].place;
  if (IsServer()) {
    // The host's own place is the one its map gives it, whatever its record says.
    const int32_t mapped = PlaceOfNode(own);
    own_place = own_place >= 0 && mapped < kMaxPlaces ? mapped : -1;
  }
  EventMessage m;
  gOutgoingQueue.Rewind();
  while (gOutgoingQueue.Peek(&m)) {
    if (m.Category() == 0) continue;  // a header encoding was refused: nothing to send
    if (m.Delivery() == 1) continue;  // local only
    // A client's posts are all about its own car. The host's name the car they are
    // about (race control's penalties, flags and retirements for every car): given
    // the host's own place, every client would apply them to the wrong car.
    if (!IsServer() && own_place >= 0 && own_place < kMaxPlaces && m.Slot() < kMaxPlaces)
      m.header = (m.header & ~0x3Fu) | static_cast<uint32_t>(own_place);
    const bool guaranteed = m.Delivery() == event::kGuaranteed;
    if (throttled) scheduler.AddMessage(m);
    for (int32_t i = 0; i < recordCount; ++i) {
      const PlayerSlotInfo& r = records[i];
      if (recordNodeIds[i] == own) continue;
      if (!IsServer() && !(r.flags & PlayerSlotInfo::kServerNode)) continue;
      if (!r.InGame() && !guaranteed) continue;
      // The scheduler serves the clients in the game; a loading one still gets what is guaranteed.
      if (throttled && r.InGame()) continue;
      SendMessage(m, session::kKindTraffic, recordNodeIds[i], session::kValueOwn);
    }
  }
  if (throttled) SendScheduled();
}

void NetCommImpl::SendScheduled() {
  const int32_t own = transport->GetOwnNodeId();
  EventMessage m;
  for (int32_t i = 0; i < recordCount; ++i) {
    const int32_t node = recordNodeIds[i];
    if (node == own || !records[i].InGame()) continue;
    scheduler.ScheduleVehicleUpdates(PlaceOfNode(node), node);
    while (scheduler.TakeNext(&m)) SendMessage(m, session::kKindTraffic, node, session::kValueScheduled);
  }
  // Every client had its share: a send without a new receiving frame must not repeat them.
  scheduler.others.clear();
  scheduler.vehicleEvents.clear();
}

void NetCommImpl::RequestVerify() {
  const bool ok = SendSessionMessage(session::kVerifyRequest, nullptr, 0, -1, session::kKindReply);
  NC_TRACE(1, "Sending server OK request (ret=%s)", ok ? "OK" : "ERR");
}

void NetCommImpl::RequestVehicle(const char* vehicle) {
  if (vehicleRequestState == 1) return;  // one at a time
  const size_t n = vehicle ? strnlen(vehicle, 127) : 0;
  if (n == 0) return;
  vehicleRequestState = 1;
  SendSessionMessage(session::kVehicleRequest, reinterpret_cast<const uint8_t*>(vehicle), static_cast<int32_t>(n), -1,
                     session::kKindReply);
}

int32_t NetCommImpl::TakeVehicleRequestResult() {
  const int32_t state = vehicleRequestState;
  if (state == 2 || state == 3) vehicleRequestState = 0;
  return state;
}

void NetCommImpl::AnnounceTrackOpen(bool open) {
  const std::string track = gServerScenes.Current().trackName.substr(0, 63);
  const bool shown = gPlayerFile.fidelityUnilateralNeutralizer.value != 0;
  if (!IsServer()) {
    if (open) {
      openingCountdown_s = 5.0f;
    } else {
      openingCountdown_s = -1.0f;
      trackOpen = false;
    }
    if (!shown) return;
    char line[160];
    std::snprintf(line, sizeof line, "*** The server %s %s", open ? "opened" : "closed", track.c_str());
    gMessageDisplay.PostMessageLine(line, 3, MessageDisplay::kColourByLevel, false);
    AddToChatList(line);
    NC_TRACE(1, "%s", line);
    return;
  }
  SendSessionMessage(open ? session::kOpeningTrack : session::kClosingTrack, nullptr, 0, -1, session::kKindTraffic);
  trackOpen = open;
  const std::string text = open ? "*** Opening " + track : std::string("*** Closing track");
  NC_TRACE(1, "%s", text.c_str());
  if (shown) AddToChatList(text);
}

bool NetCommImpl::SendNextSession(int32_t node_id) {
  uint8_t payload[2 + 4 * kMaxPlaces];
  int32_t length = 1;
  payload[0] = static_cast<uint8_t>(gGame.sessionType);
  if (gGame.sessionType == kSessionRace) {
    const int32_t count = nextSession.count <= kMaxPlaces ? nextSession.count : kMaxPlaces;
    payload[1] = static_cast<uint8_t>(count);
    for (int32_t i = 0; i < count; ++i) WriteU32(payload + 2 + 4 * i, static_cast<uint32_t>(nextSession.nodeIds[i]));
    length = 2 + 4 * count;
  }
  return SendSessionMessage(session::kNextSession, payload, length, node_id, session::kKindTraffic);
}

bool NetCommImpl::SendNextTrack() {
  return SendSessionMessage(session::kNextTrack, nullptr, 0, -1, session::kKindReply);
}
