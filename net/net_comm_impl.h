// NetComm's implementation: everything the facade forwards to. State is grouped by
// what it serves; the player records and the node-to-place map are the host's view
// of the session.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "common/owned_string.h"
#include "net/chat_text.h"
#include "net/data_file_checksums.h"
#include "net/later_parts.h"
#include "net/peer_state.h"
#include "net/peer_timing.h"
#include "net/player_slot_info.h"
#include "net/server_browser.h"
#include "net/session_settings.h"
#include "net/session_whitelist.h"
#include "net/transport_link.h"
#include "net/update_scheduler.h"
#include "platform/thread.h"
#include "race/state_interpolator.h"
#include "shell/game.h"

class NetComm;
struct EventMessage;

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
  // This program's player: the network name or the profile's, the profile's vehicle
  // file and its chosen paint scheme (base names), no place yet.
  PlayerSlotInfo OwnPlayerRecord();
  void SetSelfAsReady(int32_t place);
  // Loads a car into the place of every ready player with a vehicle and unloads the
  // places nobody holds (every Update; nothing while the session changes).
  void UpdateSlots();

  // Session messages both roles use (session_receive.cpp, session_sends.cpp).
  // Takes this frame's messages from the transport, with the role's checks; a host
  // then relays what was queued.
  void ReceiveMessages();
  // One message from the transport: kNone when it holds no more, kSkipped for one
  // counted and gone (too long, no payload), kMalformed for bytes that are no whole
  // message (the sender is known), else kMessage in `m`.
  enum class Received : uint8_t { kNone, kSkipped, kMalformed, kMessage };
  Received ReceiveOne(EventMessage& m, int32_t& sender, bool& reliable);
  // One received message, after the receive step's checks: true when consumed or queued.
  bool HandleSessionMessage(const EventMessage& m);
  // Copies a message into the incoming queue when guaranteed, or of this session while
  // no change of event is pending; false when dropped.
  bool QueueReceived(const EventMessage& m);
  // Sends this frame's outgoing event queue to the peers.
  void SendLocalTraffic();
  // The only general sender: kind 1 channel 1, kind 2 channel 2 at once, else channel 0;
  // reliable exactly for delivery 3; value -1 travels as 65535.
  bool SendMessage(const EventMessage& m, int32_t kind, int32_t node_id, int32_t value);
  // A session subtype (category 4) with its slot and delivery rule, value -1.
  bool SendSessionMessage(int32_t subtype, const uint8_t* payload, int32_t length, int32_t node_id, int32_t kind);
  void RequestVerify();
  void RequestVehicle(const char* vehicle);
  int32_t TakeVehicleRequestResult();

  // The host's rules (session_host.cpp).
  // The receive step on a host: each message filed under its sender's place and
  // checked (booted node, finite time, reliable delivery, length, what a client may
  // send, relay budget), then handled; the relay last.
  void ReceiveAsHost();
  // False with the cause when the host drops the message; rewrites its slot.
  bool AdmitFromClient(EventMessage& m, int32_t sender, bool reliable, int64_t now_us, SenderDrop* cause);
  // A session subtype on a host: answers a client's verify, vehicle and check messages.
  bool HandleHostSubtype(const EventMessage& m);
  // Passes on what the receive step queued to the other in-game clients.
  void RelayReceived();
  // The sender check of the event dispatcher (the same rule as the receive step's).
  static bool DispatchSenderCheck(const EventMessage& m);
  // Takes one message of the sender's relay budget for its class; false (with the
  // cause) when that budget is spent.
  bool WithinRelayBudget(const EventMessage& m, int32_t node_id, int64_t now_us, SenderDrop* cause);
  // The receive step's count of a drop, in the sender's record.
  void CountDrop(int32_t node_id, SenderDrop cause, int64_t now_us);
  uint64_t DroppedFrom(int32_t node_id, SenderDrop cause) const;
  void AnswerVerify(int32_t node_id);
  void AnswerVehicleRequest(const EventMessage& m);
  // `ban` keeps the node's address out for a while (the operator's boot).
  bool BootNode(int32_t node_id, bool ban = false);
  bool IsBooted(int32_t node_id) const;
  // Keeps the booted node's address (and its player's name) out for a while.
  void BanNodeAddress(int32_t node_id, int64_t now_us);
  // Refuses a booted address as a full game would (the transport's worker thread).
  int32_t OnJoinRequest(uint32_t ip) override;
  // Removes booted nodes whose second has passed (every Update on a host).
  void RemoveBootedNodes();
  // Removes nodes that had no ready record with a place within kVerifyDeadline_us of
  // their admission (every Update on a host).
  void RemoveUnverifiedNodes();
  // The data-file check's comparison, which announces each difference (true when all
  // four match).
  bool CompareCheckReply(const EventMessage& m);
  // Compares the replies that waited for their node's car, once it is loaded (every
  // Update on a host).
  void ComparePendingCheckReplies();
  // One comparison per node per period; false when this node's turn has not come.
  bool TakeCheckTurn(int32_t node_id, int64_t now_us);
  // Host: every 5 s of Update time, each ready client's measured latency (subtype 51).
  void SendClockChecks(float dt);

  // The client's rules (session_client.cpp).
  // The receive step on a client: a session subtype's length checked, then handled.
  void ReceiveAsClient();
  // A session subtype on a client: the host's next session and track, verify, boot,
  // check seeds, vehicle answers and clock check.
  bool HandleClientSubtype(const EventMessage& m);
  void OnNextSession(const EventMessage& m);
  void OnNextTrack();
  void OnBoot(const EventMessage& m);
  void StepClientCountdowns(float dt);
  // The clock request every ping period and the host's answers.
  void StepClientClock(float dt);
  void ApplyClockReply(double server_time, const uint8_t* data, int32_t length);
  // The host's view of our latency (subtype 51).
  void OnClockCheck(const EventMessage& m);

  // Nodes, places and slots.
  void DropUnreadyNodes();
  // Removes the node from the session and forgets its record.
  void ForgetNode(int32_t node_id);
  // Forgets the node's record, with its summary of drops.
  void DropPeer(int32_t node_id);
  // The node's address as "a.b.c.d:port", empty when the transport has none.
  std::string NodeAddressText(int32_t node_id) const;
  // Takes remote cars that are silent or late out of collisions, and long silent ones off the track.
  void DropLateCars();
  // The budget-limited send to each in-game client (with "Throttling").
  void SendScheduled();
  // Grid order for the race.
  void ApplyGridOrder();
  void AssignGridPlaces();
  // Node-to-place on a host, place-to-node on a client; 63 when none.
  int32_t PlaceOfNode(int32_t node_id) const;
  // The vehicle place this node holds, -1 when none.
  int32_t LocalSlotIndex() const;
  bool FindSlotInfoByNode(int32_t node_id, PlayerSlotInfo& record, int32_t& index) const;
  bool FindSlotInfo(int32_t place, PlayerSlotInfo& record, int32_t& node_id) const;
  const char* NameOfNode(int32_t node_id) const;
  int32_t CountActiveSlots() const;
  void SetSelfLoading();
  // Hands the node-to-place map to OnMemberNodeData (every hook and each change).
  void PublishPlaceMap();
  void OnMemberNodeData(int32_t node_id, uint8_t* data, int32_t length) override;
  void AnnounceTrackOpen(bool open);
  // Chat: a line to all players (cut to 127, shown here with echo), the front end's
  // vote buttons (0..3), a received line (both roles), and the chat list.
  bool SendChat(const char* text, bool echo);
  bool SendVoteCommand(int32_t command);
  // Chat from the car (every Update): the quick-chat controls, and the typed line.
  void HandleQuickChat();
  void HandleChatInput();
  void OpenChatInput();
  // Restores the keyboard's modes (also at Post).
  void CloseChatInput();
  bool OnChat(const EventMessage& m);
  void AddToChatList(const std::string& line);
  // Hands the chat list to the front end's chat box, oldest first.
  void MoveChatList();
  bool SendNextSession(int32_t node_id);
  bool SendNextTrack();
  // The client's data-file check reply to the seeds it holds (nothing while the track
  // is not open or is another than the host's), and the reply's values alone.
  bool SendCheckReply(bool with_name);
  bool BuildCheckReply(datacheck::CheckReply& reply);

  // TransportEvents.
  void OnNodeEntry(int32_t index, int32_t node_id, int32_t kind, const uint8_t* data, int32_t length) override;
  bool OnClockRequest(int32_t node_id, double& value, uint8_t* data, int32_t& data_length) override;
  void OnTransportClosing() override {}
  // Hands the game time and the session type to OnClockRequest (game thread; every
  // NetComm hook and the dedicated server after each Game call run it).
  void PublishClock();

  NetComm* owner;

  // Client: the opening countdown (-1 idle), the next-track countdown and its
  // pending byte, the verify sent after Init, the check seeds, the vehicle request
  // state (0 none, 1 pending, 2 accepted, 3 refused).
  float openingCountdown_s = -1.0f;
  float nextTrackCountdown_s = 12.5f;
  bool nextTrackPending = false;
  float pingCountdown_s = 0.0f;
  uint8_t checkSeeds[2] = {};
  int32_t vehicleRequestState = 0;
  int32_t clockRequests = 0;
  // The front-end page last asked for (pages are recorded until the front end takes them).
  OwnedString frontEndPage;

  // Host: queued vehicle requests, one per node; booted nodes until their removal.
  struct VehicleRequest {
    char name[128] = {};
    int32_t node = -1;
  };
  VehicleRequest vehicleRequests[kMaxPlaces];
  int32_t vehicleRequestCount = 0;
  static constexpr int64_t kBootRemoval_us = 1'000'000;
  // The transport's refusal code for a full game, which a booted address gets.
  static constexpr int32_t kRefusedFull = 3;
  // From admission to a ready record with a place: a car's loading keeps its own time-out.
  static constexpr int64_t kVerifyDeadline_us = 30'000'000;
  // Host: one record per node, from its admission to its removal.
  PeerTable peers;
  // Every node id the last listing reported (the records keep only the first 48).
  std::vector<int32_t> listedNodes;
  int64_t removedUnverified = 0;

  // The one-shot sounds UpdateSlots asked for (audio I plays them): welcome, joined, left.
  int32_t oneShots[3] = {};

  // What the receive step dropped: the lines and the total (the counts are per node).
  SenderDropCounter senderDrops;
  int64_t droppedMalformed = 0;

  // The node-to-place map as the transport's worker reads it (OnMemberNodeData).
  plat::Mutex placeMapLock;
  int32_t placeMapCopy[kMaxPlaces];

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
  char joinAddress[84] = {};  // "host:port" of the automatic join
  // True while the automatic join waits: its front-end frames must not start another.
  bool autoJoinWaiting = false;
  // The automatic join's last failure text ("" when none).
  OwnedString joinFailureText;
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

  // Next-session block: session type (kSessionNone = none yet), grid places, node ids in grid order.
  struct NextSessionBlock {
    uint8_t sessionType = kSessionNone;
    uint8_t count = 0;
    int32_t nodeIds[kMaxPlaces] = {};
  } nextSession;

  // Received messages longer than the receive buffer, and messages without payload.
  int64_t droppedTooLong = 0;
  int64_t droppedNoPayload = 0;
  // Full vehicle snapshots whose compact network form could not be made.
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
  static constexpr int32_t kVehiclePlaces = 49;
  VehicleStateInterpolator interpolators[kVehiclePlaces];

  // Clock: the correction still to slew in, the ping period and countdown, the
  // host's clock-check timer and the client's tolerance for the host's figure.
  double pendingCorrection_s = 0.0;
  float pingPeriod_s = 10.0f;
  float clockCheckTimer_s = 0.0f;
  float clockTolerance_s = 0.01f;
  int32_t clockJumps = 0;
  // Clock replies whose value was not a finite time.
  int64_t droppedClockReplies = 0;
  // Chat lines waiting for the front end's chat box (at most 64), the time since the
  // last line was sent, and the lines the host's per-node pacing dropped.
  std::vector<std::string> chatList;
  float chatRepeatTimer_s = 0.0f;
  int64_t droppedChatLines = 0;
  // The typed line while the chat input is open, the keyboard mode it saved and the
  // prompt line last posted.
  bool chatInputOpen = false;
  std::string chatInput;
  int32_t savedKeyMode = 0;
  std::string chatPrompt;

  PeerTiming peerTiming;
  DataFileChecksums checksumList;
  // The host's last comparison, the replies dropped (the turns are per node).
  bool checkFlags[4] = {};
  static constexpr int64_t kCheckReplyPeriod_us = 10'000'000;
  int64_t droppedCheckReplies = 0;
  ServerBrowser serverBrowser;
  UpdateScheduler scheduler;

 private:
  void ClearTables();
};
