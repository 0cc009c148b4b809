/*
 * Drives the network layer through the game's phases: Enter creates the transport, Init and
 * Restart prepare the event and its sessions, ProcessIncoming, Update and SendUpdates do the frame
 * work, and Post and Exit take it down. Much of this is skipped in network mode 0. Most hooks
 * first publish the game time and session type under a lock, from which the transport's worker
 * thread answers clock requests. The justInitialised flag links Init and Restart to the next
 * connected Update, which announces readiness or requests verification.
 */
#include "net/net_comm_impl.h"

#include <cstdio>

#include "common/trace.h"
#include "engine/vidman.h"
#include "frontend/options.h"
#include "race/event_dispatch.h"
#include "shell/plrfile.h"
#include "presentation/message_display.h"
#include "common/text_dictionary.h"

namespace {
constexpr const char* kProductTitle = "Stellwyn";
constexpr float kProductVersion = 1.002f;
constexpr float kConnectionLostWait_s = 5.0f;
}  // namespace

NetCommImpl::~NetCommImpl() {
  if (transport) DestroyTransportLink(transport);
}

void NetCommImpl::ClearTables() {
  // Uses -1 for an empty entry in the node and place tables.
  for (int32_t i = 0; i < kMaxRecords; ++i) {
    records[i].Clear();
    recordNodeIds[i] = -1;
  }
  for (int32_t i = 0; i < kMaxPlaces; ++i) {
    placeToNode[i] = -1;
    nodeToPlace[i] = -1;
    placeMapCopy[i] = -1;
  }
  recordCount = 0;
}

// Reading the mode can change it: 4 becomes 3 once the transport reports the join complete. Code
// that reads networkMode directly can still see 4.
int32_t NetCommImpl::GetNetworkMode() {
  if (networkMode == 4 && TransportState() == TransportLink::kJoined) networkMode = 3;
  return networkMode;
}

void NetCommImpl::Enter() {
  NC_TRACE(2, "Entered NetComm::Enter()");
  TransportLinkParams params;
  params.basePort = gPlayerFile.portStart.value;
  // Three decimals give "Stellwyn 1.002", the same text MakeIdentity holds as a literal.
  std::snprintf(params.title, sizeof params.title, "%s %.3f", kProductTitle, static_cast<double>(kProductVersion));
  transport = CreateTransportLink(params, this);
  transportAvailable = transport ? 1 : 0;
  if (!transport) NC_TRACE(1, "NetComm: the packet transport could not be created");
  serverBrowser.Init();
}

void NetCommImpl::Setup() {
  NC_TRACE(2, "Entered NetComm::Setup()");
  // Comes before the skip check, so a missing transport forces mode 0 even when the front end is
  // skipped.
  if (!transportAvailable) networkMode = 0;
  if (gOptions.IsSkipRequested()) return;
  if (gPlayerFile.settingsType.value != PlayerFile::kMulti) {
    networkMode = 0;
  } else {
    // No computer drivers in a network session.
    gPlayerFile.opponents[PlayerFile::kCurrent].SetClamped(0);
    gPlayerFile.opponents[PlayerFile::kMulti].SetClamped(0);
  }
}

void NetCommImpl::Init() {
  PublishClock();
  NC_TRACE(2, "Entered NetComm::Init()");
  pendingCorrection_s = 0.0;
  if (GetNetworkMode() == 0) return;
  // The play-mode word: bit 0 holds race-control authority, which a client follows.
  gGame.controlFlags = IsServer() ? 3 : 2;
  if (!gOptions.IsSkipRequested()) {
    // A dedicated server has no player: its "[Server]" record stays.
    if (!IsDedicatedServer()) WriteLocalSlotInfo(OwnPlayerRecord());
    connectionLostCountdown_s = kConnectionLostWait_s;
  }
  justInitialised = true;
  nextSession = NextSessionBlock{};

  PlayerFile& p = gPlayerFile;
  // Must precede the server block, which copies this rate into the host's limit.
  p.netDataRate.SetClamped(DataRateForConnection(p.netConnectionType.value));
  if (IsServer()) {
    scheduler.Reset(p.netConnectionType.value);
    scheduler.SetBandwidth(p.throttleUpstreamOverride.value);
    // The host's limit takes the client setting's value, default and range (its key stays).
    p.netDataRateMax.value = p.netDataRate.value;
    p.netDataRateMax.defaultValue = p.netDataRate.defaultValue;
    p.netDataRateMax.minimum = p.netDataRate.minimum;
    p.netDataRateMax.maximum = p.netDataRate.maximum;
  }
  if (transport) transport->SetBundleLimit(p.netFlushThreshold.value);
  connectionLostShown = false;
  if (IsServer()) serverBrowser.StartReporting();
}

