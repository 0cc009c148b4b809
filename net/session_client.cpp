// The client's rules: the session subtypes only a host sends (next session and track,
// verify, boots, check seeds, vehicle answers, clock checks), the opening and
// next-track countdowns and the clock kept on the host's.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/text_dictionary.h"
#include "common/trace.h"
#include "engine/vidman.h"
#include "frontend/options.h"
#include "net/NetComm.h"
#include "net/chat_text.h"
#include "net/net_comm_impl.h"
#include "net/server_scenes.h"
#include "net/session_subtypes.h"
#include "platform/fs.h"
#include "presentation/message_display.h"
#include "race/dynman.h"
#include "shell/game.h"

// Drains the queue in one call: kNone ends the loop, and other results that carry no message are
// passed over.
void NetCommImpl::ReceiveAsClient() {
  for (;;) {
    EventMessage m;
    int32_t sender = -1;
    bool reliable = false;
    const Received r = ReceiveOne(m, sender, reliable);
    if (r == Received::kNone) break;
    if (r != Received::kMessage) continue;
    // The length is checked here, before a handler reads fields from a race control message.
    if (m.Category() == event::kRaceControl && !SessionLengthAllowed(m.Subtype(), m.Length())) {
      ++droppedMalformed;
      continue;
    }
    peerTiming.OnReceive(m, gVidMan.GetGameTime());
    HandleSessionMessage(m);
  }
}

bool NetCommImpl::HandleClientSubtype(const EventMessage& m) {
  const int32_t subtype = m.Subtype();
  switch (subtype) {
    case session::kNextSession:
      OnNextSession(m);
      return true;
    case session::kVerify:
      NC_TRACE(1, "Received server verify, setting self as ready...");
      // The payload starts with a 32-bit place, followed by one float per slot, so slot 3's best
      // lap is at offset 16. A read that stores nothing leaves -1.
      for (int32_t i = 0; i < kMaxPlaces; ++i) {
        float t = -1.0f;
        m.ReadF32(4 + 4 * i, &t);
        gDynMan.slots[i].scoring.bestLap = t;
      }
      {
        uint32_t place = 0xFFFFFFFFu;
        m.ReadU32(0, &place);
        SetSelfAsReady(static_cast<int32_t>(place));
      }
      return true;
    case session::kNextTrack:
      OnNextTrack();
      return true;
    case session::kBoot:
      OnBoot(m);
      return true;
    case session::kCheckSeeds:
      // The seeds are kept in members, so a later SendCheckReply can still use them if this one is
      // refused because the track is not open yet.
      m.ReadU8(0, &checkSeeds[0]);
      m.ReadU8(1, &checkSeeds[1]);
      SendCheckReply(true);
      return true;
    case session::kVehicleAccepted:
    case session::kVehicleRefused:
      vehicleRequestState = subtype == session::kVehicleAccepted ? 2 : 3;
      return true;
    case session::kClockCheck:
      OnClockCheck(m);
      return true;
    default:
      return true;  // a host's subtype: consumed without effect
  }
}

void NetCommImpl::OnNextSession(const EventMessage& m) {
  // What arrived, and no more: the type, then a count bounded by the ids present.
  NextSessionBlock block;
  uint8_t type = kSessionNone;
  m.ReadU8(0, &type);
  block.sessionType = type;
  uint8_t count = 0;
  if (m.ReadU8(1, &count)) {
    // The count byte is only a claim. With a 14-byte payload there is room for (14 - 2) / 4 = 3
    // ids, so a count of 40 is cut to 3 and the loop reads no id that did not arrive.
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
  // The message line is the fallback for when the front end does not take the notice.
  if (!gOptions.ShowFrontEndNotice(gTextDictionary.Translate("Next session"), 2.0f, false))
    gMessageDisplay.PostMessageLine(gTextDictionary.Translate("Next session"), 3, MessageDisplay::kColourByLevel,
                                    false);
  nextSessionCountdown_s = 5.0f;
}

void NetCommImpl::OnNextTrack() {
  // A repeated message must not restart the countdown, or a host that keeps sending it would
  // postpone the switch each time.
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
  // The boot names a node. If it is this one, the client leaves the session; otherwise it only
  // announces the removal, and says nothing when the node has no known name.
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
    // A long frame counts for at most 0.5 s, so a 3 s loading stall cannot use up the 5 s
    // countdown; a zero frame still counts 0.01 s, so the countdown always ends.
    const float step = dt < 0.01f ? 0.01f : (dt > 0.5f ? 0.5f : dt);
    NC_TRACE(2, "Applying frame time %.3f toward opening track (%.3f)", static_cast<double>(step),
             static_cast<double>(openingCountdown_s));
    openingCountdown_s -= step;
    if (openingCountdown_s <= 0.0f) {
      trackOpen = true;
      openingCountdown_s = -1.0f;
    }
  }
  // Each expiry does one of two things. With a switch pending it moves to the host's track;
  // otherwise it compares tracks and only marks a difference, so the move follows one 12.5 s
  // period later. Unreadable host settings leave the countdown below zero, which makes the next
  // call try again.
  nextTrackCountdown_s -= dt;
  if (nextTrackCountdown_s >= 0.0f) return;
  SessionSettings record;
  if (!ReadHostSettings(record)) return;  // tried again next Update
  if (nextTrackPending) {
    // Runs before the host's record is applied to the settings.
    UpdateChampionshipAfterSession();
    record.ApplyToSettings();
    const int32_t scene = gServerScenes.FindByFileBase(record.track);
    // A track with no matching scene here leaves the current scene in place, and the comparison
    // below can then mark a switch again.
    if (scene >= 0) gServerScenes.MakeCurrent(scene);
    gOptions.SkipNextFrontEnd();
    frontEndPage.Assign("2003_MULTI_CLIENT_MONITOR");
    nextTrackPending = false;
  } else {
    char current[32];
    SceneTrackBase(gServerScenes.Current().file.c_str(), current);
    // One byte longer than the field and zeroed, so the compare finds an end even when the name
    // fills the field.
    char track[sizeof record.track + 1] = {};
    std::memcpy(track, record.track, sizeof record.track);
    if (plat::CompareNoCase(current, track) != 0) nextTrackPending = true;
  }
  nextTrackCountdown_s = 12.5f;
}

