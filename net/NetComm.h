// NetComm: the multiplayer facade. Every subsystem asks it the network mode; the
// Game phase driver calls its phase and frame hooks; the entry hands it the command
// line. It holds only its implementation, which owns the transport, the player
// records, the published session settings and the session messages.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

class NetCommImpl;
struct EventMessage;
class VehicleStateInterpolator;
namespace plat::slist {
struct ListedServer;
}
struct PlayerSlotInfo;
class SessionSettings;

// The relaunched server reads its session password from here, never from its command line.
inline constexpr const char* kPasswordEnvVar = "STELLWYN_SESSION_PASSWORD";

class NetComm {
 public:
  // Network modes.
  enum Mode : int32_t { kNone = 0, kDedicatedHost = 1, kHost = 2, kClient = 3, kJoining = 4 };

  NetComm();
  ~NetComm();
  NetComm(const NetComm&) = delete;
  NetComm& operator=(const NetComm&) = delete;

  // Phase and frame hooks.
  void Enter();
  void Setup();
  void Init();
  void Restart();
  void ProcessIncoming();
  void Update();
  void SendUpdates();
  void Post();
  void Exit();
  // Hands the race clock and the session type to the transport's clock answers; the
  // hooks above do it too. The dedicated server calls it after each Game call.
  void PublishClock();

  // Mode queries.
  int32_t GetNetworkMode();
  bool IsNetworkGame();
  bool IsTransportConnected();
  bool IsServer();
  bool IsDedicatedServer();
  bool IsSessionDedicated();
  void CheckConnectionLost();
  bool IsSilenceTooLong();
  bool IsSessionChangePending();
  bool IsNextTrackPending();
  bool IsTrackOpen();
  bool IsAutoStartPending();

  // Does nothing and returns false: a client's clock follows the ping exchange.
  bool SynchronizeWithServer() { return false; }

  // Command line and relaunch.
  const char* GetNetworkName();  // null when empty
  const char* GetGameName();     // null when empty
  const char* GetCommandLinePassword();
  int32_t GetCommandLinePlayerLimit();  // -1 when none
  void SetRelaunchDedicated(bool request);
  bool IsRelaunchRequested();
  void SetRelaunchGameName(const char* name);
  const char* GetRelaunchGameName();
  // The last step of Game::Exit: starts the program again as a dedicated server when asked.
  void RelaunchAsDedicatedServer();

  // Texts and password.
  const char* GetStatusText();
  void SetStatusText(const char* text);
  const char* GetProgressText();
  // Null clears. A server also hands it to the transport.
  void SetSessionPassword(const char* text);
  const char* GetSessionPassword();

  // Runs the whole dedicated server when the dedicated flag is set; true when it ran.
  bool RunDedicatedServer();
  // True when the dedicated server stopped on a failure (hosting, loading events):
  // the program then exits with a failure status.
  bool DedicatedServerFailed();
  void AutoHost();

  // Session settings.
  void PublishSessionSettings(const SessionSettings& record);
  bool ReadHostSettings(SessionSettings& record);
  bool ReadHostSessionSettings(SessionSettings& record, uint16_t* port);

  // Hosting and advancing.
  bool HostSession(const SessionSettings& record, const char* password);
  bool StartNextSession();
  bool StartNextEvent();
  bool AreJoinsOpen();
  // The bound UDP and TCP ports; false without a transport.
  bool GetPorts(int32_t& udp_port, int32_t& tcp_port);
  void LeaveSession();
  void ApplyGridOrder();
  void AssignGridPlaces();

  // Player records.
  void RefreshPlayerList(bool clear_unused);
  void ClearSlotTables();
  int32_t SlotCount();
  bool GetSlotInfo(int32_t index, PlayerSlotInfo& record, int32_t& node_id);
  void WriteLocalSlotInfo(const PlayerSlotInfo& record);
  bool ReadLocalSlotInfo(PlayerSlotInfo& record);
  void SetSelfAsReady(int32_t place);
  void SetSelfLoading();
  int32_t LocalNodeId();
  int32_t LocalNodeIndex();
  // The vehicle place whose place-to-node entry is this node, -1 when none.
  int32_t LocalSlotIndex();
  // Node-to-place on a host, place-to-node on a client; 63 when not found.
  int32_t PlaceOfNode(int32_t node_id);
  int32_t CountActiveSlots();
  bool HasLocalVehicle();
  bool FindSlotInfoByNode(int32_t node_id, PlayerSlotInfo& record, int32_t& index);
  bool FindSlotInfo(int32_t place, PlayerSlotInfo& record, int32_t& node_id);
  // "" when not found.
  const char* NameOfNode(int32_t node_id);
  // Boots a node (host only): true when the boot message was sent. The node is
  // dropped, removed a second later, and its address is refused for a while.
  bool BootNode(int32_t node_id);
  // "a.b.c.d:port" of the node's connection; empty when unknown.
  std::string NodeAddressText(int32_t node_id);
  void DropUnreadyNodes();

