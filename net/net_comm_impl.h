// NetComm's implementation: everything the facade forwards to. State is grouped by
// what it serves; the player records and the node-to-place map are the host's view
// of the session.
#pragma once
#include <cstdint>

#include "common/owned_string.h"
#include "net/later_parts.h"
#include "net/player_slot_info.h"
#include "net/server_browser.h"
#include "net/session_settings.h"
#include "net/transport_link.h"
#include "platform/thread.h"
#include "race/state_interpolator.h"
#include "shell/game.h"

class NetComm;

// NetComm's trace lines are written only outside the Game's Run phase.
#define NC_TRACE(level, ...)                                 \
  do {                                                       \
    if (gGame.phase != Game::kRun) SW_TRACE(level, __VA_ARGS__); \
  } while (0)

class NetCommImpl : public TransportEvents {
 public:
  static constexpr int32_t kMaxRecords = 48;
  static constexpr int32_t kMaxPlaces = 48;

  explicit NetCommImpl(NetComm* owner_in) : owner(owner_in) { ClearTables(); }
  ~NetCommImpl() override;
  NetCommImpl(const NetCommImpl&) = delete;
  NetCommImpl& operator=(const NetCommImpl&) = delete;

  // Phases and frame.
  void Enter();
  void Setup();
  void Init();
  void Restart();
  void ProcessIncoming();
  void Update();
  void SendUpdates();
  void Post();
  void Exit();

  int32_t GetNetworkMode();
  bool IsServer() { const int32_t m = GetNetworkMode(); return m == 1 || m == 2; }
  bool IsDedicatedServer() { return GetNetworkMode() == 1 || dedicatedFlag; }
  int32_t TransportState() { return transport ? transport->GetState() : 0; }

  // Session settings.
  void PublishSessionSettings(const SessionSettings& record);
  bool ReadHostSettings(SessionSettings& record);

  // Hosting.
  bool HostSession(const SessionSettings& record, const char* password);
  bool StartNextSession();
  bool StartNextEvent();
  void LeaveSession();
  void SetJoinable(bool joinable);
  void SetSessionPassword(const char* text);

  // Player records.
  void RefreshPlayerList(bool clear_unused);
  void ClearSlotTables();
  bool GetSlotInfo(int32_t index, PlayerSlotInfo& record, int32_t& node_id) const;
  void WriteLocalSlotInfo(const PlayerSlotInfo& record);
  bool ReadLocalSlotInfo(PlayerSlotInfo& record);
  void SetSelfAsReady(int32_t place);
  // Loads and unloads players' cars (the player-slots issue); the loaded car count stays 0.
  void UpdateSlots() {}

  // Session messages.
  void ReceiveMessages();
  // Sends this frame's outgoing event queue to the peers.
  void SendLocalTraffic();
  bool SendSessionMessage(int32_t subtype, const uint8_t* payload, size_t length, int32_t node_id, int32_t channel,
                          bool immediate);
  void AnnounceTrackOpen(bool open);
  bool SendNextSession(int32_t node_id);
  bool SendNextTrack();

  // TransportEvents.
  void OnNodeEntry(int32_t index, int32_t node_id, int32_t kind, const uint8_t* data, int32_t length) override;
  bool OnClockRequest(int32_t node_id, double& value, uint8_t* data, int32_t& data_length) override;
  void OnTransportClosing() override {}
  // Hands the game time and the session type to OnClockRequest (game thread; every
  // NetComm hook and the dedicated server after each Game call run it).
  void PublishClock();

  NetComm* owner;

  // Session and pacing.
  float sendInterval_s = 1.0f / 24.0f;
  bool justInitialised = false;
  bool trackOpen = true;
  bool connectionLostShown = false;
  float connectionLostCountdown_s = 0.0f;
  float nextSessionCountdown_s = 0.0f;
  float silenceTimer_s = 0.0f;
  bool sessionChangeInProgress = false;
  bool joinsOpen = false;  // our copy of what we last told the transport
  SessionSettings published;

  // Texts, command line, relaunch.
  OwnedString progressText;
  OwnedString statusText;
  bool relaunchRequest = false;
  OwnedString relaunchGameName;
  bool autoHostRequest = false;
  bool autoJoinRequest = false;
  bool dedicatedFlag = false;
  char networkName[80] = {};
  char gameName[64] = {};
  int32_t commandLinePlayerLimit = -1;
  char sessionPassword[32] = {};
  OwnedString commandLinePassword;

  // Transport.
  int32_t transportAvailable = 0;
  TransportLink* transport = nullptr;
  int32_t networkMode = 0;

  // Player records (the transport's node order) and the host's place map.
  PlayerSlotInfo records[kMaxRecords];
  int32_t recordNodeIds[kMaxRecords];
  int32_t recordCount = 0;
  int32_t placeToNode[kMaxPlaces];
  int32_t nodeToPlace[kMaxPlaces];

  // Next-session block: session type (9 = none yet), grid places, node ids in grid order.
  struct NextSessionBlock {
    uint8_t sessionType = 9;
    uint8_t count = 0;
    int32_t nodeIds[kMaxPlaces] = {};
  } nextSession;

  // Received messages this program cannot handle yet, dropped and counted.
  int64_t droppedUnhandled = 0;
  // Received messages longer than the receive buffer, and messages without payload.
  int64_t droppedTooLong = 0;
  int64_t droppedNoPayload = 0;
  // Full vehicle snapshots not sent while their compact network form is missing.
  int64_t unsentSnapshots = 0;
  // Node records that were not whole PlayerSlotInfo records, or beyond the table,
  // or that could not take the player-slot lock in time.
  int64_t droppedNodeRecords = 0;
  // Taken only by OnNodeEntry, waiting at most kSlotLockWait_ms.
  static constexpr int32_t kSlotLockWait_ms = 250;
  plat::Mutex slotLock;

  // What OnClockRequest answers: the transport's worker thread never reads the Game or
  // the race clock itself, which the game thread writes without a lock.
  plat::Mutex clockAnswerLock;
  double clockAnswer_s = 0.0;
  int32_t clockAnswerSession = 0;

  // One per vehicle place (0..48): the received states of each remote car.
  // (Stand-in of the multiplayer-II issue, which replaces the network's use of them.)
  static constexpr int32_t kVehiclePlaces = 49;
  VehicleStateInterpolator interpolators[kVehiclePlaces];

  PeerTiming peerTiming;
  ChecksumList checksumList;
  ServerBrowser serverBrowser;
  UpdateScheduler scheduler;

 private:
  void ClearTables();
};
