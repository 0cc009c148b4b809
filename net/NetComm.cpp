/*
 * Puts one global facade over the network layer: gNetComm owns a NetCommImpl, and many of its
 * methods just forward to it or read its fields. Methods here that use the transport directly test
 * for it first and report false, 0 or -1 without it. Joining spans several functions: Join starts
 * an attempt and sets mode 4, GetJoinFailureCode turns the transport's refusal into a code, and
 * JoinFailureText turns that code into words. AutoJoinSession drives these in a blocking loop that
 * keeps the front end running, then clears the car slots for the host's field.
 */
#include "net/NetComm.h"

#include <cstdio>

#include "common/byte_order.h"
#include "common/owned_string.h"
#include "common/path_parts.h"
#include "common/trace.h"
#include "net/dedicated_server.h"
#include "net/net_comm_impl.h"
#include "common/text_dictionary.h"
#include "engine/vidman.h"
#include "frontend/screens/front_end_runner.h"
#include "frontend/shared_texts.h"
#include "platform/clock.h"
#include "presentation/message_display.h"
#include "race/dynman.h"
#include "race/event_dispatch.h"
#include "shell/game.h"
#include "shell/hwinput.h"
#include "shell/osman.h"
#include "shell/plrfile.h"

NetComm gNetComm;

NetComm::NetComm() : impl_(new NetCommImpl(this)) {}
NetComm::~NetComm() { delete impl_; }

// Replaces the whole implementation, so references taken earlier through Impl() are dead
// afterwards. frontEndLeftCount lives in NetComm itself and has to be cleared separately.
void NetComm::ResetForTest() {
  delete impl_;
  impl_ = new NetCommImpl(this);
  frontEndLeftCount = 0;
}

void NetComm::Enter() { impl_->Enter(); }
void NetComm::Setup() { impl_->Setup(); }
void NetComm::Init() {
  impl_->Init();
}

void NetComm::Restart() { impl_->Restart(); }
void NetComm::ProcessIncoming() { impl_->ProcessIncoming(); }
void NetComm::Update() { impl_->Update(); }
void NetComm::SendUpdates() { impl_->SendUpdates(); }
void NetComm::Post() { impl_->Post(); }
void NetComm::Exit() { impl_->Exit(); }
void NetComm::PublishClock() { impl_->PublishClock(); }

int32_t NetComm::GetNetworkMode() { return impl_->GetNetworkMode(); }
bool NetComm::IsNetworkGame() { return impl_->GetNetworkMode() != 0; }
// The mode alone is not enough: it can still be set after the link's state has fallen to 0, which
// is the case CheckConnectionLost reports.
bool NetComm::IsTransportConnected() { return impl_->GetNetworkMode() != 0 && impl_->TransportState() != 0; }
bool NetComm::IsServer() { return impl_->IsServer(); }
bool NetComm::IsDedicatedServer() { return impl_->IsDedicatedServer(); }

// False also covers the case where no host settings can be read, so it does not prove that the
// host is not dedicated.
bool NetComm::IsSessionDedicated() {
  SessionSettings record;
  return impl_->ReadHostSettings(record) && record.HasFlag(SessionSettings::kDedicated);
}

// Expects one call per frame, since each call takes one frame time off the next-session countdown.
// Mode 4, which Join sets, lies outside 1 to 3, so an attempt still under way neither counts down
// nor reports a lost link.
void NetComm::CheckConnectionLost() {
  const int32_t mode = impl_->GetNetworkMode();
  if (mode < 1 || mode > 3) return;
  // Not clamped at zero. IsSessionChangePending asks for a value above 0, so 0.010 s left less a
  // 0.016 s frame gives -0.006 and ends the wait.
  impl_->nextSessionCountdown_s -= static_cast<float>(gVidMan.frameTime);
  if (impl_->TransportState() == 0 && !impl_->connectionLostShown) {
    gMessageDisplay.PostMessageLine(gTextDictionary.Translate("Connection lost"), 3, MessageDisplay::kColourByLevel,
                                    false);
    // Latched so that the message is posted once and not again on each later frame.
    impl_->connectionLostShown = true;
  }
}