  // Joining.
  bool Join(const char* address, const char* password);
  // 0 none yet; 1 titles differ, 2 full, 3 in progress or closed, 4 bad password.
  int32_t GetJoinFailureCode();
  void RequestVehicle();
  // 0 none, 1 pending, 2 accepted, 3 refused; a final state reads once.
  int32_t TakeVehicleRequestResult();

  // Session messages.
  bool SendMessage(const EventMessage& message, int32_t kind, int32_t node_id, int32_t value);
  // A session subtype (category 4) to one node or to all (-1), with the send kind
  // (session::Kind); the dedicated server's chat lines go so.
  bool SendSessionMessage(int32_t subtype, const uint8_t* payload, int32_t length, int32_t node_id, int32_t kind);
  void RequestVerify();
  void AnnounceTrackOpen(bool open);
  bool SendNextSession(int32_t node_id);
  bool SendNextTrack();
  // A chat line to all players; with echo it is shown here too.
  bool SendChat(const char* text, bool echo);
  // The front end's vote buttons: 0 next session, 1 next event, 2 yes, 3 no.
  bool SendVoteCommand(int32_t command);
  // Chat from the car (every Update): quick-chat controls and the typed line.
  void HandleQuickChat();
  void HandleChatInput();
  void OpenChatInput();
  void CloseChatInput();
  // The front end around a session: entering it closes an open chat entry; leaving
  // it is counted (nothing is announced to peers).
  void OnFrontEndEntered();
  void OnFrontEndLeft() { ++frontEndLeftCount; }
  int32_t frontEndLeftCount = 0;
  // The data-file check: the client's reply to the host's seeds (with its vehicle's name),
  // and the host's comparison of one reply (true when all four items match).
  bool SendCheckReply(bool with_name = true);
  bool CompareCheckReply(const EventMessage& message);

  // Remote cars' states. Store pushes a received state into the place's interpolator
  // (places 0..48, else ignored); Predict gives the car's state at the time, its
  // position smoothed by the spring while the peer is late, ground-clamped, with the
  // slot's on-track flag in status bit 24 (false while the place holds no state).
  void StoreVehicleSnapshot(int32_t place, const EventMessage& message);
  // The host's per-sender rule for a received event message (always true on a
  // client, offline and for the host's own node); the dispatcher asks it on entry.
  bool MaySenderPost(const EventMessage& message);
  bool PredictRemoteVehicle(int32_t slot, EventMessage* out, float time);
  // The place's interpolator when it holds a newer state, else null.
  const VehicleStateInterpolator* GetRemoteVehicleState(int32_t place);
  // Seconds until a local car's next network snapshot, from the base (the send
  // interval when not positive), the car's speed and whether it is on the track.
  float UpdateIntervalForSpeed(int32_t place, float base);

  // Peer timing. The median latency of a place (seconds; 9.999 without samples, 0
  // for a car that is not remote); a negative limit means "Collision Threshold".
  float GetNodeLatency(int32_t place);
  bool IsNodeLatencyAbove(int32_t place, float limit);
  bool IsPeerSilentLongerThan(int32_t place, float limit);
  // Takes silent or late remote cars out of collisions, and long silent ones off the track.
  void DropLateCars();
  // The frame's step for the game clock, with a little of the pending correction.
  double SlewClock(double step);

  // Server list (the browser).
  void StartServerListUpdate();
  // "a.b.c.d" (the query port) or "a.b.c.d:port"; true.
  bool MatcherAddServer(const char* address);
  int32_t ServerCount();
  void ClearServerList();
  int32_t ServerListState();
  int32_t ServerListCounter();
  bool GetServerInfo(int32_t n, SessionSettings& record, char* map_name, size_t map_size, bool& closed);
  bool PollServerListUpdate();
  void SortServerList(int32_t column, bool toggle, bool redraw);
  // The browser's events: the status text and the list-changed byte.
  void OnServerListEvent(int32_t event, const plat::slist::ListedServer* server, const std::string& text);

  NetCommImpl& Impl() { return *impl_; }
  void ResetForTest();

 private:
  NetCommImpl* impl_;
};

extern NetComm gNetComm;

// The text of a join failure code ("No join failure." for any other).
const char* JoinFailureText(int32_t code);
// Joins the server of the browser's list at this index (at its "hostport"): true
// when the join request went out; the mode is then 4 until the host answers.
bool SendJoinRequest(int32_t server_index, const char* password);
// The automatic join (nothing in this program requests it): true when it joined.
// It runs front-end frames while it waits for the host.
bool AutoJoinSession();
// True while AutoJoinSession waits for the host.
bool IsAutoJoinWaiting();

// Reads +password (or the password environment variable), +gamename, +name and
// +maxplayers, and switches the dedicated mode on.
void ParseNetCommandLine(const char* command_line);
// The command line as the trace shows it: the text after every "+password" is "***".
std::string MaskCommandLinePasswords(const char* command_line);