void NetCommImpl::StepClientClock(float dt) {
  if (!transport) return;
  pingCountdown_s -= dt;
  if (pingCountdown_s < 0.0f) {
    // No request goes out while a track switch is pending, but the period restarts all the same.
    // Replies are polled below on every call, which also picks up the answer to the opening
    // countdown's request.
    if (!nextTrackPending) {
      transport->SendClockRequest();
      ++clockRequests;
    }
    pingCountdown_s = pingPeriod_s;
  }
  double server_time = 0.0;
  const uint8_t* data = nullptr;
  int32_t length = 0;
  if (transport->GetClockReply(server_time, data, length)) ApplyClockReply(server_time, data, length);
}

void NetCommImpl::ApplyClockReply(double t, const uint8_t* data, int32_t length) {
  // A value that is no time would become the clock or be slewed into it.
  if (!std::isfinite(t)) {
    ++droppedClockReplies;
    return;
  }
  // The first data byte is the host's session type. It is acted on only when it is below
  // kSessionNone and differs from the local type, so repeated replies do not restart the session.
  if (data && length > 0 && data[0] < kSessionNone && data[0] != gGame.sessionType) {
    sessionChangeInProgress = true;
    // The front-end screens issue shows the post-race monitor here when the front end is not active.
    gGame.SetSession(data[0]);
    gOptions.RequestRestartPopup();
    pingCountdown_s = 2.0f;
  }
  const double d = t - gVidMan.GetGameTime();
  const char* text = gTextDictionary.Translate("Synchronizing game");
  // An error over 1 s is jumped in full, physics ticks included, and any pending correction is
  // dropped because the jump already covers it.
  if (std::fabs(d) > 1.0) {
    gDynMan.SyncPhysicsTicks(t);
    gVidMan.SetGameTime(t, false);
    pendingCorrection_s = 0.0;
    gMessageDisplay.PostMessageLine(text, 3, MessageDisplay::kColourByLevel, false);
    ++clockJumps;
  } else if (std::fabs(d) > 0.5) {
    // Between 0.5 and 1 s the clock jumps only part of the way and leaves half a second pending.
    // With the host at 100.8 and the local clock at 100.0, d is 0.8, the clock is set to 100.3,
    // 0.5 stays pending and the message shows 300 ms. With d = -0.8 the signs are reversed.
    const double half = d > 0.0 ? 0.5 : -0.5;
    gVidMan.SetGameTime(t - half, false);
    pendingCorrection_s = half;
    const int32_t jump_ms = static_cast<int32_t>(std::lround((std::fabs(d) - 0.5) * 1000.0)) * (d > 0.0 ? 1 : -1);
    char line[160];
    std::snprintf(line, sizeof line, "%s (%d ms)", text, jump_ms);
    gMessageDisplay.PostMessageLine(line, 3, MessageDisplay::kColourByLevel, false);
    ++clockJumps;
  } else {
    pendingCorrection_s = d;
  }
}

void NetCommImpl::OnClockCheck(const EventMessage& m) {
  int16_t units = 0;
  if (!m.ReadS16(0, &units)) return;
  const double y = units * session::kClockCheckUnit_s;
  for (int32_t i = 0; i < recordCount; ++i) {
    // Only the server's own record counts, and without a median latency for it the tolerance stays
    // as it is.
    if (!(records[i].flags & PlayerSlotInfo::kServerNode)) continue;
    float latency = 0.0f;
    if (!peerTiming.MedianLatency(PlaceOfNode(recordNodeIds[i]), latency, true)) continue;
    // Compares the host's value with the latency measured here. A gap beyond the tolerance, or a
    // negative value on either side, brings the next clock request to 1 s away and widens the
    // tolerance, so a noisy connection does not trigger requests forever.
    if (std::fabs(y - latency) > clockTolerance_s || y < 0.0 || latency < 0.0f) {
      pingCountdown_s = 1.0f;
      clockTolerance_s += 0.025f;
    } else {
      // Agreement narrows the tolerance by 5 percent, within 0.0005 to 0.01 per check and never
      // below 0.01: 0.1 becomes 0.095, while 0.3 loses the capped 0.01 and becomes 0.29.
      const float step = std::clamp(clockTolerance_s * 0.05f, 0.0005f, 0.01f);
      clockTolerance_s = std::max(0.01f, clockTolerance_s - step);
    }
  }
}