// The server waits 20 s, anyone else 1.25 s. The comparison is strict, so a silence of exactly the
// limit is still accepted.
bool NetComm::IsSilenceTooLong() { return impl_->silenceTimer_s > (IsServer() ? 20.0f : 1.25f); }
bool NetComm::IsSessionChangePending() { return impl_->nextSessionCountdown_s > 0.0f; }
bool NetComm::IsNextTrackPending() { return impl_->nextTrackPending; }
bool NetComm::IsTrackOpen() { return impl_->trackOpen; }
bool NetComm::IsAutoStartPending() { return impl_->autoHostRequest || impl_->autoJoinRequest; }

// An empty name comes back as null, here and in GetGameName, so callers must test the result
// before using it as text.
const char* NetComm::GetNetworkName() { return impl_->networkName[0] ? impl_->networkName : nullptr; }
const char* NetComm::GetGameName() { return impl_->gameName[0] ? impl_->gameName : nullptr; }
const char* NetComm::GetCommandLinePassword() { return impl_->commandLinePassword.CStr(); }
int32_t NetComm::GetCommandLinePlayerLimit() { return impl_->commandLinePlayerLimit; }
void NetComm::SetRelaunchDedicated(bool request) { impl_->relaunchRequest = request; }
bool NetComm::IsRelaunchRequested() { return impl_->relaunchRequest; }
void NetComm::SetRelaunchGameName(const char* name) { impl_->relaunchGameName.Assign(name ? name : ""); }
const char* NetComm::GetRelaunchGameName() { return impl_->relaunchGameName.CStr(); }

const char* NetComm::GetStatusText() { return impl_->statusText.CStr(); }
void NetComm::SetStatusText(const char* text) { impl_->statusText.Assign(text ? text : ""); }
const char* NetComm::GetProgressText() { return impl_->progressText.CStr(); }
void NetComm::SetSessionPassword(const char* text) { impl_->SetSessionPassword(text); }
const char* NetComm::GetSessionPassword() { return impl_->sessionPassword; }

bool NetComm::RunDedicatedServer() {
  // Without the flag the server is not run at all, so false can mean that none was asked for as
  // well as whatever Run reports.
  if (!impl_->dedicatedFlag) return false;
  return GetDedicatedServer().Run();
}

bool NetComm::DedicatedServerFailed() { return !GetDedicatedServer().Failure().empty(); }

// Nothing in this program sets the request; a launcher that does lands in the
// multiplayer pages with the game type and announcing set.
void NetComm::AutoHost() {
  if (!impl_->autoHostRequest) return;
  gPlayerFile.settingsType.SetClamped(PlayerFile::kMulti);
  gPlayerFile.announceHost.SetClamped(1);
  if (impl_->transport) impl_->transport->Resume();
  gPlayerFile.SaveVehicleChoice();
  // With a game name already given, the page that would ask for one is skipped.
  impl_->frontEndPage.Assign(impl_->gameName[0] ? "VEHICLE SELECT" : "MULTIPLAYER_CREATEGAME");
}

void NetComm::PublishSessionSettings(const SessionSettings& record) { impl_->PublishSessionSettings(record); }
bool NetComm::ReadHostSettings(SessionSettings& record) { return impl_->ReadHostSettings(record); }

// Reads the local node's own description from the transport, where ReadHostSettings leaves the
// source to the implementation. The port pointer may be null, and is written only on success.
bool NetComm::ReadHostSessionSettings(SessionSettings& record, uint16_t* port) {
  if (!impl_->transport) return false;
  HostDescription d;
  impl_->transport->GetLocalNodeInfo(d);
  if (!record.Deserialize(d.data, d.dataLength)) return false;
  // One record is left out of the count, which stops at 0: five records give 4 players, and no
  // records give 0 where a plain subtraction would wrap to 255.
  record.players = static_cast<uint8_t>(impl_->recordCount > 0 ? impl_->recordCount - 1 : 0);
  record.maxPlayers = d.maxNodes;
  if (port) *port = d.port;
  return true;
}

