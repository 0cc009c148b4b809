// The receiving side of the session messages: the receive step with its checks,
// the dispatcher of the session subtypes, the queue rule and a host's relay.
#include <cmath>
#include <cstring>
#include <string>

#include "common/byte_order.h"
#include "common/text_dictionary.h"
#include "common/trace.h"
#include "engine/vidman.h"
#include "frontend/options.h"
#include "net/NetComm.h"
#include "net/net_comm_impl.h"
#include "net/server_scenes.h"
#include "net/session_subtypes.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "presentation/message_display.h"
#include "race/dynman.h"
#include "race/event_dispatch.h"
#include "race/event_queue.h"
#include "shell/plrfile.h"

namespace {
uint64_t gInvalidOwnerTraces = 0;
}  // namespace

void NetCommImpl::ReceiveMessages() {
  if (!transport) return;
  const bool host = IsServer();
  if (host && gPlayerFile.throttling.value != 0) {
    scheduler.BeginFrame();
    for (int32_t p = 0; p < DynMan::kSlotCount; ++p)
      if (gDynMan.slots[p].dynamics.controlMode != -1) scheduler.SetPresent(p);
  }
  uint8_t buffer[event::kRecordBytes];
  // A message too long for the buffer or without payload is gone once reported: it
  // is counted and the receiving goes on, so one bad sender cannot hold back the
  // rest of the frame's messages, nor let them pile up in the transport.
  for (;;) {
    int32_t length = static_cast<int32_t>(sizeof buffer);
    int32_t sender = -1;
    bool reliable = false;
    const int32_t r = transport->Receive(buffer, length, sender, reliable);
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
    const int64_t now_us = plat::NowMicros();
    EventMessage m;
    if (length < 0 || !EventMessage::FromBytes(buffer, static_cast<size_t>(length), sender, &m) ||
        length != static_cast<int32_t>(event::kHeadBytes) + m.Length()) {
      ++droppedMalformed;
      if (host) CountDrop(sender, SenderDrop::kBadSize, now_us);
      continue;
    }
    if (host) {
      if (IsBooted(sender)) {
        CountDrop(sender, SenderDrop::kBooted, now_us);
        continue;
      }
      // The host files what it receives under the sender's place, whatever the sender wrote.
      const int32_t place = PlaceOfNode(sender);
      m.header = (m.header & ~0x3Fu) | static_cast<uint32_t>(place);
      SenderDrop cause = SenderDrop::kNotAllowed;
      bool ok = true;
      if (!std::isfinite(m.Time())) {
        ok = false;
        cause = SenderDrop::kNotFinite;
      } else if (m.Delivery() == event::kGuaranteed && !reliable) {
        ok = false;
        cause = SenderDrop::kUnreliable;
      } else if (!reliable && ChangesResult(m.Category(), m.Subtype())) {
        // A datagram carries its sender's address, which anyone can write.
        ok = false;
        cause = SenderDrop::kByDatagram;
      } else if (m.Category() == event::kRaceControl && !SessionLengthAllowed(m.Subtype(), m.Length())) {
        ok = false;
        cause = SenderDrop::kBadLength;
      } else {
        ok = ClientMaySend(m, place < kMaxPlaces ? place : -1, true, &cause) && WithinRelayBudget(m, sender, now_us, &cause);
      }
      if (!ok) {
        CountDrop(sender, cause, now_us);
        continue;
      }
    } else if (m.Category() == event::kRaceControl && !SessionLengthAllowed(m.Subtype(), m.Length())) {
      ++droppedMalformed;
      continue;
    }
    peerTiming.OnReceive(m, gVidMan.GetGameTime());
    HandleSessionMessage(m);
  }
  if (host) RelayReceived();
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
  const bool host = IsServer();
  switch (subtype) {
    case 0:
    case 1:
      return true;
    case session::kNextSession:
      if (!host) OnNextSession(m);
      return true;
    case session::kVerifyRequest:
      if (host) AnswerVerify(m.origin);
      return true;
    case session::kVerify:
      if (!host) {
        NC_TRACE(1, "Received server verify, setting self as ready...");
        for (int32_t i = 0; i < kMaxPlaces; ++i) {
          float t = -1.0f;
          m.ReadF32(4 + 4 * i, &t);
          gDynMan.slots[i].scoring.bestLap = t;
        }
        uint32_t place = 0xFFFFFFFFu;
        m.ReadU32(0, &place);
        SetSelfAsReady(static_cast<int32_t>(place));
      }
      return true;
    case session::kNextTrack:
      if (!host) OnNextTrack();
      return true;
    case session::kChat:
      if (m.Length() == 0) return true;
      return OnChat(m);
    case session::kBoot:
      if (!host) OnBoot(m);
      return true;
    case session::kCheckSeeds:
      if (!host) {
        m.ReadU8(0, &checkSeeds[0]);
        m.ReadU8(1, &checkSeeds[1]);
        SendCheckReply(true);
      }
      return true;
    case session::kCheckReply:
      if (host) CompareCheckReply(m);
      return true;
    case session::kVehicleRequest:
      if (host) AnswerVehicleRequest(m);
      return true;
    case session::kVehicleAccepted:
    case session::kVehicleRefused:
      if (!host) vehicleRequestState = subtype == session::kVehicleAccepted ? 2 : 3;
      return true;
    case session::kClockCheck:
      if (!host) OnClockCheck(m);
      return true;
    default:
      return QueueReceived(m);
  }
}