void NetCommImpl::Restart() {
  PublishClock();
  if (GetNetworkMode() == 0) return;
  // The first Restart after Init clears the slot tables and rebuilds the player list. If an Update
  // has consumed the flag since, the tables are kept and the flag is set again, so the next
  // connected Update repeats the ready or verify step.
  if (justInitialised) {
    ClearSlotTables();
    RefreshPlayerList(true);
  } else {
    justInitialised = true;
  }
  if (IsServer()) {
    // Joins are closed for a race, and for qualifying when the player file asks for it; other
    // session types open them.
    const int32_t t = gGame.sessionType;
    const bool closed_qualify = t == kSessionQualify && gPlayerFile.closedMpQualifySessions.value != 0;
    SetJoinable(t != kSessionRace && !closed_qualify);
  }
  const PlayerFile& p = gPlayerFile;
  int32_t rate = p.netDataRateMax.value;
  // The cap is the client rate but at least 4. With a limit of 30 and a client rate of 2, the rate
  // becomes 4 and the interval 0.25 s. The floor of 1 keeps the division below from hitting zero.
  const int32_t cap = p.netDataRate.value > 4 ? p.netDataRate.value : 4;
  if (rate > cap) rate = cap;
  if (rate < 1) rate = 1;
  sendInterval_s = 1.0f / static_cast<float>(rate);
  silenceTimer_s = 0.0f;
  nextSessionCountdown_s = 0.0f;
  peerTiming.Reset(true);
  for (VehicleStateInterpolator& i : interpolators) i.Reset();
  pendingCorrection_s = 0.0;
  clockCheckTimer_s = 0.0f;
  if (!IsServer()) clockTolerance_s = 0.01f;
  serverBrowser.Heartbeat();
}

void NetCommImpl::ProcessIncoming() {
  PublishClock();
  if (GetNetworkMode() == 0 || !transport) return;
  transport->Flush(256);
  ReceiveMessages();
  DropLateCars();
}

void NetCommImpl::Update() {
  PublishClock();
  if (GetNetworkMode() == 0) return;
  const float dt = static_cast<float>(gVidMan.frameTime);
  // On a server with at most one record the silence timer stands still.
  if (!IsServer() || recordCount > 1) silenceTimer_s += dt;

  if (TransportState() != 0) {
    RefreshPlayerList(false);
    UpdateSlots();
    peerTiming.Tick(dt);
    if (justInitialised) {
      if (IsServer()) SetSelfAsReady(-1);
      else RequestVerify();
      justInitialised = false;
      // Reopens the track that StartNextEvent announced as closed; trackOpen keeps it from being
      // announced again.
      if (IsServer() && !trackOpen) AnnounceTrackOpen(true);
    }
    if (IsServer()) {
      RemoveBootedNodes();
      RemoveUnverifiedNodes();
      ComparePendingCheckReplies();
      SendClockChecks(dt);
    }
    if (GetNetworkMode() == 3) StepClientCountdowns(dt);
  } else {
    gMessageDisplay.PostMessageLine(gTextDictionary.Translate("Connection lost"), 1, MessageDisplay::kColourByLevel,
                                    false);
    // Starts at 5 s in Init and runs down only in frames without a connection; Restart does not
    // refill it.
    connectionLostCountdown_s -= dt;
    // Returning the front end to the lobby comes with the front-end issues.
  }
  chatRepeatTimer_s += dt;
  MoveChatList();
  if (IsServer()) serverBrowser.ProcessQueries();
  HandleQuickChat();
  HandleChatInput();
}

void NetCommImpl::SendUpdates() {
  PublishClock();
  if (GetNetworkMode() != 0 && transport) {
    SendLocalTraffic();
    transport->Flush(0);
  }
  // Cleared only after the traffic went out, so this frame's sending still sees a change begun by
  // StartNextSession.
  sessionChangeInProgress = false;
  // A session the host's clock answer names holds the flag until the next frame's send.
  if (GetNetworkMode() == 3) StepClientClock(static_cast<float>(gVidMan.frameTime));
}

void NetCommImpl::Post() {
  PublishClock();
  NC_TRACE(2, "Entered NetComm::Post()");
  CloseChatInput();
  // When the front end is skipped, the session, the peers' drop counts and server reporting all
  // carry on into the next event.
  if (gOptions.IsSkipRequested()) return;
  if (GetNetworkMode() != 0) LeaveSession();
  for (PeerState& p : peers.All()) {
    // The summary has to be written before the counters are zeroed.
    senderDrops.WriteSummary(p);
    for (uint64_t& n : p.drops) n = 0;
  }
  senderDrops.Clear();
  serverBrowser.StopReporting();
  if (transport) transport->Suspend();
  if (autoHostRequest || autoJoinRequest) gOptions.RequestFrontEndQuit();
}

void NetCommImpl::Exit() {
  NC_TRACE(2, "Entered NetComm::Exit()");
  if (transport) DestroyTransportLink(transport);
  transportAvailable = 0;
  serverBrowser.Shutdown();
}

void NetCommImpl::PublishClock() {
  PublishPlaceMap();
  // The lock keeps time and session type a matching pair for OnClockRequest.
  plat::MutexGuard guard(clockAnswerLock);
  clockAnswer_s = gVidMan.GetGameTime();
  clockAnswerSession = gGame.sessionType;
}

bool NetCommImpl::OnClockRequest(int32_t, double& value, uint8_t* data, int32_t& data_length) {
  // On the transport's worker thread: the game time and session type the game
  // thread last handed over (the race clock moves only between NetComm's hooks).
  plat::MutexGuard guard(clockAnswerLock);
  // This is the value from the latest hook, so it can lag the running game time slightly.
  value = clockAnswer_s;
  if (data) data[0] = static_cast<uint8_t>(clockAnswerSession);
  // The extra data is one byte, the session type; the length is 1 even when data is null.
  data_length = 1;
  return true;
}