bool NetComm::HostSession(const SessionSettings& record, const char* password) {
  return impl_->HostSession(record, password);
}
bool NetComm::StartNextSession() { return impl_->StartNextSession(); }
bool NetComm::StartNextEvent() { return impl_->StartNextEvent(); }
bool NetComm::AreJoinsOpen() { return impl_->joinsOpen; }
// Without a transport both outputs keep the caller's values.
bool NetComm::GetPorts(int32_t& udp_port, int32_t& tcp_port) {
  if (!impl_->transport) return false;
  impl_->transport->GetPorts(udp_port, tcp_port);
  return true;
}
void NetComm::LeaveSession() { impl_->LeaveSession(); }
void NetComm::ApplyGridOrder() { impl_->ApplyGridOrder(); }
void NetComm::AssignGridPlaces() { impl_->AssignGridPlaces(); }

void NetComm::RefreshPlayerList(bool clear_unused) { impl_->RefreshPlayerList(clear_unused); }
void NetComm::ClearSlotTables() { impl_->ClearSlotTables(); }
int32_t NetComm::SlotCount() { return impl_->recordCount; }
bool NetComm::GetSlotInfo(int32_t index, PlayerSlotInfo& record, int32_t& node_id) {
  return impl_->GetSlotInfo(index, record, node_id);
}
void NetComm::WriteLocalSlotInfo(const PlayerSlotInfo& record) { impl_->WriteLocalSlotInfo(record); }
bool NetComm::ReadLocalSlotInfo(PlayerSlotInfo& record) { return impl_->ReadLocalSlotInfo(record); }
void NetComm::SetSelfAsReady(int32_t place) { impl_->SetSelfAsReady(place); }
int32_t NetComm::LocalNodeId() { return impl_->transport ? impl_->transport->GetOwnNodeId() : -1; }
int32_t NetComm::LocalNodeIndex() { return impl_->transport ? impl_->transport->GetOwnNodeIndex() : -1; }
void NetComm::SetSelfLoading() { impl_->SetSelfLoading(); }
int32_t NetComm::LocalSlotIndex() { return impl_->LocalSlotIndex(); }
int32_t NetComm::PlaceOfNode(int32_t node_id) { return impl_->PlaceOfNode(node_id); }
int32_t NetComm::CountActiveSlots() { return impl_->CountActiveSlots(); }
bool NetComm::HasLocalVehicle() {
  const int32_t p = impl_->LocalSlotIndex();
  // The place is tested first because it may be negative and must not index the slots. Control
  // mode -1 counts as having no vehicle; AutoJoinSession puts every slot in that mode.
  return p >= 0 && gDynMan.slots[p].dynamics.controlMode != -1;
}
bool NetComm::FindSlotInfoByNode(int32_t node_id, PlayerSlotInfo& record, int32_t& index) {
  return impl_->FindSlotInfoByNode(node_id, record, index);
}
bool NetComm::FindSlotInfo(int32_t place, PlayerSlotInfo& record, int32_t& node_id) {
  return impl_->FindSlotInfo(place, record, node_id);
}
const char* NetComm::NameOfNode(int32_t node_id) { return impl_->NameOfNode(node_id); }
bool NetComm::BootNode(int32_t node_id) { return impl_->BootNode(node_id, true); }
std::string NetComm::NodeAddressText(int32_t node_id) { return impl_->NodeAddressText(node_id); }
void NetComm::DropUnreadyNodes() { impl_->DropUnreadyNodes(); }

// True means that the attempt has started, not that the host has admitted this machine. The fields
// below change only once the transport has accepted the call, so a failed start leaves the earlier
// mode in place.
bool NetComm::Join(const char* address, const char* password) {
  if (!impl_->transport || impl_->transport->Join(address ? address : "", password ? password : "") != 0) return false;
  impl_->trackOpen = true;
  gPlayerFile.previousVehicleFile.Set(gPlayerFile.vehicleFile.Get());  // the session's vehicle choice
  impl_->pingCountdown_s = 5.0f;
  impl_->networkMode = 4;
  return true;
}