void NetCommImpl::RelayReceived() {
  if (!transport) return;
  const int32_t own = transport->GetOwnNodeId();
  // With "Throttling" the scheduler chooses what each client gets when sending.
  const bool throttled = gPlayerFile.throttling.value != 0;
  const int32_t value = session::kValueRelay;
  bool relayed = false;
  EventMessage m;
  gIncomingQueue.Rewind();
  while (gIncomingQueue.Peek(&m)) {
    if (m.origin == event::kLocalOrigin) continue;
    if (throttled) {
      scheduler.AddMessage(m);
      continue;
    }
    for (int32_t i = 0; i < recordCount; ++i) {
      const int32_t node = recordNodeIds[i];
      if (node == own || node == m.origin || !records[i].InGame()) continue;
      relayed = SendMessage(m, session::kKindTraffic, node, value) || relayed;
    }
  }
  if (relayed && !throttled && gPlayerFile.netLazyFlush.value == 0 && gPlayerFile.netDataRate.value > 8)
    transport->Flush(0);
}

void NetCommImpl::OnNextSession(const EventMessage& m) {
  // What arrived, and no more: the type, then a count bounded by the ids present.
  NextSessionBlock block;
  uint8_t type = kSessionNone;
  m.ReadU8(0, &type);
  block.sessionType = type;
  uint8_t count = 0;
  if (m.ReadU8(1, &count)) {
    const int32_t present = (m.PayloadLength() - 2) / 4;
    int32_t n = count < kMaxPlaces ? count : kMaxPlaces;
    if (n > present) n = present;
    for (int32_t i = 0; i < n; ++i) {
      uint32_t id = 0;
      m.ReadU32(2 + 4 * i, &id);
      block.nodeIds[i] = static_cast<int32_t>(id);
    }
    block.count = static_cast<uint8_t>(n);
  }
  nextSession = block;
  SetSelfLoading();
  pingCountdown_s = 1.5f;
  if (!gOptions.ShowFrontEndNotice(gTextDictionary.Translate("Next session"), 2.0f, false))
    gMessageDisplay.PostMessageLine(gTextDictionary.Translate("Next session"), 3, MessageDisplay::kColourByLevel,
                                    false);
  nextSessionCountdown_s = 5.0f;
}

void NetCommImpl::OnNextTrack() {
  if (!nextTrackPending) {
    nextTrackPending = true;
    nextTrackCountdown_s = 12.5f;
  }
  if (!gOptions.ShowFrontEndNotice(gTextDictionary.Translate("Next Track"), 2.0f, false))
    gMessageDisplay.PostMessageLine(gTextDictionary.Translate("Next Track"), 3, MessageDisplay::kColourByLevel, false);
}

void NetCommImpl::OnBoot(const EventMessage& m) {
  uint32_t id = 0;
  if (!m.ReadU32(0, &id)) return;
  const int32_t node = static_cast<int32_t>(id);
  if (transport && node == transport->GetOwnNodeId()) {
    AddToChatList(gTextDictionary.Translate("You have been booted"));
    gMessageDisplay.PostMessageLine(gTextDictionary.Translate("You have been booted"), 3,
                                    MessageDisplay::kColourByLevel, false);
    transport->Leave();  // the network mode stays as it is
    gOptions.ShowFrontEndNotice(gTextDictionary.Translate("You have been booted"), 2.0f, false);
    return;
  }
  PlayerSlotInfo r;
  int32_t index = 0;
  if (!FindSlotInfoByNode(node, r, index) || !r.name[0]) return;
  std::string line = chat::CleanName(r.name, sizeof r.name);
  line += ' ';
  line += gTextDictionary.Translate("was removed from the game");
  gMessageDisplay.PostMessageLine(line.c_str(), 3, MessageDisplay::kColourByLevel, false);
}

void NetCommImpl::StepClientCountdowns(float dt) {
  if (openingCountdown_s >= 0.0f) {
    // Asked once: the countdown stands at exactly 5.0 only before its first step.
    if (openingCountdown_s == 5.0f && !nextTrackPending && transport) {
      transport->SendClockRequest();  // answered through StepClientClock
      ++clockRequests;
    }
    const float step = dt < 0.01f ? 0.01f : (dt > 0.5f ? 0.5f : dt);
    NC_TRACE(2, "Applying frame time %.3f toward opening track (%.3f)", static_cast<double>(step),
             static_cast<double>(openingCountdown_s));
    openingCountdown_s -= step;
    if (openingCountdown_s <= 0.0f) {
      trackOpen = true;
      openingCountdown_s = -1.0f;
    }
  }
  nextTrackCountdown_s -= dt;
  if (nextTrackCountdown_s >= 0.0f) return;
  SessionSettings record;
  if (!ReadHostSettings(record)) return;  // tried again next Update
  if (nextTrackPending) {
    UpdateChampionshipAfterSession();
    record.ApplyToSettings();
    const int32_t scene = gServerScenes.FindByFileBase(record.track);
    if (scene >= 0) gServerScenes.MakeCurrent(scene);
    gOptions.SkipNextFrontEnd();
    frontEndPage.Assign("2003_MULTI_CLIENT_MONITOR");
    nextTrackPending = false;
  } else {
    char current[32];
    SceneTrackBase(gServerScenes.Current().file.c_str(), current);
    char track[sizeof record.track + 1] = {};
    std::memcpy(track, record.track, sizeof record.track);
    if (plat::CompareNoCase(current, track) != 0) nextTrackPending = true;
  }
  nextTrackCountdown_s = 12.5f;
}