// Gives 0 for no refusal, and also while the link's state is non-zero, when the refusal is not
// looked at. The codes are those of JoinFailureText, not the transport's: refusal 5 becomes 4,
// "Bad password.", and a value without a case of its own becomes 3.
int32_t NetComm::GetJoinFailureCode() {
  if (!impl_->transport || impl_->TransportState() != 0) return 0;
  switch (impl_->transport->GetJoinRefusal()) {
    case 0: return 0;
    case 2: return 1;
    case 3: return 2;
    case 5: return 4;
    default: return 3;
  }
}

// Returns the untranslated text, which the caller passes through the dictionary.
// GetJoinFailureCode does not produce code 5; FailAutoJoin supplies it directly.
const char* JoinFailureText(int32_t code) {
  switch (code) {
    case 1: return "Incompatible game versions.";
    case 2: return "The game is full.";
    case 3: return "Qualifying or Race session in progress,|wait for next session before attempting to join.";
    case 4: return "Bad password.";
    case 5: return "Join timed out.";
    default: return "No join failure.";
  }
}

namespace {

constexpr int64_t kAutoJoinPass_us = 10'000;     // the wait page's frame pacing
constexpr int64_t kAutoJoinResend_us = 10'000'000;

// The failure text, and the failure page unless the game is in a session. A join
// still waiting is abandoned, so that a late answer cannot join behind that page.
void FailAutoJoin(NetCommImpl& impl) {
  impl.joinFailureText.Assign(gTextDictionary.Translate(JoinFailureText(5)));
  SetJoinFailureText(impl.joinFailureText.CStr());
  if (gNetComm.GetJoinFailureCode() != 3) impl.frontEndPage.Assign("AutoJoin Failure Page");
  gNetComm.LeaveSession();
}

}  // namespace

bool IsAutoJoinWaiting() { return gNetComm.Impl().autoJoinWaiting; }

// Blocks until the host's settings are applied, the join fails or times out, or the front end ends
// with -1; only the first returns true. The front end runs inside the loop, so the waiting flag
// turns away a nested call.
bool AutoJoinSession() {
  NetCommImpl& impl = gNetComm.Impl();
  if (!impl.autoJoinRequest || impl.autoJoinWaiting) return false;
  // Spent before the attempt, so a start that fails is not repeated by the next call.
  impl.autoJoinRequest = false;
  gPlayerFile.settingsType.SetClamped(PlayerFile::kMulti);
  if (impl.transport) impl.transport->Resume();
  // Each resend uses this pointer again, so the stored password must stay unchanged while the loop
  // runs.
  const char* password = impl.commandLinePassword.CStr();
  if (!gNetComm.Join(impl.joinAddress, password)) {
    NC_TRACE(1, "Could not autojoin session @ \"%s\"", impl.joinAddress);
    return false;
  }
  impl.frontEndPage.Assign("AutoJoin Wait Page");
  impl.joinFailureText.Assign("");
  impl.autoJoinWaiting = true;

  const int64_t start_us = plat::NowMicros();
  // Worked out once, so changing the setting during the wait does not move the deadline. The
  // setting is in seconds: 30 becomes 30,000,000 us.
  const int64_t timeout_us = static_cast<int64_t>(static_cast<double>(gPlayerFile.netJoinTimeout.value) * 1e6);
  int64_t resend_us = start_us + kAutoJoinResend_us;
  int64_t pass_us = start_us;
  int32_t attempt = 1;
  int32_t counter = 0;
  bool joined = false;
  bool succeeded = false;
  for (;;) {
    const int64_t now_us = plat::NowMicros();
    // Whole seconds, with the fraction dropped: a 30 s limit with 12.5 s gone leaves 17.5 s and
    // shows 17. A late pass can make this negative, which the text shows as 0.
    const int64_t left_s = (timeout_us - (now_us - start_us)) / 1'000'000;
    char progress[128];
    std::snprintf(progress, sizeof progress, "%s: %lld", gTextDictionary.Translate("Joining Session"),
                  static_cast<long long>(left_s > 0 ? left_s : 0));
    impl.progressText.Assign(progress);
    gHWInput.PollDevices(static_cast<float>(gVidMan.frameTime));
    const int32_t status = RunFrontEnd(counter++, false);
    gVidMan.AddFrameTimeToClock();
    gOSMan.PumpMessages();
    if (status == -1) {
      // Passed on through the global status, because the false returned below also stands for an
      // ordinary failed join.
      gFrontEndStatus = -1;
      break;
    }
    // Being a client is not enough to finish: the host's settings may become readable only on a
    // later pass. Until then no resend takes place, since that branch is reached only in other
    // modes.
    if (gNetComm.GetNetworkMode() == NetComm::kClient) {
      if (!joined) NC_TRACE(1, "AutoJoin attempt %d succeeded", attempt);
      joined = true;
      SessionSettings record;
      if (gNetComm.ReadHostSettings(record)) {
        record.ApplyToSettings();
        // Set only after the settings are applied, so the slot reset after the loop does not run
        // for a half-finished join.
        succeeded = true;
        break;
      }
    } else if (now_us - start_us >= timeout_us || gNetComm.GetJoinFailureCode() != 0) {
      FailAutoJoin(impl);
      break;
    } else if (now_us >= resend_us) {
      // Counted from now and not from the missed moment, so a long stall leads to one resend
      // instead of several in a row.
      resend_us = now_us + kAutoJoinResend_us;
      // A join starts the transport afresh: one the host is connecting is left to finish.
      if (impl.TransportState() != TransportLink::kConnected) {
        ++attempt;
        // The result is ignored: a start that fails gets another try after the next 10 s, unless
        // the time-out or a refusal ends the loop first.
        gNetComm.Join(impl.joinAddress, password);
      }
    }
    // A joined client whose host record never arrives gives up at the time-out too.
    if (joined && now_us - start_us >= timeout_us) {
      FailAutoJoin(impl);
      break;
    }
    pass_us += kAutoJoinPass_us;
    // Drops lost time instead of catching up. If the last target was 110,000 us and this pass
    // began at 135,000, the next target of 120,000 is already past, so it moves to 135,000 and the
    // 10 ms rhythm restarts from there.
    if (pass_us < now_us) pass_us = now_us;
    plat::SleepUntilMicros(pass_us);
  }
  // Each break out of the loop comes through here. A return from inside it would leave the flag
  // set, and later auto-joins would be turned away.
  impl.autoJoinWaiting = false;
  if (!succeeded) return false;
  // Done before BuildActiveList, so that the active list and its count are built from the cleared
  // slots and not from cars set up before the join.
  for (VehicleSlot& slot : gDynMan.slots) slot.dynamics.SetControlMode(-1, false);
  gDynMan.loadedCarCount = 0;
  gDynMan.activeCount = gDynMan.BuildActiveList();
  gDynMan.fieldPreset = true;  // the host's players are the field
  gGame.controlFlags = 2;
  impl.frontEndPage.Assign("CLIENT VEHICLE SELECT");
  return true;
}

void NetComm::RequestVehicle() {
  // The request names the car by its file name alone, with the folders cut off at either kind of
  // separator.
  impl_->RequestVehicle(FileNamePart(gPlayerFile.vehicleFile.Get(), kAnySeparator));
}
int32_t NetComm::TakeVehicleRequestResult() { return impl_->TakeVehicleRequestResult(); }
bool NetComm::SendMessage(const EventMessage& message, int32_t kind, int32_t node_id, int32_t value) {
  return impl_->SendMessage(message, kind, node_id, value);
}
bool NetComm::SendSessionMessage(int32_t subtype, const uint8_t* payload, int32_t length, int32_t node_id,
                                 int32_t kind) {
  return impl_->SendSessionMessage(subtype, payload, length, node_id, kind);
}
void NetComm::RequestVerify() { impl_->RequestVerify(); }

void NetComm::AnnounceTrackOpen(bool open) { impl_->AnnounceTrackOpen(open); }
bool NetComm::SendNextSession(int32_t node_id) { return impl_->SendNextSession(node_id); }
bool NetComm::SendNextTrack() { return impl_->SendNextTrack(); }
